/*
 * Turns template source into a tree of nodes by recursive descent. Text segments move straight
 * into the tree, while the content of a tag is tokenized and given an expression parser of its
 * own. The statement parser recurses for nested blocks, which all draw on one shared segment
 * index; the expression parser descends from the loosest operator to the tightest. When a block
 * meets the keyword that ends it, that tag's parser is handed back through a member, and the
 * caller must finish with it before parsing another block. Malformed input and unsupported names
 * throw TemplateError, so they are refused before anything is rendered.
 */
#include "lm/JinjaParser.h"

#include "lm/JinjaBuiltins.h"
#include "lm/JinjaLexer.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <set>

namespace lm::jinja {

namespace {

using Node = JinjaTemplate::Node;

// Reads the tokens of one tag. Each grammar level calls the next tighter one for its operands,
// then loops over its own operators, so precedence is the order of the calls: conditional, or,
// and, not, comparison, + and -, ~, * / // %, **, then signs, postfixes and filters. Callers use
// parseExpression or parseTuple and finish with expectEnd, since parsing simply stops at the first
// token that doesn't fit.
class ExprParser {
public:
    explicit ExprParser(std::vector<Token> tokens) : m_t(std::move(tokens)) {}

    ExprPtr parseExpression(bool allowCond = true)
    {
        // The count goes down again only on a normal return. A throw leaves it raised, which does
        // no harm because the error ends the whole parse.
        if (++m_depth > maxDepth)
            throw TemplateError("the expression is nested too deeply");
        ExprPtr e = parseOr();
        // `a if b else c` gives the children a, b, c in that order, and without `else` only the
        // first two. A `for` statement passes false because there the `if` starts the loop's
        // filter.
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
        // Without a comma the expression comes back unwrapped, which is what makes `(a)` plain
        // grouping while `(a, b)` is a tuple.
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

    // Looking past the end yields the last token, the End that tokenize appends, so lookahead
    // needs no bounds check.
    const Token &peek(size_t k = 0) const { return m_t[std::min(m_pos + k, m_t.size() - 1)]; }
    // Stays on the final token once it is reached, so reading past the end keeps returning End
    // instead of leaving the vector.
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
    // Without this check, leftovers such as the `b` in `{{ a b }}` would be ignored silently.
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

    using Level = ExprPtr (ExprParser::*)();

    // `or` and `and`: left-associative, each joining two operands in a node of its own kind.
    ExprPtr parseLogical(const char *word, Expr::Kind kind, Level operand)
    {
        // Loops instead of recursing on the right, so `a or b or c` becomes Or(Or(a, b), c). The
        // finished left side moves into the new node before the next operand is read.
        ExprPtr e = (this->*operand)();
        while (isName(word)) {
            next();
            auto o = make(kind);
            o->children.push_back(std::move(e));
            o->children.push_back((this->*operand)());
            e = std::move(o);
        }
        return e;
    }
    ExprPtr parseOr() { return parseLogical("or", Expr::Or, &ExprParser::parseAnd); }
    ExprPtr parseAnd() { return parseLogical("and", Expr::And, &ExprParser::parseNot); }
    ExprPtr parseNot()
    {
        // `not` binds looser than comparison: `not a == b` negates the whole comparison. The node
        // is made before the recursion, so the node limit in make also bounds a long run of `not`,
        // which the depth counter doesn't see.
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
        // A chain stays in one node: `1 < x < 5` has three operands and two operators, so children
        // always holds one more entry than compareOps. Nesting would compare the result of the
        // first test with 5 instead.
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
            // The node is made only at the first operator, and e moves into it then; an operand
            // without a comparison is returned as it is.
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
    // One level of left-associative binary operators: operands from the next tighter level,
    // joined by any of `ops`.
    ExprPtr parseBinaryLevel(std::initializer_list<const char *> ops, Level operand)
    {
        ExprPtr e = (this->*operand)();
        // The node built so far becomes the left operand of the next one: `10 - 4 - 3` is (10 - 4)
        // - 3.
        while (std::any_of(ops.begin(), ops.end(), [&](const char *op) { return isOp(op); })) {
            const std::string op = next().text;
            e = binary(op, std::move(e), (this->*operand)());
        }
        return e;
    }
    ExprPtr parseMath1() { return parseBinaryLevel({"+", "-"}, &ExprParser::parseConcat); }
    // `~` binds tighter than + and looser than *, so `a ~ b * c` joins a with the product.
    ExprPtr parseConcat() { return parseBinaryLevel({"~"}, &ExprParser::parseMath2); }
    ExprPtr parseMath2() { return parseBinaryLevel({"*", "/", "//", "%"}, &ExprParser::parsePow); }
    // Left-associative like the other levels, unlike Python's power operator: `2 ** 3 ** 2` is
    // grouped as (2 ** 3) ** 2.
    ExprPtr parsePow() { return parseBinaryLevel({"**"}, &ExprParser::parseFiltered); }
    ExprPtr parseFiltered() { return parseUnary(true); }
    ExprPtr parseUnary(bool withFilter)
    {
        // Brackets pass through parseExpression and this method alike, so one pair of them uses
        // two steps of the depth limit; a sign uses one.
        if (++m_depth > maxDepth)
            throw TemplateError("the expression is nested too deeply");
        ExprPtr e;
        if (isOp("-") || isOp("+")) {
            const bool neg = next().text == "-";
            e = make(neg ? Expr::Neg : Expr::Pos);
            // The operand is read without filters, which are applied afterwards to the signed
            // value: `-1|abs` filters -1, not 1. Postfixes belong to the operand, so `-x.y`
            // negates the attribute.
            e->children.push_back(parseUnary(false));
        } else {
            e = parsePostfix(parsePrimary());
        }
        if (withFilter)
            e = parseFilters(std::move(e));
        --m_depth;
        return e;
    }
    // Items separated by commas up to `close` (a trailing comma allowed), each read by `readItem`.
    template <typename ReadItem>
    void parseCommaList(const char *close, ReadItem readItem)
    {
        // Testing for the closing mark before each item allows an empty list and a trailing comma.
        // Anything else after an item ends the loop and fails in expectOp.
        while (!isOp(close)) {
            readItem();
            if (!isOp(","))
                break;
            next();
        }
        expectOp(close);
    }
    // Appends positional arguments to the node's children, so the caller must already have put the
    // callee or the subject there as the first child. Keyword arguments are kept apart, in source
    // order.
    void parseArguments(Expr &call)
    {
        expectOp("(");
        parseCommaList(")", [&] {
            // A name counts as a keyword only if a single `=` follows. The lexer makes `==` its
            // own token, so `f(a == b)` passes a comparison.
            if (peek().kind == Token::Name && isOp("=", 1)) {
                std::string key = next().text;
                next();
                call.kwargs.emplace_back(std::move(key), parseExpression());
            } else {
                if (!call.kwargs.empty())
                    throw TemplateError("a positional argument follows a keyword argument");
                call.children.push_back(parseExpression());
            }
        });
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
            // Starts as a literal and turns into a variable reference only if the word is none of
            // the constants, in either Python or Jinja spelling.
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
                parseCommaList("]", [&] { e->children.push_back(parseExpression()); });
                return e;
            }
            if (t.text == "{") {
                auto e = make(Expr::DictLit);
                // Keys and values alternate in children: `{'a': 1, 'b': 2}` gives four, with each
                // key at an even index.
                parseCommaList("}", [&] {
                    e->children.push_back(parseExpression());
                    expectOp(":");
                    e->children.push_back(parseExpression());
                });
                return e;
            }
            // An operator that can't begin an expression ends in the same error as any other
            // unexpected token.
            [[fallthrough]];
        default:
            throw TemplateError("unexpected " + describe(t));
        }
    }
    ExprPtr parsePostfix(ExprPtr e)
    {
        // Each turn wraps what has been read so far, so `a.b[0]` becomes an Item around an Attr
        // around the name a.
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
                    // A number after the dot is a subscript: `x.0` builds the same node as `x[0]`.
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
                // Reads up to three parts, each of which may be missing. In `x[1::2]` the first is
                // 1, the second stays null because a colon follows at once, and the third is 2. A
                // third colon isn't taken, so expectOp rejects it.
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
                        // hasSlice must be set before the part is moved away. A missing part still
                        // gets a placeholder literal, so a Slice always has four children and the
                        // flags alone tell which bounds were written.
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
                // A bare name is looked up among the functions and an attribute among the methods,
                // so a variable can't be called, nor can the result of another call.
                if (e->kind == Expr::Name) {
                    if (!findBuiltin(JinjaBuiltin::Kind::Function, e->name))
                        throw TemplateError("the function '" + e->name + "' is not supported");
                } else if (e->kind == Expr::Attr) {
                    if (!findBuiltin(JinjaBuiltin::Kind::Method, e->name))
                        throw TemplateError("the method '" + e->name + "' is not supported");
                } else {
                    throw TemplateError("only named functions and methods can be called");
                }
                auto c = make(Expr::Call);
                // The callee goes in as the first child, ahead of the arguments that
                // parseArguments appends.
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
                if (!findBuiltin(JinjaBuiltin::Kind::Filter, f->name))
                    throw TemplateError("the filter '" + f->name + "' is not supported");
                // The filtered value becomes the first child before the arguments are read. In
                // `x|a|b` the filter a ends up inside b, so it is applied first.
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
                } else if (peek().kind == Token::Op && findBuiltin(JinjaBuiltin::Kind::Test, peek().text)) {
                    t->name = next().text;
                } else {
                    throw TemplateError("expected a test name after 'is'");
                }
                // These three words pass without being looked up in the table.
                if (t->name == "none" || t->name == "true" || t->name == "false") {
                    // keywords used as test names
                } else if (!findBuiltin(JinjaBuiltin::Kind::Test, t->name)) {
                    throw TemplateError("the test '" + t->name + "' is not supported");
                }
                t->children.push_back(std::move(e));
                if (isOp("(")) {
                    // A word that continues the surrounding expression isn't taken as an argument:
                    // in `x is defined and y` the `and` is left for parseAnd. The argument is read
                    // without filters or binary operators, so in `n is divisibleby 3 + 1` the
                    // addition applies to the test's result.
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
    // Counts nested calls of parseExpression and parseUnary that are still open, which keeps the
    // parser's own recursion within the stack.
    int m_depth = 0;
    // Only ever grows, and it starts at zero for each tag because each tag has its own parser. It
    // catches long chains that are read in a loop and so never raise m_depth.
    int m_nodes = 0;
};

// Builds the statement tree by consuming the segments once, front to back. A nested block
// continues at the shared index where its opening tag left off, and the enclosing block resumes
// after the closing tag. Text is moved out of the segments, so an instance can parse only once.
class TemplateParser {
public:
    explicit TemplateParser(std::vector<Segment> segments) : m_s(std::move(segments)) {}

