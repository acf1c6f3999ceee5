#include "lm/JinjaTemplate.h"

#include "lm/UnicodeText.h"
#include "lm/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_map>

namespace lm {

namespace {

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

// ---------------------------------------------------------------------------------------------
// Expression tokens

struct Token {
    enum Kind { Name, String, Int, Float, Op, End } kind = End;
    std::string text;
    int64_t i = 0;
    double f = 0;
};

bool isSpaceChar(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::vector<Token> tokenize(const std::string &s)
{
    std::vector<Token> out;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (isSpaceChar(c)) {
            ++i;
            continue;
        }
        Token t;
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t j = i;
            while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_'))
                ++j;
            t.kind = Token::Name;
            t.text = s.substr(i, j - i);
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            size_t j = i;
            while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '_'))
                ++j;
            bool isFloat = false;
            if (j + 1 < s.size() && s[j] == '.' && std::isdigit(static_cast<unsigned char>(s[j + 1]))) {
                isFloat = true;
                ++j;
                while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                    ++j;
            }
            if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
                size_t k = j + 1;
                if (k < s.size() && (s[k] == '+' || s[k] == '-'))
                    ++k;
                if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
                    isFloat = true;
                    j = k;
                    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                        ++j;
                }
            }
            std::string digits;
            for (size_t k = i; k < j; ++k)
                if (s[k] != '_')
                    digits += s[k];
            if (isFloat) {
                t.kind = Token::Float;
                t.f = std::strtod(digits.c_str(), nullptr);
            } else {
                t.kind = Token::Int;
                errno = 0;
                t.i = std::strtoll(digits.c_str(), nullptr, 10);
                if (errno == ERANGE)
                    throw TemplateError("the number " + digits + " is too large");
            }
            i = j;
        } else if (c == '\'' || c == '"') {
            std::string value;
            size_t j = i + 1;
            bool closed = false;
            while (j < s.size()) {
                const char d = s[j];
                if (d == c) {
                    closed = true;
                    ++j;
                    break;
                }
                if (d == '\\' && j + 1 < s.size()) {
                    const char e = s[j + 1];
                    j += 2;
                    switch (e) {
                    case 'n': value += '\n'; break;
                    case 't': value += '\t'; break;
                    case 'r': value += '\r'; break;
                    case '0': value += '\0'; break;
                    case 'b': value += '\b'; break;
                    case 'f': value += '\f'; break;
                    case '\\': value += '\\'; break;
                    case '\'': value += '\''; break;
                    case '"': value += '"'; break;
                    case '\n': break;
                    case 'x':
                    case 'u':
                    case 'U': {
                        const size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
                        if (j + n > s.size())
                            throw TemplateError("bad escape in a string");
                        const std::string hex = s.substr(j, n);
                        if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                            throw TemplateError("bad escape in a string");
                        const unsigned long cp = std::stoul(hex, nullptr, 16);
                        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                            throw TemplateError("bad escape in a string");
                        utf8::append(value, static_cast<uint32_t>(cp));
                        j += n;
                        break;
                    }
                    default:
                        value += '\\';
                        value += e;
                    }
                    continue;
                }
                value += d;
                ++j;
            }
            if (!closed)
                throw TemplateError("a string is not closed");
            t.kind = Token::String;
            t.text = std::move(value);
            i = j;
        } else {
            static const char *const ops[] = {"//", "**", "==", "!=", "<=", ">=", "+", "-", "*", "/", "%", "~", "<",
                                              ">",  "(",  ")",  "[",  "]",  "{",  "}",  ",", ".", ":", "|", "="};
            bool matched = false;
            for (const char *op : ops) {
                const size_t n = std::strlen(op);
                if (s.compare(i, n, op) == 0) {
                    t.kind = Token::Op;
                    t.text = op;
                    i += n;
                    matched = true;
                    break;
                }
            }
            if (!matched)
                throw TemplateError(std::string("unexpected character '") + c + "'");
        }
        out.push_back(std::move(t));
    }
    out.push_back(Token{});
    return out;
}

// ---------------------------------------------------------------------------------------------
// Syntax tree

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

} // namespace

struct JinjaTemplate::Node {
    enum Kind { Body, Text, Output, If, For, Set, Break, Continue } kind = Body;
    std::string text;                   // Text
    ExprPtr expr;                       // Output, Set value, For iterable
    std::vector<std::pair<ExprPtr, std::unique_ptr<Node>>> branches; // If
    std::unique_ptr<Node> elseBody;     // If, For
    std::unique_ptr<Node> body;         // For
    ExprPtr condition;                  // For ... if
    std::vector<std::string> targets;   // For, Set (Set: name or name + attribute)
    std::string attribute;              // Set ns.attribute
    std::vector<std::unique_ptr<Node>> children; // Body
};

