"""Reference tokenizer for the tests: reads a tokenizer.json and encodes and decodes texts.

Written for clarity, not speed, and on its own (nothing shared with the C++ code), so the two
can check each other. Usage: tokenizer_reference.py TOKENIZER_JSON < cases.json > results.json,
where cases.json is a list of {"text": str, "add_special": bool} and each result is
{"ids": [...], "decoded": str, "decoded_skip": str}.
"""
import json
import sys
import unicodedata

import regex


def bytes_to_unicode():
    printable = list(range(ord("!"), ord("~") + 1)) + list(range(0xA1, 0xAC + 1)) + list(range(0xAE, 0xFF + 1))
    chars = {}
    extra = 0
    for b in range(256):
        if b in printable:
            chars[b] = chr(b)
        else:
            chars[b] = chr(256 + extra)
            extra += 1
    return chars


BYTE_TO_CHAR = bytes_to_unicode()
# Unicode's White_Space, as the published tokenizers strip around added tokens (not U+180E).
WHITE_SPACE = regex.compile(r"\p{White_Space}")
CHAR_TO_BYTE = {c: b for b, c in BYTE_TO_CHAR.items()}
GPT2_SPLIT = r"""'s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+"""


def pattern_of(p):
    if "String" in p:
        return regex.compile(regex.escape(p["String"]))
    return regex.compile(p["Regex"])


def split_text(text, matches, behavior, invert):
    """Cuts text at the match spans following a Split behavior."""
    stretches = []
    pos = 0
    for b, e in matches:
        if b > pos:
            stretches.append((pos, b, invert))
        stretches.append((b, e, not invert))
        pos = e
    if pos < len(text):
        stretches.append((pos, len(text), invert))
    parts = []
    if behavior == "Isolated":
        parts = [[b, e] for b, e, _ in stretches]
    elif behavior == "Removed":
        parts = [[b, e] for b, e, m in stretches if not m]
    elif behavior == "MergedWithPrevious":
        for b, e, m in stretches:
            if m and parts and parts[-1][1] == b:
                parts[-1][1] = e
            else:
                parts.append([b, e])
    elif behavior == "MergedWithNext":
        pending = False
        for b, e, m in stretches:
            if pending:
                parts[-1][1] = e
            else:
                parts.append([b, e])
            pending = m
    else:
        raise ValueError("behavior " + behavior)
    return [(b, e) for b, e in parts if e > b]


def finditer_spans(compiled, text):
    return [(m.start(), m.end()) for m in compiled.finditer(text) if m.end() > m.start()]