    std::unique_ptr<Node> parseRoot()
    {
        std::string stoppedAt;
        // With no stop words the body runs to the last segment, a stray `endif` is an error, and
        // stoppedAt stays empty.
        auto body = parseBody({}, stoppedAt, 0);
        return body;
    }

private:
    // Parses until one of `stops` (a statement keyword); the keyword's parser is left positioned
    // after the keyword.
    std::unique_ptr<Node> parseBody(const std::set<std::string> &stops, std::string &stoppedAt, int depth)
    {
        // Bounds the recursion through nested blocks. The branches of one `if` are siblings at the
        // same depth, so a long `elif` chain doesn't count as nesting.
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
                // An output tag may hold a bare list, so `{{ a, b }}` is read as a tuple.
                n->expr = p.parseTuple();
                p.expectEnd();
                body->children.push_back(std::move(n));
                continue;
            }
            if (p.peek().kind != Token::Name)
                throw TemplateError("a statement tag without a statement");
            const std::string keyword = p.next().text;
            // Must come before the dispatch below, which treats closing words as errors. An `else`
            // is thus accepted only directly inside a block that asked for it.
            if (stops.count(keyword)) {
                stoppedAt = keyword;
                // The rest of the closing tag is still unread, such as the condition of an `elif`,
                // so its parser outlives this call. Any later block overwrites it.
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
        // Reached only when the segments run out. The set is sorted, so its last entry is the
        // closing word: "endif" among elif, else and endif, and "endfor" among else and endfor.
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
            // The opening tag's parser p is finished by now; from here on the tags that end a body
            // are read through m_current.
            auto body = parseBody({"elif", "else", "endif"}, stop, depth + 1);
            n->branches.emplace_back(std::move(cond), std::move(body));
            if (stop == "elif") {
                // The next condition has to be read completely before the loop calls parseBody
                // again, which replaces m_current.
                cond = m_current->parseTuple();
                m_current->expectEnd();
                continue;
            }
            m_current->expectEnd();
            if (stop == "else") {
                // Only `endif` can end this body, so an `elif` or a second `else` after it is
                // refused as lacking its opening statement.
                n->elseBody = parseBody({"endif"}, stop, depth + 1);
                m_current->expectEnd();
            }
            return n;
        }
    }