namespace {

using Node = JinjaTemplate::Node;

const std::set<std::string> &knownFilters()
{
    static const std::set<std::string> names = {
        "length", "count", "trim", "strip", "upper", "lower", "title", "capitalize", "first", "last", "list",
        "join", "default", "d", "tojson", "selectattr", "rejectattr", "map", "items", "string", "int", "float",
        "abs", "replace", "safe", "reverse", "unique", "sort", "min", "max", "sum", "round", "indent", "e",
        "escape", "wordcount", "dictsort", "lstrip", "rstrip", "select", "reject"};
    return names;
}

const std::set<std::string> &knownTests()
{
    static const std::set<std::string> names = {
        "defined", "undefined", "none", "boolean", "true", "false", "string", "number", "integer", "float",
        "mapping", "iterable", "sequence", "callable", "equalto", "eq", "==", "ne", "!=", "lt", "<", "gt", ">",
        "le", "<=", "ge", ">=", "in", "odd", "even", "divisibleby", "lower", "upper", "sameas"};
    return names;
}

const std::set<std::string> &knownFunctions()
{
    static const std::set<std::string> names = {"raise_exception", "namespace", "range", "strftime_now", "dict"};
    return names;
}

const std::set<std::string> &knownMethods()
{
    static const std::set<std::string> names = {
        "strip",   "lstrip", "rstrip", "split", "startswith", "endswith", "upper", "lower", "title", "capitalize",
        "replace", "find",   "count",  "join",  "items",      "keys",     "values", "get",  "cycle"};
    return names;
}

// ---------------------------------------------------------------------------------------------
// Template source into text and tags

struct Segment {
    enum Kind { Text, Expression, Statement } kind;
    std::string text;
};

std::vector<Segment> splitSource(const std::string &src)
{
    std::vector<Segment> out;
    size_t pos = 0;
    bool lineStarting = true;
    while (pos < src.size()) {
        size_t p = pos;
        while (true) {
            p = src.find('{', p);
            if (p == std::string::npos || p + 1 >= src.size())
                break;
            const char k = src[p + 1];
            if (k == '{' || k == '%' || k == '#')
                break;
            ++p;
        }
        if (p == std::string::npos || p + 1 >= src.size()) {
            out.push_back({Segment::Text, src.substr(pos)});
            break;
        }
        std::string text = src.substr(pos, p - pos);
        const char kind = src[p + 1];
        size_t q = p + 2;
        if (q < src.size() && src[q] == '-') {
            while (!text.empty() && isSpaceChar(text.back()))
                text.pop_back();
            ++q;
        } else if (q < src.size() && src[q] == '+' && kind != '{') {
            ++q;
        } else if (kind != '{') {
            // Blanks before a block tag that stands at the start of a line go.
            const size_t lineStart = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
            if ((lineStart > 0 || lineStarting) && lineStart < text.size() &&
                std::all_of(text.begin() + lineStart, text.end(), [](char c) { return c != '\n' && isSpaceChar(c); }))
                text.erase(lineStart);
        }
        if (!text.empty())
            out.push_back({Segment::Text, std::move(text)});

        size_t end;
        std::string content;
        if (kind == '#') {
            end = src.find("#}", q);
            if (end == std::string::npos)
                throw TemplateError("a comment is not closed");
        } else {
            const std::string closing = kind == '{' ? "}}" : "%}";
            end = q;
            char quote = 0;
            while (end < src.size()) {
                const char c = src[end];
                if (quote) {
                    if (c == '\\')
                        ++end;
                    else if (c == quote)
                        quote = 0;
                } else if (c == '\'' || c == '"') {
                    quote = c;
                } else if (src.compare(end, 2, closing) == 0) {
                    break;
                }
                ++end;
            }
            if (end >= src.size())
                throw TemplateError(kind == '{' ? "an expression tag is not closed" : "a statement tag is not closed");
            content = src.substr(q, end - q);
        }
        bool trimRight = false;
        if (kind == '#') {
            trimRight = end > q && src[end - 1] == '-';
        } else if (!content.empty() && content.back() == '-') {
            trimRight = true;
            content.pop_back();
        }
        if (kind != '#')
            out.push_back({kind == '{' ? Segment::Expression : Segment::Statement, std::move(content)});
        size_t after = end + 2;
        if (trimRight) {
            while (after < src.size() && isSpaceChar(src[after]))
                ++after;
        } else if (kind != '{' && after < src.size() && src[after] == '\n') {
            ++after; // the first newline after a block tag goes
        }
        lineStarting = after > end + 2 ? src[after - 1] == '\n' : false;
        pos = after;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Parser

class ExprParser {
public:
    explicit ExprParser(std::vector<Token> tokens) : m_t(std::move(tokens)) {}

    ExprPtr parseExpression(bool allowCond = true)
    {
        if (++m_depth > maxDepth)
            throw TemplateError("the expression is nested too deeply");
        ExprPtr e = parseOr();
        if (allowCond) {
            while (isName("if")) {
                next();
                auto cond = make(Expr::Cond);
                cond->children.push_back(std::move(e));
                cond->children.push_back(parseOr());
                if (isName("else")) {
                    next();
                    cond->children.push_back(parseExpression());
                }
                e = std::move(cond);
            }
        }
        --m_depth;
        return e;
    }

    // A comma-separated list of expressions without brackets becomes a list (a tuple in Jinja).
    ExprPtr parseTuple()
    {
        ExprPtr first = parseExpression();
        if (!isOp(","))
            return first;
        auto list = make(Expr::ListLit);
        list->negated = true; // a tuple
        list->children.push_back(std::move(first));
        while (isOp(",")) {
            next();
            if (atEnd())
                break;
            list->children.push_back(parseExpression());
        }
        return list;
    }

    const Token &peek(size_t k = 0) const { return m_t[std::min(m_pos + k, m_t.size() - 1)]; }
    Token next() { return m_t[m_pos < m_t.size() - 1 ? m_pos++ : m_pos]; }
    bool atEnd() const { return peek().kind == Token::End; }
    bool isOp(const char *op, size_t k = 0) const { return peek(k).kind == Token::Op && peek(k).text == op; }
    bool isName(const char *name, size_t k = 0) const { return peek(k).kind == Token::Name && peek(k).text == name; }

    void expectOp(const char *op)
    {
        if (!isOp(op))
            throw TemplateError(std::string("expected '") + op + "' but found " + describe(peek()));
        next();
    }
    std::string expectName()
    {
        if (peek().kind != Token::Name)
            throw TemplateError("expected a name but found " + describe(peek()));
        return next().text;
    }
    void expectEnd()
    {
        if (!atEnd())
            throw TemplateError("unexpected " + describe(peek()));
    }

    static std::string describe(const Token &t)
    {
        switch (t.kind) {
        case Token::End: return "the end of the tag";
        case Token::String: return "a string";
        case Token::Int:
        case Token::Float: return "a number";
        default: return "'" + t.text + "'";
        }
    }

private:
    ExprPtr make(Expr::Kind kind)
    {
        // Evaluation recurses over the tree: a tag with an endless chain (a + a + a ...) must not
        // exhaust the stack.
        if (++m_nodes > maxNodesPerTag)
            throw TemplateError("an expression is too long");
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        return e;
    }

    ExprPtr parseOr()
    {
        ExprPtr e = parseAnd();
        while (isName("or")) {
            next();
            auto o = make(Expr::Or);
            o->children.push_back(std::move(e));
            o->children.push_back(parseAnd());
            e = std::move(o);
        }
        return e;
    }
    ExprPtr parseAnd()
    {
        ExprPtr e = parseNot();
        while (isName("and")) {
            next();
            auto o = make(Expr::And);
            o->children.push_back(std::move(e));
            o->children.push_back(parseNot());
            e = std::move(o);
        }
        return e;
    }
    ExprPtr parseNot()
    {
        if (isName("not")) {
            next();
            auto o = make(Expr::Not);
            o->children.push_back(parseNot());
            return o;
        }
        return parseCompare();
    }
    ExprPtr parseCompare()
    {
        ExprPtr e = parseMath1();
        ExprPtr cmp;
        while (true) {
            std::string op;
            if (peek().kind == Token::Op &&
                (peek().text == "==" || peek().text == "!=" || peek().text == "<" || peek().text == ">" ||
                 peek().text == "<=" || peek().text == ">=")) {
                op = next().text;
            } else if (isName("in")) {
                next();
                op = "in";
            } else if (isName("not") && isName("in", 1)) {
                next();
                next();
                op = "notin";
            } else {
                break;
            }
            if (!cmp) {
                cmp = make(Expr::Compare);
                cmp->children.push_back(std::move(e));
            }
            cmp->compareOps.push_back(op);
            cmp->children.push_back(parseMath1());
        }
        return cmp ? std::move(cmp) : std::move(e);
    }
    ExprPtr binary(const std::string &op, ExprPtr l, ExprPtr r)
    {
        auto b = make(Expr::Binary);
        b->name = op;
        b->children.push_back(std::move(l));
        b->children.push_back(std::move(r));
        return b;
    }
    ExprPtr parseMath1()
    {
        ExprPtr e = parseConcat();
        while (isOp("+") || isOp("-")) {
            const std::string op = next().text;
            e = binary(op, std::move(e), parseConcat());
        }
        return e;
    }
    ExprPtr parseConcat()
    {
        ExprPtr e = parseMath2();
        while (isOp("~")) {
            next();
            e = binary("~", std::move(e), parseMath2());
        }
        return e;
    }
    ExprPtr parseMath2()
    {
        ExprPtr e = parsePow();
        while (isOp("*") || isOp("/") || isOp("//") || isOp("%")) {
            const std::string op = next().text;
            e = binary(op, std::move(e), parsePow());
        }
        return e;
    }
    ExprPtr parsePow()
    {
        ExprPtr e = parseUnary(true);
        while (isOp("**")) {
            next();
            e = binary("**", std::move(e), parseUnary(true));
        }
        return e;
    }
    ExprPtr parseUnary(bool withFilter)
    {
        if (++m_depth > maxDepth)
            throw TemplateError("the expression is nested too deeply");
        ExprPtr e;
        if (isOp("-") || isOp("+")) {
            const bool neg = next().text == "-";
            e = make(neg ? Expr::Neg : Expr::Pos);
            e->children.push_back(parseUnary(false));
        } else {
            e = parsePostfix(parsePrimary());
        }
        if (withFilter)
            e = parseFilters(std::move(e));
        --m_depth;
        return e;
    }
    void parseArguments(Expr &call)
    {
        expectOp("(");
        while (!isOp(")")) {
            if (peek().kind == Token::Name && isOp("=", 1)) {
                std::string key = next().text;
                next();
                call.kwargs.emplace_back(std::move(key), parseExpression());
            } else {
                if (!call.kwargs.empty())
                    throw TemplateError("a positional argument follows a keyword argument");
                call.children.push_back(parseExpression());
            }
            if (!isOp(","))
                break;
            next();
        }
        expectOp(")");
    }
    ExprPtr parsePrimary()
    {
        const Token t = next();
        switch (t.kind) {
        case Token::String: {
            auto e = make(Expr::Literal);
            std::string s = t.text;
            while (peek().kind == Token::String) // adjacent strings join, as in Python
                s += next().text;
            e->value = JinjaValue(std::move(s));
            return e;
        }
        case Token::Int: {
            auto e = make(Expr::Literal);
            e->value = JinjaValue(t.i);
            return e;
        }
        case Token::Float: {
            auto e = make(Expr::Literal);
            e->value = JinjaValue(t.f);
            return e;
        }
        case Token::Name: {
            auto e = make(Expr::Literal);
            if (t.text == "true" || t.text == "True")
                e->value = JinjaValue(true);
            else if (t.text == "false" || t.text == "False")
                e->value = JinjaValue(false);
            else if (t.text == "none" || t.text == "None")
                e->value = JinjaValue(JinjaValue::None{});
            else {
                e->kind = Expr::Name;
                e->name = t.text;
            }
            return e;
        }
        case Token::Op:
            if (t.text == "(") {
                if (isOp(")")) {
                    next();
                    auto e = make(Expr::ListLit);
                    e->negated = true; // the empty tuple
                    return e;
                }
                ExprPtr e = parseTuple();
                expectOp(")");
                return e;
            }
            if (t.text == "[") {
                auto e = make(Expr::ListLit);
                while (!isOp("]")) {
                    e->children.push_back(parseExpression());
                    if (!isOp(","))
                        break;
                    next();
                }
                expectOp("]");
                return e;
            }
            if (t.text == "{") {
                auto e = make(Expr::DictLit);
                while (!isOp("}")) {
                    e->children.push_back(parseExpression());
                    expectOp(":");
                    e->children.push_back(parseExpression());
                    if (!isOp(","))
                        break;
                    next();
                }
                expectOp("}");
                return e;
            }
            [[fallthrough]];
        default:
            throw TemplateError("unexpected " + describe(t));
        }
    }
    ExprPtr parsePostfix(ExprPtr e)
    {
        while (true) {
            if (isOp(".")) {
                next();
                const Token t = next();
                auto a = make(Expr::Attr);
                if (t.kind == Token::Name) {
                    // Python's internals (__class__ and the like) are never reachable.
                    if (t.text[0] == '_')
                        throw TemplateError("the attribute '" + t.text + "' is not supported");
                    a->name = t.text;
                } else if (t.kind == Token::Int) {
                    a->kind = Expr::Item;
                    auto idx = make(Expr::Literal);
                    idx->value = JinjaValue(t.i);
                    a->children.push_back(std::move(e));
                    a->children.push_back(std::move(idx));
                    e = std::move(a);
                    continue;
                } else {
                    throw TemplateError("expected an attribute name after '.'");
                }
                a->children.push_back(std::move(e));
                e = std::move(a);
            } else if (isOp("[")) {
                next();
                ExprPtr parts[3];
                bool isSlice = false;
                for (int k = 0; k < 3; ++k) {
                    if (!isOp(":") && !isOp("]"))
                        parts[k] = parseExpression();
                    if (isOp(":") && k < 2) {
                        next();
                        isSlice = true;
                    } else {
                        break;
                    }
                }
                expectOp("]");
                if (isSlice) {
                    auto s = make(Expr::Slice);
                    s->children.push_back(std::move(e));
                    for (int k = 0; k < 3; ++k) {
                        s->hasSlice[k] = parts[k] != nullptr;
                        s->children.push_back(parts[k] ? std::move(parts[k]) : make(Expr::Literal));
                    }
                    e = std::move(s);
                } else {
                    if (!parts[0])
                        throw TemplateError("an empty subscript");
                    auto s = make(Expr::Item);
                    s->children.push_back(std::move(e));
                    s->children.push_back(std::move(parts[0]));
                    e = std::move(s);
                }
            } else if (isOp("(")) {
                if (e->kind == Expr::Name) {
                    if (!knownFunctions().count(e->name))
                        throw TemplateError("the function '" + e->name + "' is not supported");
                } else if (e->kind == Expr::Attr) {
                    if (!knownMethods().count(e->name))
                        throw TemplateError("the method '" + e->name + "' is not supported");
                } else {
                    throw TemplateError("only named functions and methods can be called");
                }
                auto c = make(Expr::Call);
                c->children.push_back(std::move(e));
                parseArguments(*c);
                e = std::move(c);
            } else {
                return e;
            }
        }
    }
    ExprPtr parseFilters(ExprPtr e)
    {
        while (true) {
            if (isOp("|")) {
                next();
                auto f = make(Expr::Filter);
                f->name = expectName();
                if (!knownFilters().count(f->name))
                    throw TemplateError("the filter '" + f->name + "' is not supported");
                f->children.push_back(std::move(e));
                if (isOp("("))
                    parseArguments(*f);
                e = std::move(f);
            } else if (isName("is")) {
                next();
                auto t = make(Expr::Test);
                if (isName("not")) {
                    next();
                    t->negated = true;
                }
                if (peek().kind == Token::Name) {
                    t->name = next().text;
                } else if (peek().kind == Token::Op && knownTests().count(peek().text)) {
                    t->name = next().text;
                } else {
                    throw TemplateError("expected a test name after 'is'");
                }
                if (t->name == "none" || t->name == "true" || t->name == "false") {
                    // keywords used as test names
                } else if (!knownTests().count(t->name)) {
                    throw TemplateError("the test '" + t->name + "' is not supported");
                }
                t->children.push_back(std::move(e));
                if (isOp("(")) {
                    parseArguments(*t);
                } else if (peek().kind == Token::String || peek().kind == Token::Int || peek().kind == Token::Float ||
                           (peek().kind == Token::Name && !isName("and") && !isName("or") && !isName("else") &&
                            !isName("if") && !isName("in") && !isName("not") && !isName("is"))) {
                    // One argument without parentheses: `x is divisibleby 3`.
                    t->children.push_back(parsePostfix(parsePrimary()));
                }
                e = std::move(t);
            } else {
                return e;
            }
        }
    }

    std::vector<Token> m_t;
    size_t m_pos = 0;
    int m_depth = 0;
    int m_nodes = 0;
};

class TemplateParser {
public:
    explicit TemplateParser(std::vector<Segment> segments) : m_s(std::move(segments)) {}

    std::unique_ptr<Node> parseRoot()
    {
        std::string stoppedAt;
        auto body = parseBody({}, stoppedAt, 0);
        return body;
    }

private:
    // Parses until one of `stops` (a statement keyword); the keyword's parser is left positioned
    // after the keyword.
    std::unique_ptr<Node> parseBody(const std::set<std::string> &stops, std::string &stoppedAt, int depth)
    {
        if (depth > maxDepth)
            throw TemplateError("statements are nested too deeply");
        auto body = std::make_unique<Node>();
        body->kind = Node::Body;
        while (m_i < m_s.size()) {
            Segment &seg = m_s[m_i++];
            if (seg.kind == Segment::Text) {
                auto n = std::make_unique<Node>();
                n->kind = Node::Text;
                n->text = std::move(seg.text);
                body->children.push_back(std::move(n));
                continue;
            }
            ExprParser p(tokenize(seg.text));
            if (seg.kind == Segment::Expression) {
                auto n = std::make_unique<Node>();
                n->kind = Node::Output;
                n->expr = p.parseTuple();
                p.expectEnd();
                body->children.push_back(std::move(n));
                continue;
            }
            if (p.peek().kind != Token::Name)
                throw TemplateError("a statement tag without a statement");
            const std::string keyword = p.next().text;
            if (stops.count(keyword)) {
                stoppedAt = keyword;
                m_current = std::move(p);
                return body;
            }
            if (keyword == "if") {
                body->children.push_back(parseIf(p, depth));
            } else if (keyword == "for") {
                body->children.push_back(parseFor(p, depth));
            } else if (keyword == "set") {
                body->children.push_back(parseSet(p));
            } else if (keyword == "generation") {
                // The hubs' marker of the assistant's own text (for training masks): renders its body.
                p.expectEnd();
                std::string stop;
                body->children.push_back(parseBody({"endgeneration"}, stop, depth + 1));
                m_current->expectEnd();
            } else if (keyword == "break" || keyword == "continue") {
                p.expectEnd();
                auto n = std::make_unique<Node>();
                n->kind = keyword == "break" ? Node::Break : Node::Continue;
                body->children.push_back(std::move(n));
            } else if (keyword == "elif" || keyword == "else" || keyword == "endif" || keyword == "endfor" ||
                       keyword == "endset" || keyword == "endgeneration") {
                throw TemplateError("'" + keyword + "' without its opening statement");
            } else {
                throw TemplateError("the statement '" + keyword + "' is not supported");
            }
        }
        if (!stops.empty())
            throw TemplateError("the template ends before '" + *stops.rbegin() + "'");
        return body;
    }

    std::unique_ptr<Node> parseIf(ExprParser &p, int depth)
    {
        auto n = std::make_unique<Node>();
        n->kind = Node::If;
        ExprPtr cond = p.parseTuple();
        p.expectEnd();
        while (true) {
            std::string stop;
            auto body = parseBody({"elif", "else", "endif"}, stop, depth + 1);
            n->branches.emplace_back(std::move(cond), std::move(body));
            if (stop == "elif") {
                cond = m_current->parseTuple();
                m_current->expectEnd();
                continue;
            }
            m_current->expectEnd();
            if (stop == "else") {
                n->elseBody = parseBody({"endif"}, stop, depth + 1);
                m_current->expectEnd();
            }
            return n;
        }
    }

    std::unique_ptr<Node> parseFor(ExprParser &p, int depth)
    {
        auto n = std::make_unique<Node>();
        n->kind = Node::For;
        n->targets.push_back(p.expectName());
        while (p.isOp(",")) {
            p.next();
            n->targets.push_back(p.expectName());
        }
        if (!p.isName("in"))
            throw TemplateError("expected 'in' in a for statement");
        p.next();
        n->expr = p.parseExpression(false);
        if (p.isName("if")) {
            p.next();
            n->condition = p.parseExpression(false);
        }
        if (p.isName("recursive"))
            throw TemplateError("recursive loops are not supported");
        p.expectEnd();
        std::string stop;
        n->body = parseBody({"else", "endfor"}, stop, depth + 1);
        m_current->expectEnd();
        if (stop == "else") {
            n->elseBody = parseBody({"endfor"}, stop, depth + 1);
            m_current->expectEnd();
        }
        return n;
    }

    std::unique_ptr<Node> parseSet(ExprParser &p)
    {
        auto n = std::make_unique<Node>();
        n->kind = Node::Set;
        n->targets.push_back(p.expectName());
        if (p.isOp(".")) {
            p.next();
            n->attribute = p.expectName();
        } else {
            while (p.isOp(",")) {
                p.next();
                n->targets.push_back(p.expectName());
            }
        }
        if (!p.isOp("="))
            throw TemplateError("block assignments ('set' without '=') are not supported");
        p.next();
        n->expr = p.parseTuple();
        p.expectEnd();
        return n;
    }

    std::vector<Segment> m_s;
    size_t m_i = 0;
    std::optional<ExprParser> m_current;
};

// ---------------------------------------------------------------------------------------------
// Rendering

enum class Flow { Normal, Break, Continue };

class Renderer {
public:
    Renderer(const JinjaTemplate::Context &context, std::string &out) : m_context(context), m_out(out)
    {
        m_scopes.emplace_back();
        for (const auto &[name, value] : context.variables)
            m_scopes.back()[name] = value;
    }

    Flow exec(const Node &n)
    {
        switch (n.kind) {
        case Node::Body:
            for (const auto &child : n.children) {
                const Flow f = exec(*child);
                if (f != Flow::Normal)
                    return f;
            }
            return Flow::Normal;
        case Node::Text:
            write(n.text);
            return Flow::Normal;
        case Node::Output:
            write(eval(*n.expr).toString());
            return Flow::Normal;
        case Node::If:
            for (const auto &[cond, body] : n.branches)
                if (eval(*cond).truthy())
                    return exec(*body);
            return n.elseBody ? exec(*n.elseBody) : Flow::Normal;
        case Node::For:
            return execFor(n);
        case Node::Set: {
            JinjaValue value = eval(*n.expr);
            if (!n.attribute.empty()) {
                JinjaValue target = lookup(n.targets[0]);
                if (!target.isDict() || !target.mapping().isNamespace)
                    throw TemplateError("cannot set an attribute of '" + n.targets[0] + "', which is not a namespace");
                target.mapping().set(n.attribute, std::move(value));
            } else if (n.targets.size() == 1) {
                m_scopes.back()[n.targets[0]] = std::move(value);
            } else {
                const JinjaValue::List items = iterate(value);
                if (items.size() != n.targets.size())
                    throw TemplateError("cannot unpack " + std::to_string(items.size()) + " values into " +
                                        std::to_string(n.targets.size()) + " names");
                for (size_t i = 0; i < items.size(); ++i)
                    m_scopes.back()[n.targets[i]] = items[i];
            }
            return Flow::Normal;
        }
        case Node::Break:
            return Flow::Break;
        case Node::Continue:
            return Flow::Continue;
        }
        return Flow::Normal;
    }

private:
    void spend(int64_t units)
    {
        m_work += units;
        if (m_work > maxWork)
            throw TemplateError("the template takes too long to render");
    }

    void write(const std::string &s)
    {
        if (m_out.size() + s.size() > maxOutput)
            throw TemplateError("the rendered text is too long");
        m_out += s;
    }

    JinjaValue lookup(const std::string &name) const
    {
        for (auto it = m_scopes.rbegin(); it != m_scopes.rend(); ++it) {
            const auto found = it->find(name);
            if (found != it->end())
                return found->second;
        }
        if (knownFunctions().count(name))
            return JinjaValue(JinjaValue::Function{name});
        return JinjaValue();
    }

    JinjaValue::List iterate(const JinjaValue &v) const
    {
        if (v.isUndefined())
            return {};
        if (v.isList())
            return v.items();
        if (v.isDict()) {
            JinjaValue::List keys;
            for (const auto &[k, unused] : v.mapping().items)
                keys.emplace_back(k);
            return keys;
        }
        if (v.isString()) {
            JinjaValue::List chars;
            const std::string &s = v.string();
            for (size_t i = 0; i < s.size();) {
                size_t n = utf8::sequenceLength(s, i);
                if (n == 0)
                    n = 1;
                chars.emplace_back(s.substr(i, n));
                i += n;
            }
            return chars;
        }
        throw TemplateError("a value of type " + v.typeName() + " cannot be iterated");
    }

    Flow execFor(const Node &n)
    {
        JinjaValue::List all = iterate(eval(*n.expr));
        spend(static_cast<int64_t>(all.size()));
        JinjaValue::List items;
        if (n.condition) {
            for (JinjaValue &item : all) {
                m_scopes.emplace_back();
                bind(n, item);
                const bool keep = eval(*n.condition).truthy();
                m_scopes.pop_back();
                if (keep)
                    items.push_back(std::move(item));
            }
        } else {
            items = std::move(all);
        }
        if (items.empty())
            return n.elseBody ? exec(*n.elseBody) : Flow::Normal;
        const int64_t length = static_cast<int64_t>(items.size());
        for (int64_t i = 0; i < length; ++i) {
            m_scopes.emplace_back();
            bind(n, items[i]);
            JinjaValue loop = JinjaValue::dict();
            auto &d = loop.mapping();
            d.set("index", JinjaValue(i + 1));
            d.set("index0", JinjaValue(i));
            d.set("revindex", JinjaValue(length - i));
            d.set("revindex0", JinjaValue(length - i - 1));
            d.set("first", JinjaValue(i == 0));
            d.set("last", JinjaValue(i == length - 1));
            d.set("length", JinjaValue(length));
            d.set("previtem", i > 0 ? items[i - 1] : JinjaValue());
            d.set("nextitem", i + 1 < length ? items[i + 1] : JinjaValue());
            m_scopes.back()["loop"] = loop;
            const Flow f = exec(*n.body);
            m_scopes.pop_back();
            if (f == Flow::Break)
                break;
        }
        return Flow::Normal;
    }

    void bind(const Node &n, const JinjaValue &item)
    {
        if (n.targets.size() == 1) {
            m_scopes.back()[n.targets[0]] = item;
            return;
        }
        const JinjaValue::List parts = iterate(item);
        if (parts.size() != n.targets.size())
            throw TemplateError("cannot unpack " + std::to_string(parts.size()) + " values into " +
                                std::to_string(n.targets.size()) + " names");
        for (size_t k = 0; k < parts.size(); ++k)
            m_scopes.back()[n.targets[k]] = parts[k];
    }

    static std::string describe(const Expr &e)
    {
        if (e.kind == Expr::Name)
            return "'" + e.name + "'";
        if (e.kind == Expr::Attr)
            return describe(*e.children[0]) + "." + e.name;
        return "the value";
    }

    static JinjaValue getAttribute(const JinjaValue &obj, const std::string &name)
    {
        if (obj.isDict()) {
            if (const JinjaValue *v = obj.mapping().find(name))
                return *v;
            return JinjaValue();
        }
        return JinjaValue();
    }

    static int64_t normIndex(int64_t i, int64_t size) { return i < 0 ? i + size : i; }

    static JinjaValue getItem(const JinjaValue &obj, const JinjaValue &key)
    {
        if (obj.isDict()) {
            if (!key.isString())
                return JinjaValue();
            if (const JinjaValue *v = obj.mapping().find(key.string()))
                return *v;
            return JinjaValue();
        }
        if (obj.isList() && key.isNumber() && !key.isFloat()) {
            const int64_t size = static_cast<int64_t>(obj.items().size());
            const int64_t i = normIndex(key.integer(), size);
            return i >= 0 && i < size ? obj.items()[i] : JinjaValue();
        }
        if (obj.isString() && key.isNumber() && !key.isFloat()) {
            JinjaValue::List chars;
            const std::string &s = obj.string();
            std::vector<std::string> cs;
            for (size_t i = 0; i < s.size();) {
                size_t n = std::max<size_t>(1, utf8::sequenceLength(s, i));
                cs.push_back(s.substr(i, n));
                i += n;
            }
            const int64_t i = normIndex(key.integer(), static_cast<int64_t>(cs.size()));
            return i >= 0 && i < static_cast<int64_t>(cs.size()) ? JinjaValue(cs[i]) : JinjaValue();
        }
        if (obj.isString() && key.isString())
            return JinjaValue(); // attributes of strings are methods, which are only called
        return JinjaValue();
    }

    JinjaValue slice(const JinjaValue &obj, const Expr &e)
    {
        JinjaValue bounds[3];
        for (int k = 0; k < 3; ++k)
            if (e.hasSlice[k]) {
                bounds[k] = eval(*e.children[k + 1]);
                if (!bounds[k].isNone() && (!bounds[k].isNumber() || bounds[k].isFloat()))
                    throw TemplateError("slice bounds must be integers");
            }
        const int64_t step = e.hasSlice[2] && !bounds[2].isNone() ? bounds[2].integer() : 1;
        if (step == 0)
            throw TemplateError("a slice step cannot be zero");
        std::vector<JinjaValue> elems;
        bool isString = false;
        if (obj.isList()) {
            elems = obj.items();
        } else if (obj.isString()) {
            isString = true;
            elems = iterate(obj);
        } else {
            throw TemplateError("a value of type " + obj.typeName() + " cannot be sliced");
        }
        const int64_t size = static_cast<int64_t>(elems.size());
        const auto clampIndex = [&](const JinjaValue &v, bool present, int64_t dflt) {
            if (!present || v.isNone())
                return dflt;
            int64_t i = v.integer();
            if (i < 0)
                i += size;
            if (step > 0)
                return std::clamp<int64_t>(i, 0, size);
            return std::clamp<int64_t>(i, -1, size - 1);
        };
        const int64_t start = clampIndex(bounds[0], e.hasSlice[0], step > 0 ? 0 : size - 1);
        const int64_t stop = clampIndex(bounds[1], e.hasSlice[1], step > 0 ? size : -1);
        JinjaValue::List out;
        for (int64_t i = start; step > 0 ? i < stop : i > stop; i += step)
            out.push_back(elems[i]);
        if (!isString)
            return JinjaValue::list(std::move(out));
        std::string s;
        for (const JinjaValue &c : out)
            s += c.string();
        return JinjaValue(std::move(s));
    }

    static void requireNumbers(const JinjaValue &a, const JinjaValue &b, const std::string &op)
    {
        if (!a.isNumber() || !b.isNumber())
            throw TemplateError("unsupported operand types for " + op + ": " + a.typeName() + " and " + b.typeName());
    }

    static void requireDefined(const JinjaValue &v, const Expr &e)
    {
        if (v.isUndefined())
            throw TemplateError(describe(e) + " is undefined");
    }

    JinjaValue binaryOp(const Expr &e)
    {
        const JinjaValue a = eval(*e.children[0]);
        const JinjaValue b = eval(*e.children[1]);
        const std::string &op = e.name;
        if (op == "~") {
            std::string joined = a.toString() + b.toString();
            spend(static_cast<int64_t>(joined.size() / 16));
            return JinjaValue(std::move(joined));
        }
        requireDefined(a, *e.children[0]);
        requireDefined(b, *e.children[1]);
        if (op == "+") {
            if (a.isString() && b.isString()) {
                spend(static_cast<int64_t>((a.string().size() + b.string().size()) / 16));
                return JinjaValue(a.string() + b.string());
            }
            if (a.isList() && b.isList()) {
                spend(static_cast<int64_t>(a.items().size() + b.items().size()));
                JinjaValue::List all = a.items();
                all.insert(all.end(), b.items().begin(), b.items().end());
                return JinjaValue::list(std::move(all));
            }
            requireNumbers(a, b, op);
            if (a.isFloat() || b.isFloat())
                return JinjaValue(a.number() + b.number());
            return JinjaValue(a.integer() + b.integer());
        }
        if (op == "%" && a.isString())
            return JinjaValue(a.percentFormat(b));
        if (op == "*" && ((a.isString() && b.isInt()) || (a.isInt() && b.isString()))) {
            const std::string &s = a.isString() ? a.string() : b.string();
            const int64_t n = a.isString() ? b.integer() : a.integer();
            if (n > 0 && s.size() * static_cast<size_t>(n) > maxOutput)
                throw TemplateError("a repeated string is too long");
            std::string out;
            for (int64_t i = 0; i < n; ++i)
                out += s;
            return JinjaValue(std::move(out));
        }
        requireNumbers(a, b, op);
        const bool floats = a.isFloat() || b.isFloat();
        if (op == "-")
            return floats ? JinjaValue(a.number() - b.number()) : JinjaValue(a.integer() - b.integer());
        if (op == "*")
            return floats ? JinjaValue(a.number() * b.number()) : JinjaValue(a.integer() * b.integer());
        if (op == "/") {
            if (b.number() == 0)
                throw TemplateError("division by zero");
            return JinjaValue(a.number() / b.number());
        }
        if (op == "//" || op == "%") {
            if (b.number() == 0)
                throw TemplateError(op == "//" ? "division by zero" : "modulo by zero");
            if (floats) {
                const double q = std::floor(a.number() / b.number());
                return op == "//" ? JinjaValue(q) : JinjaValue(a.number() - q * b.number());
            }
            const int64_t x = a.integer(), y = b.integer();
            int64_t q = x / y;
            if ((x % y != 0) && ((x < 0) != (y < 0)))
                --q;
            return op == "//" ? JinjaValue(q) : JinjaValue(x - q * y);
        }
        if (op == "**") {
            if (!floats && b.integer() >= 0) {
                int64_t r = 1;
                for (int64_t i = 0; i < b.integer() && i < 64; ++i)
                    r *= a.integer();
                return JinjaValue(r);
            }
            return JinjaValue(std::pow(a.number(), b.number()));
        }
        throw TemplateError("unknown operator " + op);
    }

    static bool contains(const JinjaValue &container, const JinjaValue &item)
    {
        if (container.isString()) {
            if (!item.isString())
                throw TemplateError("'in <string>' requires a string on the left");
            return container.string().find(item.string()) != std::string::npos;
        }
        if (container.isList()) {
            for (const JinjaValue &v : container.items())
                if (v.equals(item))
                    return true;
            return false;
        }
        if (container.isDict())
            return item.isString() && container.mapping().find(item.string()) != nullptr;
        if (container.isUndefined())
            return false;
        throw TemplateError("a value of type " + container.typeName() + " cannot hold other values");
    }

    static bool compare(const std::string &op, const JinjaValue &a, const JinjaValue &b)
    {
        if (op == "==")
            return a.equals(b);
        if (op == "!=")
            return !a.equals(b);
        if (op == "in")
            return contains(b, a);
        if (op == "notin")
            return !contains(b, a);
        int c;
        if (a.isNumber() && b.isNumber()) {
            c = a.number() < b.number() ? -1 : a.number() > b.number() ? 1 : 0;
        } else if (a.isString() && b.isString()) {
            c = a.string().compare(b.string());
        } else {
            throw TemplateError("'" + op + "' cannot compare " + a.typeName() + " with " + b.typeName());
        }
        if (op == "<")
            return c < 0;
        if (op == ">")
            return c > 0;
        if (op == "<=")
            return c <= 0;
        return c >= 0;
    }

    struct Args {
        std::vector<JinjaValue> positional;
        std::vector<std::pair<std::string, JinjaValue>> named;
        const JinjaValue *get(size_t index, const char *name) const
        {
            if (index < positional.size())
                return &positional[index];
            for (const auto &[k, v] : named)
                if (k == name)
                    return &v;
            return nullptr;
        }
    };

    Args evalArgs(const Expr &e, size_t skip)
    {
        Args args;
        for (size_t i = skip; i < e.children.size(); ++i)
            args.positional.push_back(eval(*e.children[i]));
        for (const auto &[k, v] : e.kwargs)
            args.named.emplace_back(k, eval(*v));
        return args;
    }

    static std::string stripChars(const std::string &s, const JinjaValue *chars, bool left, bool right)
    {
        const auto strippable = [&](size_t i, size_t &n) {
            n = std::max<size_t>(1, utf8::sequenceLength(s, i));
            if (!chars || chars->isNone())
                return utf8::sequenceLength(s, i) != 0 && unicode::isPythonSpace(utf8::codePoint(s, i, n));
            return chars->isString() && chars->string().find(s.substr(i, n)) != std::string::npos;
        };
        size_t b = 0, e = s.size();
        size_t n;
        if (left)
            while (b < e && strippable(b, n))
                b += n;
        if (right)
            while (e > b) {
                size_t start = e - 1;
                while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
                    --start;
                if (!strippable(start, n))
                    break;
                e = start;
            }
        return s.substr(b, e - b);
    }

    JinjaValue callMethod(const JinjaValue &obj, const std::string &name, const Args &args, const Expr &e)
    {
        const JinjaValue *a0 = args.get(0, "");
        const JinjaValue *a1 = args.get(1, "");
        if (obj.isString()) {
            const std::string &s = obj.string();
            if (name == "strip" || name == "lstrip" || name == "rstrip")
                return JinjaValue(stripChars(s, a0, name != "rstrip", name != "lstrip"));
            if (name == "upper")
                return JinjaValue(unicode::upper(s));
            if (name == "lower")
                return JinjaValue(unicode::lower(s));
            if (name == "title")
                return JinjaValue(unicode::pythonTitle(s));
            if (name == "capitalize")
                return JinjaValue(unicode::capitalize(s));
            if ((name == "startswith" || name == "endswith") && a0) {
                std::vector<std::string> options;
                if (a0->isString())
                    options.push_back(a0->string());
                else if (a0->isList())
                    for (const JinjaValue &v : a0->items())
                        if (v.isString())
                            options.push_back(v.string());
                for (const std::string &o : options) {
                    if (name == "startswith" ? s.compare(0, o.size(), o) == 0
                                             : (s.size() >= o.size() && s.compare(s.size() - o.size(), o.size(), o) == 0))
                        return JinjaValue(true);
                }
                return JinjaValue(false);
            }
            if (name == "replace" && a0 && a1 && a0->isString() && a1->isString()) {
                if (a0->string().empty())
                    throw TemplateError("replace() of an empty string is not supported");
                std::string out;
                size_t pos = 0;
                while (true) {
                    const size_t hit = s.find(a0->string(), pos);
                    if (hit == std::string::npos)
                        break;
                    out.append(s, pos, hit - pos).append(a1->string());
                    pos = hit + a0->string().size();
                }
                out.append(s, pos, std::string::npos);
                return JinjaValue(std::move(out));
            }
            if (name == "split") {
                JinjaValue::List parts;
                int64_t maxSplit = a1 && a1->isNumber() ? a1->integer() : -1;
                if (!a0 || a0->isNone()) {
                    // Python's blanks: U+00A0, U+3000, U+2028 ... split as the space does.
                    const auto blankAt = [&](size_t k) -> size_t {
                        const size_t n = utf8::sequenceLength(s, k);
                        return n != 0 && unicode::isPythonSpace(utf8::codePoint(s, k, n)) ? n : 0;
                    };
                    size_t i = 0;
                    while (true) {
                        while (i < s.size() && blankAt(i))
                            i += blankAt(i);
                        if (i >= s.size())
                            break;
                        if (maxSplit == 0) {
                            parts.emplace_back(s.substr(i)); // Python keeps the remainder's trailing blanks
                            break;
                        }
                        size_t j = i;
                        while (j < s.size() && !blankAt(j))
                            j += std::max<size_t>(1, utf8::sequenceLength(s, j));
                        parts.emplace_back(s.substr(i, j - i));
                        --maxSplit;
                        i = j;
                    }
                } else if (a0->isString() && !a0->string().empty()) {
                    const std::string &sep = a0->string();
                    size_t pos = 0;
                    while (maxSplit != 0) {
                        const size_t hit = s.find(sep, pos);
                        if (hit == std::string::npos)
                            break;
                        parts.emplace_back(s.substr(pos, hit - pos));
                        pos = hit + sep.size();
                        --maxSplit;
                    }
                    parts.emplace_back(s.substr(pos));
                } else {
                    throw TemplateError("split() needs a non-empty separator");
                }
                return JinjaValue::list(std::move(parts));
            }
            if ((name == "find" || name == "count") && a0 && a0->isString()) {
                if (name == "find") {
                    const size_t hit = s.find(a0->string());
                    return JinjaValue(hit == std::string::npos ? int64_t(-1) : static_cast<int64_t>(hit));
                }
                int64_t count = 0;
                if (!a0->string().empty())
                    for (size_t pos = s.find(a0->string()); pos != std::string::npos;
                         pos = s.find(a0->string(), pos + a0->string().size()))
                        ++count;
                return JinjaValue(count);
            }
            if (name == "join" && a0) {
                std::string out;
                bool first = true;
                for (const JinjaValue &v : iterate(*a0)) {
                    if (!first)
                        out += s;
                    first = false;
                    out += v.toString();
                }
                return JinjaValue(std::move(out));
            }
        } else if (obj.isDict() && !obj.mapping().isNamespace) {
            const auto &items = obj.mapping().items;
            if (name == "items" || name == "keys" || name == "values") {
                JinjaValue::List out;
                for (const auto &[k, v] : items) {
                    if (name == "items")
                        out.push_back(JinjaValue::tuple({JinjaValue(k), v}));
                    else if (name == "keys")
                        out.emplace_back(k);
                    else
                        out.push_back(v);
                }
                return JinjaValue::list(std::move(out));
            }
            if (name == "get" && a0) {
                if (a0->isString())
                    if (const JinjaValue *v = obj.mapping().find(a0->string()))
                        return *v;
                return a1 ? *a1 : JinjaValue(JinjaValue::None{});
            }
        }
        if (obj.isUndefined())
            throw TemplateError(describe(*e.children[0]) + " is undefined");
        throw TemplateError("a value of type " + obj.typeName() + " has no method '" + name + "'");
    }

    JinjaValue callFunction(const std::string &name, const Args &args)
    {
        if (name == "raise_exception") {
            const JinjaValue *message = args.get(0, "message");
            throw TemplateError(message ? message->toString() : std::string("the template raised an error"));
        }
        if (name == "namespace" || name == "dict") {
            // Namespaces can be linked to one another after they are made; a bounded number keeps
            // any such chain short.
            if (name == "namespace" && ++m_namespaces > 1000)
                throw TemplateError("the template makes too many namespaces");
            JinjaValue ns = JinjaValue::dict(name == "namespace");
            for (const auto &[k, v] : args.named)
                ns.mapping().set(k, v);
            return ns;
        }
        if (name == "range") {
            int64_t start = 0, stop = 0, step = 1;
            for (const JinjaValue &v : args.positional)
                if (!v.isNumber() || v.isFloat())
                    throw TemplateError("range() takes integers");
            if (args.positional.size() == 1) {
                stop = args.positional[0].integer();
            } else if (args.positional.size() >= 2) {
                start = args.positional[0].integer();
                stop = args.positional[1].integer();
                if (args.positional.size() >= 3)
                    step = args.positional[2].integer();
            }
            if (step == 0)
                throw TemplateError("range() step cannot be zero");
            JinjaValue::List out;
            for (int64_t i = start; step > 0 ? i < stop : i > stop; i += step) {
                if (static_cast<int64_t>(out.size()) >= maxRange)
                    throw TemplateError("range() is too long");
                out.emplace_back(i);
            }
            return JinjaValue::list(std::move(out));
        }
        if (name == "strftime_now") {
            const JinjaValue *format = args.get(0, "format");
            if (!format || !format->isString())
                throw TemplateError("strftime_now() needs a format");
            std::tm now{};
            if (m_context.clock) {
                now = m_context.clock();
            } else {
                const std::time_t t = std::time(nullptr);
                localtime_r(&t, &now);
            }
            char buf[256];
            const size_t n = std::strftime(buf, sizeof buf, format->string().c_str(), &now);
            return JinjaValue(std::string(buf, n));
        }
        throw TemplateError("the function '" + name + "' is not supported");
    }

    bool test(const std::string &name, const JinjaValue &v, const Args &args)
    {
        const JinjaValue *arg = args.get(0, "");
        const auto needArg = [&] {
            if (!arg)
                throw TemplateError("the test '" + name + "' needs an argument");
            return *arg;
        };
        if (name == "defined")
            return !v.isUndefined();
        if (name == "undefined")
            return v.isUndefined();
        if (name == "none")
            return v.isNone();
        if (name == "boolean")
            return v.isBool();
        if (name == "true")
            return v.isBool() && v.boolean();
        if (name == "false")
            return v.isBool() && !v.boolean();
        if (name == "string")
            return v.isString();
        if (name == "number")
            return v.isInt() || v.isFloat();
        if (name == "integer")
            return v.isInt();
        if (name == "float")
            return v.isFloat();
        if (name == "mapping")
            return v.isDict();
        if (name == "iterable")
            return v.isList() || v.isString() || (v.isDict() && !v.mapping().isNamespace);
        if (name == "sequence")
            return v.isList() || v.isString() || (v.isDict() && !v.mapping().isNamespace);
        if (name == "callable")
            return v.isFunction();
        if (name == "equalto" || name == "eq" || name == "==")
            return v.equals(needArg());
        if (name == "ne" || name == "!=")
            return !v.equals(needArg());
        if (name == "lt" || name == "<")
            return compare("<", v, needArg());
        if (name == "gt" || name == ">")
            return compare(">", v, needArg());
        if (name == "le" || name == "<=")
            return compare("<=", v, needArg());
        if (name == "ge" || name == ">=")
            return compare(">=", v, needArg());
        if (name == "in")
            return contains(needArg(), v);
        if (name == "sameas")
            return v.equals(needArg()) && v.typeName() == needArg().typeName();
        if (name == "odd" || name == "even" || name == "divisibleby") {
            if (!v.isNumber() || v.isFloat())
                throw TemplateError("the test '" + name + "' needs an integer");
            if (name == "odd")
                return v.integer() % 2 != 0;
            if (name == "even")
                return v.integer() % 2 == 0;
            const JinjaValue d = needArg();
            if (!d.isNumber() || d.integer() == 0)
                throw TemplateError("divisibleby needs a non-zero integer");
            return v.integer() % d.integer() == 0;
        }
        if (name == "lower" || name == "upper")
            return v.isString() && v.string() == (name == "lower" ? unicode::lower(v.string()) : unicode::upper(v.string()));
        throw TemplateError("the test '" + name + "' is not supported");
    }

    JinjaValue filter(const std::string &name, const JinjaValue &v, const Args &args, const Expr &e)
    {
        const JinjaValue *a0 = args.get(0, "");
        if (name == "length" || name == "count") {
            if (v.isString()) {
                int64_t n = 0;
                for (size_t i = 0; i < v.string().size(); i += std::max<size_t>(1, utf8::sequenceLength(v.string(), i)))
                    ++n;
                return JinjaValue(n);
            }
            if (v.isList())
                return JinjaValue(static_cast<int64_t>(v.items().size()));
            if (v.isDict())
                return JinjaValue(static_cast<int64_t>(v.mapping().items.size()));
            if (v.isUndefined())
                return JinjaValue(int64_t(0));
            throw TemplateError("a value of type " + v.typeName() + " has no length");
        }
        if (name == "trim" || name == "strip" || name == "lstrip" || name == "rstrip") {
            const JinjaValue *chars = args.get(0, "chars");
            return JinjaValue(stripChars(v.toString(), chars, name != "rstrip", name != "lstrip"));
        }
        if (name == "upper")
            return JinjaValue(unicode::upper(v.toString()));
        if (name == "lower")
            return JinjaValue(unicode::lower(v.toString()));
        if (name == "title")
            return JinjaValue(unicode::jinjaTitle(v.toString()));
        if (name == "capitalize")
            return JinjaValue(unicode::capitalize(v.toString()));
        if (name == "string")
            return JinjaValue(v.toString());
        if (name == "safe" || name == "e" || name == "escape")
            return name == "safe" ? v : JinjaValue(escapeHtml(v.toString()));
        if (name == "first" || name == "last") {
            const JinjaValue::List items = iterate(v);
            if (items.empty())
                return JinjaValue();
            return name == "first" ? items.front() : items.back();
        }
        if (name == "list")
            return JinjaValue::list(iterate(v));
        if (name == "reverse") {
            if (v.isString()) {
                JinjaValue::List chars = iterate(v);
                std::string out;
                for (auto it = chars.rbegin(); it != chars.rend(); ++it)
                    out += it->string();
                return JinjaValue(std::move(out));
            }
            JinjaValue::List items = iterate(v);
            std::reverse(items.begin(), items.end());
            return JinjaValue::list(std::move(items));
        }
        if (name == "join") {
            const JinjaValue *sep = args.get(0, "d");
            const JinjaValue *attribute = args.get(1, "attribute");
            std::string out;
            bool first = true;
            for (const JinjaValue &item : iterate(v)) {
                if (!first && sep)
                    out += sep->toString();
                first = false;
                out += (attribute ? attributeOf(item, *attribute) : item).toString();
            }
            return JinjaValue(std::move(out));
        }
        if (name == "default" || name == "d") {
            const JinjaValue *fallback = args.get(0, "default_value");
            const JinjaValue *boolean = args.get(1, "boolean");
            const bool useFallback = v.isUndefined() || (boolean && boolean->truthy() && !v.truthy());
            return useFallback ? (fallback ? *fallback : JinjaValue(std::string())) : v;
        }
        if (name == "tojson") {
            const JinjaValue *indent = args.get(0, "indent");
            return JinjaValue(v.toJson(indent && indent->isNumber() ? static_cast<int>(indent->integer()) : -1));
        }
        if (name == "selectattr" || name == "rejectattr") {
            if (!a0)
                throw TemplateError(name + " needs an attribute name");
            JinjaValue::List out;
            Args testArgs;
            for (size_t i = 2; i < args.positional.size(); ++i)
                testArgs.positional.push_back(args.positional[i]);
            const std::string testName =
                args.positional.size() >= 2 && args.positional[1].isString() ? args.positional[1].string() : "";
            if (!testName.empty() && !knownTests().count(testName))
                throw TemplateError("the test '" + testName + "' is not supported");
            for (const JinjaValue &item : iterate(v)) {
                const JinjaValue attr = attributeOf(item, *a0);
                const bool pass = testName.empty() ? attr.truthy() : test(testName, attr, testArgs);
                if (pass == (name == "selectattr"))
                    out.push_back(item);
            }
            return JinjaValue::list(std::move(out));
        }
        if (name == "select" || name == "reject") {
            const std::string testName = a0 && a0->isString() ? a0->string() : "";
            if (!testName.empty() && !knownTests().count(testName))
                throw TemplateError("the test '" + testName + "' is not supported");
            Args testArgs;
            for (size_t i = 1; i < args.positional.size(); ++i)
                testArgs.positional.push_back(args.positional[i]);
            JinjaValue::List out;
            for (const JinjaValue &item : iterate(v)) {
                const bool pass = testName.empty() ? item.truthy() : test(testName, item, testArgs);
                if (pass == (name == "select"))
                    out.push_back(item);
            }
            return JinjaValue::list(std::move(out));
        }
        if (name == "map") {
            JinjaValue::List out;
            if (const JinjaValue *attribute = args.get(99, "attribute")) {
                const JinjaValue *dflt = args.get(99, "default");
                for (const JinjaValue &item : iterate(v)) {
                    JinjaValue value = attributeOf(item, *attribute);
                    out.push_back(value.isUndefined() && dflt ? *dflt : value);
                }
                return JinjaValue::list(std::move(out));
            }
            if (!a0 || !a0->isString())
                throw TemplateError("map needs a filter name or attribute=");
            const std::string filterName = a0->string();
            if (!knownFilters().count(filterName) || filterName == "map")
                throw TemplateError("the filter '" + filterName + "' is not supported");
            Args rest;
            for (size_t i = 1; i < args.positional.size(); ++i)
                rest.positional.push_back(args.positional[i]);
            for (const JinjaValue &item : iterate(v))
                out.push_back(filter(filterName, item, rest, e));
            return JinjaValue::list(std::move(out));
        }
        if (name == "items" || name == "dictsort") {
            if (v.isUndefined())
                return JinjaValue::list();
            if (!v.isDict())
                throw TemplateError("a value of type " + v.typeName() + " has no items");
            JinjaValue::List out;
            for (const auto &[k, value] : v.mapping().items)
                out.push_back(JinjaValue::tuple({JinjaValue(k), value}));
            if (name == "dictsort")
                std::stable_sort(out.begin(), out.end(), [](const JinjaValue &a, const JinjaValue &b) {
                    return a.items()[0].string() < b.items()[0].string();
                });
            return JinjaValue::list(std::move(out));
        }
        if (name == "int") {
            if (v.isNumber())
                return JinjaValue(v.integer());
            if (v.isString()) {
                try {
                    size_t used = 0;
                    const std::string t = stripChars(v.string(), nullptr, true, true);
                    const long long n = std::stoll(t, &used);
                    if (used == t.size())
                        return JinjaValue(static_cast<int64_t>(n));
                } catch (const std::exception &) {
                }
            }
            return a0 ? *a0 : JinjaValue(int64_t(0));
        }
        if (name == "float") {
            if (v.isNumber())
                return JinjaValue(v.number());
            if (v.isString()) {
                char *end = nullptr;
                const double f = std::strtod(v.string().c_str(), &end);
                if (end && *end == '\0' && !v.string().empty())
                    return JinjaValue(f);
            }
            return a0 ? *a0 : JinjaValue(0.0);
        }
        if (name == "abs") {
            if (!v.isNumber())
                throw TemplateError("abs needs a number");
            return v.isFloat() ? JinjaValue(std::fabs(v.number())) : JinjaValue(static_cast<int64_t>(std::llabs(v.integer())));
        }
        if (name == "round") {
            if (!v.isNumber())
                throw TemplateError("round needs a number");
            const int64_t precision = a0 && a0->isNumber() ? a0->integer() : 0;
            const double scale = std::pow(10.0, static_cast<double>(precision));
            return JinjaValue(std::round(v.number() * scale) / scale);
        }
        if (name == "replace") {
            const JinjaValue *b = args.get(1, "new");
            if (!a0 || !b)
                throw TemplateError("replace needs two arguments");
            Args m;
            m.positional = {*a0, *b};
            return callMethod(JinjaValue(v.toString()), "replace", m, e);
        }
        if (name == "unique") {
            JinjaValue::List out;
            for (const JinjaValue &item : iterate(v))
                if (std::none_of(out.begin(), out.end(), [&](const JinjaValue &o) { return o.equals(item); }))
                    out.push_back(item);
            return JinjaValue::list(std::move(out));
        }
        if (name == "sort" || name == "min" || name == "max") {
            JinjaValue::List items = iterate(v);
            const JinjaValue *attribute = args.get(99, "attribute");
            const auto key = [&](const JinjaValue &x) { return attribute ? attributeOf(x, *attribute) : x; };
            std::stable_sort(items.begin(), items.end(),
                             [&](const JinjaValue &a, const JinjaValue &b) { return compare("<", key(a), key(b)); });
            if (name == "sort") {
                const JinjaValue *reverse = args.get(0, "reverse");
                if (reverse && reverse->truthy())
                    std::reverse(items.begin(), items.end());
                return JinjaValue::list(std::move(items));
            }
            if (items.empty())
                return JinjaValue();
            return name == "min" ? items.front() : items.back();
        }
        if (name == "sum") {
            JinjaValue total(int64_t(0));
            for (const JinjaValue &item : iterate(v)) {
                if (!item.isNumber())
                    throw TemplateError("sum needs numbers");
                total = total.isFloat() || item.isFloat() ? JinjaValue(total.number() + item.number())
                                                          : JinjaValue(total.integer() + item.integer());
            }
            return total;
        }
        if (name == "indent") {
            const JinjaValue *width = args.get(0, "width");
            const JinjaValue *first = args.get(1, "first");
            const std::string pad(width && width->isNumber() ? static_cast<size_t>(std::max<int64_t>(0, width->integer())) : 4, ' ');
            const std::string s = v.toString();
            std::string out;
            bool lineStart = first && first->truthy();
            for (size_t i = 0; i < s.size(); ++i) {
                if (lineStart && s[i] != '\n')
                    out += pad;
                lineStart = false;
                out += s[i];
                if (s[i] == '\n')
                    lineStart = true;
            }
            return JinjaValue(std::move(out));
        }
        if (name == "wordcount") {
            Args none;
            return JinjaValue(static_cast<int64_t>(callMethod(JinjaValue(v.toString()), "split", none, e).items().size()));
        }
        throw TemplateError("the filter '" + name + "' is not supported");
    }

    static std::string escapeHtml(const std::string &s)
    {
        std::string out;
        for (char c : s) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&#34;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
            }
        }
        return out;
    }

    static JinjaValue attributeOf(const JinjaValue &item, const JinjaValue &path)
    {
        JinjaValue current = item;
        const std::string p = path.toString();
        size_t pos = 0;
        while (true) {
            const size_t dot = p.find('.', pos);
            const std::string part = p.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
            current = getAttribute(current, part);
            if (dot == std::string::npos)
                return current;
            pos = dot + 1;
        }
    }

public:
    JinjaValue eval(const Expr &e)
    {
        spend(1);
        switch (e.kind) {
        case Expr::Literal:
            return e.value;
        case Expr::Name:
            return lookup(e.name);
        case Expr::Attr: {
            const JinjaValue obj = eval(*e.children[0]);
            if (obj.isUndefined())
                throw TemplateError(describe(*e.children[0]) + " is undefined");
            if (obj.isDict() && obj.mapping().isNamespace) {
                const JinjaValue *v = obj.mapping().find(e.name);
                return v ? *v : JinjaValue();
            }
            return getAttribute(obj, e.name);
        }
        case Expr::Item: {
            const JinjaValue obj = eval(*e.children[0]);
            if (obj.isUndefined())
                throw TemplateError(describe(*e.children[0]) + " is undefined");
            return getItem(obj, eval(*e.children[1]));
        }
        case Expr::Slice: {
            const JinjaValue obj = eval(*e.children[0]);
            if (obj.isUndefined())
                throw TemplateError(describe(*e.children[0]) + " is undefined");
            return slice(obj, e);
        }
        case Expr::Call: {
            const Expr &callee = *e.children[0];
            const Args args = evalArgs(e, 1);
            if (callee.kind == Expr::Name) {
                const JinjaValue f = lookup(callee.name);
                if (!f.isFunction())
                    throw TemplateError("'" + callee.name + "' is not a function");
                return callFunction(f.function().name, args);
            }
            const JinjaValue obj = eval(*callee.children[0]);
            if (callee.name == "cycle" && obj.isDict() && obj.mapping().find("index0")) {
                if (args.positional.empty())
                    throw TemplateError("loop.cycle() needs values");
                const int64_t i = obj.mapping().find("index0")->integer();
                return args.positional[static_cast<size_t>(i) % args.positional.size()];
            }
            return callMethod(obj, callee.name, args, callee);
        }
        case Expr::Filter: {
            const JinjaValue v = eval(*e.children[0]);
            return filter(e.name, v, evalArgs(e, 1), e);
        }
        case Expr::Test: {
            const JinjaValue v = eval(*e.children[0]);
            return JinjaValue(test(e.name, v, evalArgs(e, 1)) != e.negated);
        }
        case Expr::Neg:
        case Expr::Pos: {
            const JinjaValue v = eval(*e.children[0]);
            if (!v.isNumber())
                throw TemplateError("unary " + std::string(e.kind == Expr::Neg ? "-" : "+") + " needs a number");
            if (e.kind == Expr::Pos)
                return v;
            return v.isFloat() ? JinjaValue(-v.number()) : JinjaValue(-v.integer());
        }
        case Expr::Not:
            return JinjaValue(!eval(*e.children[0]).truthy());
        case Expr::Binary:
            return binaryOp(e);
        case Expr::Compare: {
            JinjaValue left = eval(*e.children[0]);
            for (size_t i = 0; i < e.compareOps.size(); ++i) {
                JinjaValue right = eval(*e.children[i + 1]);
                if (!compare(e.compareOps[i], left, right))
                    return JinjaValue(false);
                left = std::move(right);
            }
            return JinjaValue(true);
        }
        case Expr::And: {
            JinjaValue a = eval(*e.children[0]);
            return a.truthy() ? eval(*e.children[1]) : a;
        }
        case Expr::Or: {
            JinjaValue a = eval(*e.children[0]);
            return a.truthy() ? a : eval(*e.children[1]);
        }
        case Expr::Cond:
            if (eval(*e.children[1]).truthy())
                return eval(*e.children[0]);
            return e.children.size() > 2 ? eval(*e.children[2]) : JinjaValue();
        case Expr::ListLit: {
            JinjaValue::List items;
            for (const auto &c : e.children)
                items.push_back(eval(*c));
            return e.negated ? JinjaValue::tuple(std::move(items)) : JinjaValue::list(std::move(items));
        }
        case Expr::DictLit: {
            JinjaValue d = JinjaValue::dict();
            for (size_t i = 0; i + 1 < e.children.size(); i += 2) {
                const JinjaValue key = eval(*e.children[i]);
                if (!key.isString())
                    throw TemplateError("mapping keys must be strings");
                d.mapping().set(key.string(), eval(*e.children[i + 1]));
            }
            return d;
        }
        }
        return JinjaValue();
    }

private:
    const JinjaTemplate::Context &m_context;
    std::string &m_out;
    std::vector<std::unordered_map<std::string, JinjaValue>> m_scopes;
    int64_t m_work = 0;
    int m_namespaces = 0;
};

} // namespace

JinjaTemplate::JinjaTemplate(std::unique_ptr<Node> root) : m_root(std::move(root)) {}
JinjaTemplate::~JinjaTemplate() = default;

std::unique_ptr<JinjaTemplate> JinjaTemplate::parse(const std::string &source, std::string &error)
{
    try {
        // As Jinja does by default, one newline at the very end of the template is not output.
        std::string text = source;
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
        }
        TemplateParser parser(splitSource(text));
        return std::unique_ptr<JinjaTemplate>(new JinjaTemplate(parser.parseRoot()));
    } catch (const std::exception &e) {
        error = e.what();
        return nullptr;
    }
}

bool JinjaTemplate::render(const Context &context, std::string &out, std::string &error) const
{
    std::string text;
    try {
        Renderer renderer(context, text);
        const Flow flow = renderer.exec(*m_root);
        if (flow != Flow::Normal)
            throw TemplateError("'break' or 'continue' outside a loop");
    } catch (const std::exception &e) {
        // Template errors, and values the language cannot hold (nested too deeply, a namespace
        // written as JSON).
        error = e.what();
        return false;
    }
    out = std::move(text);
    return true;
}

} // namespace lm
