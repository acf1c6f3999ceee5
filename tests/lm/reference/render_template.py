"""Renders chat templates with Python's Jinja, set up as model hubs render chat templates.

Usage: render_template.py < cases.json > results.json, where each case is
{"template": str, "context": {...}} and each result {"ok": bool, "text": str, "error": str}.
Mappings in the context keep their keys sorted, as the C++ side reads them. strftime_now()
answers for 2 January 2026, 14:05.
"""
import datetime
import json
import sys

import jinja2
import jinja2.ext
import jinja2.nodes


class RaisedByTemplate(Exception):
    pass


def raise_exception(message):
    raise RaisedByTemplate(message)


def strftime_now(fmt):
    return datetime.datetime(2026, 1, 2, 14, 5).strftime(fmt)


def tojson(value, ensure_ascii=False, indent=None, separators=None, sort_keys=False):
    return json.dumps(value, ensure_ascii=ensure_ascii, indent=indent, separators=separators, sort_keys=sort_keys)


class GenerationMarks(jinja2.ext.Extension):
    """The hubs' {% generation %} block, which marks the assistant's text and renders its body."""

    tags = {"generation"}

    def parse(self, parser):
        lineno = next(parser.stream).lineno
        body = parser.parse_statements(("name:endgeneration",), drop_needle=True)
        return jinja2.nodes.Scope(body, lineno=lineno)


def make_environment():
    env = jinja2.Environment(trim_blocks=True, lstrip_blocks=True,
                             extensions=[jinja2.ext.loopcontrols, GenerationMarks])
    env.filters["tojson"] = tojson
    env.globals["raise_exception"] = raise_exception
    env.globals["strftime_now"] = strftime_now
    return env


def sorted_pairs(pairs):
    return dict(sorted(pairs))


def main():
    cases = json.loads(sys.stdin.read(), object_pairs_hook=sorted_pairs)
    env = make_environment()
    results = []
    for case in cases:
        try:
            text = env.from_string(case["template"]).render(**case["context"])
            results.append({"ok": True, "text": text, "error": ""})
        except RaisedByTemplate as e:
            results.append({"ok": False, "text": "", "error": str(e)})
        except Exception as e:  # any other failure of Jinja: the C++ side must fail too
            results.append({"ok": False, "text": "", "error": type(e).__name__ + ": " + str(e)})
    json.dump(results, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