    // The names after the first that a `for` or `set` binds (`a, b, c`).
    static void parseMoreTargets(ExprParser &p, Node &n)
    {
        while (p.isOp(",")) {
            p.next();
            n.targets.push_back(p.expectName());
        }
    }

    std::unique_ptr<Node> parseFor(ExprParser &p, int depth)
    {
        auto n = std::make_unique<Node>();
        n->kind = Node::For;
        n->targets.push_back(p.expectName());
        parseMoreTargets(p, *n);
        if (!p.isName("in"))
            throw TemplateError("expected 'in' in a for statement");
        p.next();
        // Conditionals are switched off so that in `for x in items if x.ok` the `if` remains for
        // the check below instead of becoming part of the iterated expression.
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
        // An `else` first ends the loop body and then opens a second body, which only `endfor` can
        // close.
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
        // `set ns.count = 1` assigns to an attribute and takes exactly one target; without a dot,
        // several names may be listed, as in `set a, b = 1, 2`.
        if (p.isOp(".")) {
            p.next();
            n->attribute = p.expectName();
        } else {
            parseMoreTargets(p, *n);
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
    // The parser of the tag that ended the latest block, placed just after its keyword. It is
    // empty until a block has ended, so it may be used only after parseBody was called with stop
    // words and returned.
    std::optional<ExprParser> m_current;
};

} // namespace

std::unique_ptr<JinjaTemplate::Node> parseTemplate(const std::string &source)
{
    // The whole source is split first, so an unclosed tag anywhere is reported before any
    // expression error.
    TemplateParser parser(splitSource(source));
    return parser.parseRoot();
}

} // namespace lm::jinja
