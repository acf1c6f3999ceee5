#pragma once

#include "lm/JinjaValue.h"

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lm {

// The part of the Jinja template language that chat templates use, parsed and rendered by our own
// code with the settings model hubs render chat templates with (blocks trimmed: the first newline
// after a block tag is dropped and blanks before a block tag on its own line are stripped).
// Statements: if/elif/else, for (with else, a condition, loop.*, break and continue), set
// (also of a namespace attribute), comments. Expressions: literals, lists, mappings, variables,
// attributes, subscripts and slices, arithmetic, `~`, comparisons, `in`, `not`, `and`/`or`,
// conditional expressions, filters, tests and a fixed set of functions and string, list and
// mapping methods. Everything else — macros, includes, imports, blocks, calls of unknown names —
// is refused when the template is parsed, with an error naming the construct.
// The engine's parts: JinjaLexer (source into segments and tokens), JinjaParser (the syntax tree
// of JinjaSyntax), JinjaRenderer (statements and expressions) and JinjaBuiltins (the one table of
// filters, tests, functions and methods, which the parser's refusal of unknown names also reads).
class JinjaTemplate {
public:
    struct Context {
        std::vector<std::pair<std::string, JinjaValue>> variables;
        std::function<std::tm()> clock; // for strftime_now(); the local time when empty
    };

    ~JinjaTemplate();
    JinjaTemplate(const JinjaTemplate &) = delete;
    JinjaTemplate &operator=(const JinjaTemplate &) = delete;

    static std::unique_ptr<JinjaTemplate> parse(const std::string &source, std::string &error);
    bool render(const Context &context, std::string &out, std::string &error) const;

    struct Node;

private:
    explicit JinjaTemplate(std::unique_ptr<Node> root);
    std::unique_ptr<Node> m_root;
};

} // namespace lm