class Reference:
    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        model = data["model"]
        self.vocab = model["vocab"]
        self.id_to_token = {}
        for token, i in self.vocab.items():
            self.id_to_token.setdefault(i, token)
        self.ranks = {}
        for rank, m in enumerate(model.get("merges") or []):
            pair = tuple(m.split(" ")) if isinstance(m, str) else tuple(m)
            self.ranks.setdefault(pair, rank)
        self.byte_fallback = model.get("byte_fallback", False)
        self.unk = model.get("unk_token")
        self.fuse_unk = model.get("fuse_unk", False)
        self.ignore_merges = model.get("ignore_merges", False)
        self.added = {}
        self.special_ids = set()
        for t in data.get("added_tokens") or []:
            self.added.setdefault(t["content"], t)
            self.id_to_token[t["id"]] = t["content"]
            if t.get("special"):
                self.special_ids.add(t["id"])
        self.normalizer = data.get("normalizer")
        self.pre_tokenizer = data.get("pre_tokenizer")
        self.decoder = data.get("decoder")
        self.post = data.get("post_processor")

    # --- encoding

    def cut_added(self, text):
        """[(text, None) | (None, id)] with added tokens taken leftmost-longest."""
        out = []
        start = 0
        i = 0
        contents = sorted(self.added, key=len, reverse=True)
        while i < len(text):
            found = None
            for c in contents:
                if text.startswith(c, i):
                    t = self.added[c]
                    if t.get("single_word"):
                        before = text[i - 1] if i > 0 else " "
                        after = text[i + len(c)] if i + len(c) < len(text) else " "
                        if before.isalnum() or before == "_" or ord(before) >= 0x80 or after.isalnum() or after == "_" or ord(after) >= 0x80:
                            continue
                    found = t
                    break
            if not found:
                i += 1
                continue
            end_of_text = i
            if found.get("lstrip"):
                while end_of_text > start and WHITE_SPACE.match(text[end_of_text - 1]):
                    end_of_text -= 1
            if end_of_text > start:
                out.append((text[start:end_of_text], None))
            out.append((None, found["id"]))
            i += len(found["content"])
            if found.get("rstrip"):
                while i < len(text) and WHITE_SPACE.match(text[i]):
                    i += 1
            start = i
        if start < len(text):
            out.append((text[start:], None))
        return out

    def normalize(self, n, s):
        if n is None:
            return s
        t = n["type"]
        if t == "Sequence":
            for child in n["normalizers"]:
                s = self.normalize(child, s)
            return s
        if t in ("NFC", "NFD", "NFKC", "NFKD"):
            return unicodedata.normalize(t, s)
        if t == "Prepend":
            return n["prepend"] + s if s else s
        if t == "Replace":
            return pattern_of(n["pattern"]).sub(lambda m: n["content"], s)
        if t == "Lowercase":
            return s.lower()
        raise ValueError("normalizer " + t)

    def pre_tokenize(self, p, pieces):
        """pieces: [(text, at_start)]"""
        if p is None:
            return pieces
        t = p["type"]
        if t == "Sequence":
            for child in p["pretokenizers"]:
                pieces = self.pre_tokenize(child, pieces)
            return pieces
        out = []
        for text, at_start in pieces:
            if t == "Split":
                spans = finditer_spans(pattern_of(p["pattern"]), text)
                for b, e in split_text(text, spans, p["behavior"], p.get("invert", False)):
                    out.append((text[b:e], at_start and b == 0))
            elif t == "ByteLevel":
                if p.get("add_prefix_space", True) and not text.startswith(" "):
                    text = " " + text
                parts = [(text, at_start)]
                if p.get("use_regex", True):
                    spans = finditer_spans(regex.compile(GPT2_SPLIT), text)
                    parts = [(text[b:e], at_start and b == 0) for b, e in split_text(text, spans, "Isolated", False)]
                for part, s in parts:
                    out.append(("".join(BYTE_TO_CHAR[b] for b in part.encode("utf-8")), s))
            elif t == "Metaspace":
                rep = p.get("replacement", "\u2581")
                text = text.replace(" ", rep)
                scheme = p.get("prepend_scheme", "always" if p.get("add_prefix_space", True) else "never")
                if (scheme == "always" or (scheme == "first" and at_start)) and not text.startswith(rep):
                    text = rep + text
                if p.get("split", True):
                    spans = [(m.start(), m.end()) for m in regex.finditer(regex.escape(rep), text)]
                    for b, e in split_text(text, spans, "MergedWithNext", False):
                        out.append((text[b:e], at_start and b == 0))
                else:
                    out.append((text, at_start))
            else:
                raise ValueError("pre-tokenizer " + t)
        return out

    def bpe(self, word):
        if self.ignore_merges and word in self.vocab:
            return [self.vocab[word]]
        symbols = []
        for ch in word:
            if ch in self.vocab:
                symbols.append(ch)
                continue
            if self.byte_fallback:
                names = ["<0x%02X>" % b for b in ch.encode("utf-8")]
                if all(n in self.vocab for n in names):
                    symbols.extend(names)
                    continue
            if self.unk is not None:
                if self.fuse_unk and symbols and symbols[-1] == self.unk:
                    continue
                symbols.append(self.unk)
        while len(symbols) > 1:
            best = None
            for i in range(len(symbols) - 1):
                r = self.ranks.get((symbols[i], symbols[i + 1]))
                if r is not None and (best is None or r < best[0]):
                    best = (r, i)
            if best is None:
                break
            i = best[1]
            symbols[i:i + 2] = [symbols[i] + symbols[i + 1]]
        return [self.vocab[s] for s in symbols]

    def post_process(self, p, ids):
        if p is None:
            return ids
        t = p["type"]
        if t == "Sequence":
            for child in p["processors"]:
                ids = self.post_process(child, ids)
            return ids
        if t == "ByteLevel":
            return ids
        if t == "TemplateProcessing":
            out = []
            for item in p["single"]:
                if "Sequence" in item:
                    out.extend(ids)
                else:
                    out.extend(p["special_tokens"][item["SpecialToken"]["id"]]["ids"])
            return out
        raise ValueError("post-processor " + t)

    def encode(self, text, add_special):
        ids = []
        for i, (stretch, added_id) in enumerate(self.cut_added(text)):
            if added_id is not None:
                ids.append(added_id)
                continue
            at_start = i == 0
            normalized = self.normalize(self.normalizer, stretch)
            if not normalized:
                continue
            for piece, _ in self.pre_tokenize(self.pre_tokenizer, [(normalized, at_start)]):
                ids.extend(self.bpe(piece))
        return self.post_process(self.post, ids) if add_special else ids

    # --- decoding

    def run_decoder(self, d, tokens):
        t = d["type"]
        if t == "Sequence":
            for child in d["decoders"]:
                tokens = self.run_decoder(child, tokens)
            return tokens
        if t == "ByteLevel":
            data = bytearray()
            for tok in tokens:
                if all(c in CHAR_TO_BYTE for c in tok):
                    data.extend(CHAR_TO_BYTE[c] for c in tok)
                else:
                    data.extend(tok.encode("utf-8"))
            return [data.decode("utf-8", errors="replace")]
        if t == "Replace":
            return [tok.replace(d["pattern"]["String"], d["content"]) for tok in tokens]
        if t == "ByteFallback":
            out = []
            run = bytearray()
            count = 0

            def end_run():
                nonlocal run, count
                if count:
                    try:
                        out.append(run.decode("utf-8"))
                    except UnicodeDecodeError:
                        out.extend(["\ufffd"] * count)
                run = bytearray()
                count = 0

            for tok in tokens:
                m = regex.fullmatch(r"<0x([0-9A-F]{2})>", tok)
                if m:
                    run.append(int(m.group(1), 16))
                    count += 1
                else:
                    end_run()
                    out.append(tok)
            end_run()
            return out
        if t == "Fuse":
            return ["".join(tokens)]
        if t == "Strip":
            c = d["content"]
            out = []
            for tok in tokens:
                for _ in range(d["start"]):
                    if tok.startswith(c):
                        tok = tok[len(c):]
                for _ in range(d["stop"]):
                    if tok.endswith(c):
                        tok = tok[:-len(c)]
                out.append(tok)
            return out
        if t == "Metaspace":
            rep = d.get("replacement", "\u2581")
            prepend = d.get("prepend_scheme", "always") != "never"
            out = []
            for i, tok in enumerate(tokens):
                tok = tok.replace(rep, " ")
                if i == 0 and prepend and tok.startswith(" "):
                    tok = tok[1:]
                out.append(tok)
            return out
        raise ValueError("decoder " + t)

    def decode(self, ids, skip_special):
        tokens = [self.id_to_token[i] for i in ids if i in self.id_to_token and not (skip_special and i in self.special_ids)]
        if self.decoder is not None:
            tokens = self.run_decoder(self.decoder, tokens)
        return "".join(tokens)


def main():
    reference = Reference(sys.argv[1])
    cases = json.load(sys.stdin)
    results = []
    for case in cases:
        ids = reference.encode(case["text"], case["add_special"])
        results.append({"ids": ids, "decoded": reference.decode(ids, False), "decoded_skip": reference.decode(ids, True)})
    # Escaped, so a reader that drops a raw U+FEFF at a string's start still sees it.
    json.dump(results, sys.stdout, ensure_ascii=True)


if __name__ == "__main__":
    main()
