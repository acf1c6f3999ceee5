#pragma once

#include "lm/JinjaTemplate.h"
#include "lm/JinjaValue.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The pieces the Jinja engine's lexer, parser, renderer and built-ins share: its error, limits,
// tokens and syntax tree.
namespace lm {

namespace jinja {

struct TemplateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Limits that keep a hostile template from running away with memory or time.
constexpr size_t maxOutput = 32u << 20;
constexpr int maxDepth = 200;
constexpr int64_t maxRange = 100000;
constexpr int maxNodesPerTag = 2000;
// Units of work (evaluations, elements and bytes copied) one rendering may spend: far beyond any
// chat, well below a hang.
constexpr int64_t maxWork = 20'000'000;

// An expression token.
struct Token {
    enum Kind { Name, String, Int, Float, Op, End } kind = End;
    std::string text;
    int64_t i = 0;
    double f = 0;
};

struct Expr {
    enum Kind {
        Literal, Name, Attr, Item, Slice, Call, Filter, Test, Neg, Pos, Not, Binary, Compare, And, Or, Cond,
        ListLit, DictLit
    } kind;
    JinjaValue value;                      // Literal
    std::string name;                      // Name, Attr, Filter, Test, Binary operator
    std::vector<std::unique_ptr<Expr>> children;
    std::vector<std::string> compareOps;   // Compare: children[0] op[0] children[1] ...
    std::vector<std::pair<std::string, std::unique_ptr<Expr>>> kwargs; // Call, Filter
    bool negated = false;                  // Test: "is not"; ListLit: a tuple
    bool hasSlice[3] = {false, false, false};
};

using ExprPtr = std::unique_ptr<Expr>;

} // namespace jinja

struct JinjaTemplate::Node {
    enum Kind { Body, Text, Output, If, For, Set, Break, Continue } kind = Body;
    std::string text;                   // Text
    jinja::ExprPtr expr;                       // Output, Set value, For iterable
    std::vector<std::pair<jinja::ExprPtr, std::unique_ptr<Node>>> branches; // If
    std::unique_ptr<Node> elseBody;     // If, For
    std::unique_ptr<Node> body;         // For
    jinja::ExprPtr condition;                  // For ... if
    std::vector<std::string> targets;   // For, Set (Set: name or name + attribute)
    std::string attribute;              // Set ns.attribute
    std::vector<std::unique_ptr<Node>> children; // Body
};

} // namespace lm
