/*
 * Walks a parsed template tree and appends its text to a caller-owned string. Statements go
 * through exec, which hands a Flow back up so that break and continue reach the enclosing loop,
 * and expressions go through eval, which recurses to a JinjaValue. Both share a stack of scopes:
 * loops push and pop them, bind writes to the innermost, and lookup reads from the innermost
 * outwards. Work units and output length are counted along the way, and passing either limit ends
 * the render with a TemplateError. Filters, tests, functions and methods are found by name in the
 * built-ins' table and are given this renderer to call back into.
 */
#include "lm/JinjaRenderer.h"

#include "lm/JinjaBuiltins.h"
#include "lm/Utf8.h"

#include <algorithm>
#include <cmath>

namespace lm::jinja {

// The outermost scope has to exist before anything runs, because bind writes to m_scopes.back().
// Context variables go there, so a loop variable of the same name hides them until its scope is
// popped.
JinjaRenderer::JinjaRenderer(const JinjaTemplate::Context &context, std::string &out) : m_context(context), m_out(out)
{
    m_scopes.emplace_back();
    for (const auto &[name, value] : context.variables)
        m_scopes.back()[name] = value;
}

Flow JinjaRenderer::exec(const Node &n)
{
    switch (n.kind) {
    case Node::Body:
        // The first child that does not return Normal ends the body, and its Flow is passed on
        // unchanged. A break nested in several ifs thus climbs through each body until execFor
        // takes it.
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
        // Conditions are evaluated in order and only until one is truthy, so later ones cost
        // nothing and cannot throw. No scope is pushed here: a name set inside an if stays visible
        // after it.
        for (const auto &[cond, body] : n.branches)
            if (eval(*cond).truthy())
                return exec(*body);
        return n.elseBody ? exec(*n.elseBody) : Flow::Normal;
    case Node::For:
        return execFor(n);
    case Node::Set: {
        // The value is computed before the target is looked up or bound, so an expression that
        // reads the name being set still sees its old value.
        JinjaValue value = eval(*n.expr);
        if (!n.attribute.empty()) {
            // Attribute assignment is accepted only for dicts flagged as namespaces; an ordinary
            // dict or an unknown name is refused.
            JinjaValue target = lookup(n.targets[0]);
            if (!target.isDict() || !target.mapping().isNamespace)
                throw TemplateError("cannot set an attribute of '" + n.targets[0] + "', which is not a namespace");
            target.mapping().set(n.attribute, std::move(value));
        } else {
            // This writes to the innermost scope. Inside a for body that is the scope of the
            // current iteration, so the name is gone when the next one starts.
            bind(n, std::move(value));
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

// Adds to a running total that is not reset between statements, so nested loops add up against one
// budget. Reaching maxWork exactly is still allowed; one unit more throws.
void JinjaRenderer::spend(int64_t units)
{
    m_work += units;
    if (m_work > maxWork)
        throw TemplateError("the template takes too long to render");
}

void JinjaRenderer::write(const std::string &s)
{
    // The check comes before the append, so a piece that would cross the limit is not added in
    // part. Text written earlier stays in the output when this throws.
    if (m_out.size() + s.size() > maxOutput)
        throw TemplateError("the rendered text is too long");
    m_out += s;
}

JinjaValue JinjaRenderer::lookup(const std::string &name) const
{
    // Searching from the back lets inner scopes hide outer ones. Built-in functions are tried only
    // after all scopes, so a variable can hide a function of the same name.
    for (auto it = m_scopes.rbegin(); it != m_scopes.rend(); ++it) {
        const auto found = it->find(name);
        if (found != it->end())
            return found->second;
    }
    if (findBuiltin(JinjaBuiltin::Kind::Function, name))
        return JinjaValue(JinjaValue::Function{name});
    return JinjaValue();
}

// Turns a value into the sequence that loops, unpacking and string slices work on. A dict gives
// its keys, a string its characters, and an undefined value an empty list, so looping over a
// missing variable runs zero times instead of failing. Numbers and other types throw.
JinjaValue::List JinjaRenderer::iterate(const JinjaValue &v) const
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
            // A length of 0 would leave i where it is and the loop would never end, so such a byte
            // is taken as a piece of its own.
            if (n == 0)
                n = 1;
            chars.emplace_back(s.substr(i, n));
            i += n;
        }
        return chars;
    }
    throw TemplateError("a value of type " + v.typeName() + " cannot be iterated");
}

Flow JinjaRenderer::execFor(const Node &n)
{
    // The sequence is evaluated once, before any iteration, and its whole length is charged up
    // front, including items that the condition drops later.
    JinjaValue::List all = iterate(eval(*n.expr));
    spend(static_cast<int64_t>(all.size()));
    JinjaValue::List items;
    // The condition is applied to all items before the body runs for the first, so the loop
    // counters cover only the kept ones. With 1, 2, 3, 4 and a condition that keeps even numbers,
    // length is 2 and the item 4 has index 2. While the condition runs, the name loop still means
    // that of an enclosing loop, if there is one.
    if (n.condition) {
        for (JinjaValue &item : all) {
            // A temporary scope keeps the loop variables out of the surrounding one. The item is
            // copied into it, not moved, because it may still be needed for the kept list.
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
    // The else body runs when the sequence was empty and also when the condition dropped every
    // item. Its Flow is returned as is, so a break in it acts on the loop outside this one.
    if (items.empty())
        return n.elseBody ? exec(*n.elseBody) : Flow::Normal;
    const int64_t length = static_cast<int64_t>(items.size());
    for (int64_t i = 0; i < length; ++i) {
        // Each iteration gets a fresh scope, popped before the Flow is examined so that the stack
        // is balanced on a break too.
        m_scopes.emplace_back();
        bind(n, items[i]);
        JinjaValue loop = JinjaValue::dict();
        auto &d = loop.mapping();
        // For three items the first iteration gets index 1, index0 0, revindex 3 and revindex0 2;
        // the last gets 3, 2, 1 and 0. The cycle call in eval relies on index0 being present.
        d.set("index", JinjaValue(i + 1));
        d.set("index0", JinjaValue(i));
        d.set("revindex", JinjaValue(length - i));
        d.set("revindex0", JinjaValue(length - i - 1));
        d.set("first", JinjaValue(i == 0));
        d.set("last", JinjaValue(i == length - 1));
        d.set("length", JinjaValue(length));
        d.set("previtem", i > 0 ? items[i - 1] : JinjaValue());
        d.set("nextitem", i + 1 < length ? items[i + 1] : JinjaValue());
        // Stored after bind, so this entry wins over a loop variable that is itself named loop.
        m_scopes.back()["loop"] = loop;
        const Flow f = exec(*n.body);
        m_scopes.pop_back();
        // Continue needs no case here: it has already cut the body short, and the for statement
        // simply moves on. Returning Normal afterwards keeps a break from also ending an outer
        // loop.
        if (f == Flow::Break)
            break;
    }
    return Flow::Normal;
}

// Shared by set statements and loops. A single target takes the value whole, even if it is a list;
// several targets unpack it.
void JinjaRenderer::bind(const Node &n, JinjaValue item)
{
    if (n.targets.size() == 1) {
        m_scopes.back()[n.targets[0]] = std::move(item);
        return;
    }
    // Unpacking follows iterate, so the string "ab" fills two names with "a" and "b", and a dict
    // gives its keys, not its values. The counts must match exactly, and they are compared before
    // the first assignment so that no name is bound on failure.
    const JinjaValue::List parts = iterate(item);
    if (parts.size() != n.targets.size())
        throw TemplateError("cannot unpack " + std::to_string(parts.size()) + " values into " +
                            std::to_string(n.targets.size()) + " names");
    for (size_t k = 0; k < parts.size(); ++k)
        m_scopes.back()[n.targets[k]] = parts[k];
}

std::string JinjaRenderer::describe(const Expr &e)
{
    if (e.kind == Expr::Name)
        return "'" + e.name + "'";
    if (e.kind == Expr::Attr)
        return describe(*e.children[0]) + "." + e.name;
    return "the value";
}

JinjaValue JinjaRenderer::getAttribute(const JinjaValue &obj, const std::string &name)
{
    if (obj.isDict()) {
        if (const JinjaValue *v = obj.mapping().find(name))
            return *v;
        return JinjaValue();
    }
    return JinjaValue();
}

// A lookup that finds nothing gives a default value instead of an error: a missing key, a key of
// the wrong type, or an index out of range. The error, if any, comes from whoever uses the result.
JinjaValue JinjaRenderer::getItem(const JinjaValue &obj, const JinjaValue &key)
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
        // The index is checked against the size after normIndex, since the list may be shorter
        // than the index asks for.
        const int64_t i = normIndex(key.integer(), size);
        return i >= 0 && i < size ? obj.items()[i] : JinjaValue();
    }
    if (obj.isString() && key.isNumber() && !key.isFloat()) {
        JinjaValue::List chars;
        const std::string &s = obj.string();
        // Strings are indexed by character, not by byte, so the text is split first: in "é!" index
        // 1 is "!", although "é" takes two bytes. The cost grows with the length of the string,
        // not with the index.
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

JinjaValue JinjaRenderer::slice(const JinjaValue &obj, const Expr &e)
{
    JinjaValue bounds[3];
    for (int k = 0; k < 3; ++k)
        if (e.hasSlice[k]) {
            // Child 0 is the sliced object, so start, stop and step are children 1 to 3. An
            // omitted bound is not evaluated, and one that evaluates to none counts as omitted.
            bounds[k] = eval(*e.children[k + 1]);
            if (!bounds[k].isNone() && (!bounds[k].isNumber() || bounds[k].isFloat()))
                throw TemplateError("slice bounds must be integers");
        }
    const int64_t step = e.hasSlice[2] && !bounds[2].isNone() ? bounds[2].integer() : 1;
    // A zero step would keep the copying loop below at the same index for ever.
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
    // Negative bounds count from the end, then are clamped so that the loop stays within elems.
    // Going forward, the range is 0 to size: with five elements, a start of -2 becomes 3 and
    // yields elements 3 and 4. Going backward it is -1 to size - 1, where -1 means just before the
    // first element.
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
    // With a step of -1, no other bounds and three elements, start is 2 and stop is -1, which
    // visits 2, 1, 0. The default -1 must not pass through clampIndex's negative handling, which
    // would turn it into 2 and give an empty result.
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

void JinjaRenderer::requireNumbers(const JinjaValue &a, const JinjaValue &b, const std::string &op)
{
    if (!a.isNumber() || !b.isNumber())
        throw TemplateError("unsupported operand types for " + op + ": " + a.typeName() + " and " + b.typeName());
}

void JinjaRenderer::requireDefined(const JinjaValue &v, const Expr &e)
{
    if (v.isUndefined())
        throw TemplateError(describe(e) + " is undefined");
}

JinjaValue JinjaRenderer::binaryOp(const Expr &e)
{
    const JinjaValue a = eval(*e.children[0]);
    const JinjaValue b = eval(*e.children[1]);
    const std::string &op = e.name;
    // Handled before the checks for undefined operands, so ~ joins whatever toString gives, while
    // the other operators refuse an undefined side. Both operands have already been evaluated.
    if (op == "~") {
        std::string joined = a.toString() + b.toString();
        // Long joins cost extra, one unit per 16 bytes: a result of 160 bytes adds 10, one under
        // 16 adds nothing. This keeps repeated doubling of a string within the work budget.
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
    // With a string on the left, % means formatting. This must precede requireNumbers, which would
    // reject the string.
    if (op == "%" && a.isString())
        return JinjaValue(a.percentFormat(b));
    if (op == "*" && ((a.isString() && b.isInt()) || (a.isInt() && b.isString()))) {
        const std::string &s = a.isString() ? a.string() : b.string();
        const int64_t n = a.isString() ? b.integer() : a.integer();
        // The size is checked before the string is built. A count of zero or less skips the loop
        // and gives an empty string.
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
        // Division uses number() even for two integers, so 7 / 2 is 3.5; // is the operator that
        // keeps integers.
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
        // C++ division rounds toward zero, while the template's rounds down, so the quotient is
        // lowered by one when there is a remainder and the signs differ. For -7 and 2, q goes from
        // -3 to -4 and the remainder is -7 + 8 = 1, which has the sign of the divisor.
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
        // Floats and negative exponents end up here, so 2 ** -1 gives 0.5 although both operands
        // are integers.
        return JinjaValue(std::pow(a.number(), b.number()));
    }
    throw TemplateError("unknown operator " + op);
}

// Membership means a substring for strings, an equal element for lists and a key for dicts. A
// non-string is an error against a string but merely absent from a dict. An undefined container
// holds nothing, so "in" is false and "notin" true.
bool JinjaRenderer::contains(const JinjaValue &container, const JinjaValue &item)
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

// Equality and membership accept operands of differing types, so they are settled first. Ordering
// needs two numbers or two strings and throws otherwise. The operands are swapped for contains,
// which takes the container first.
bool JinjaRenderer::compare(const std::string &op, const JinjaValue &a, const JinjaValue &b)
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

// skip leaves out leading children that are not arguments: child 0 is the callee of a call or the
// input of a filter or test. Positional arguments are evaluated before named ones.
JinjaArgs JinjaRenderer::evalArgs(const Expr &e, size_t skip)
{
    JinjaArgs args;
    for (size_t i = skip; i < e.children.size(); ++i)
        args.positional.push_back(eval(*e.children[i]));
    for (const auto &[k, v] : e.kwargs)
        args.named.emplace_back(k, eval(*v));
    return args;
}

// The method is found by name alone, whatever the type of obj; the receiver is passed on for the
// built-in to deal with.
JinjaValue JinjaRenderer::callMethod(const JinjaValue &obj, const std::string &name, const JinjaArgs &args, const Expr &e)
{
    const JinjaBuiltin *method = findBuiltin(JinjaBuiltin::Kind::Method, name);
    if (!method)
        throw TemplateError("a value of type " + obj.typeName() + " has no method '" + name + "'");
    return method->call(*this, name, obj, args, e);
}

JinjaValue JinjaRenderer::callFunction(const std::string &name, const JinjaArgs &args)
{
    const JinjaBuiltin *function = findBuiltin(JinjaBuiltin::Kind::Function, name);
    if (!function)
        throw TemplateError("the function '" + name + "' is not supported");
    // Built-ins of all kinds share one call signature. A plain function has no receiver, so a
    // default value and an empty expression fill those places.
    static const Expr none{};
    return function->call(*this, name, JinjaValue(), args, none);
}

bool JinjaRenderer::test(const std::string &name, const JinjaValue &v, const JinjaArgs &args)
{
    const JinjaBuiltin *test = findBuiltin(JinjaBuiltin::Kind::Test, name);
    if (!test)
        throw TemplateError("the test '" + name + "' is not supported");
    static const Expr none{};
    return test->call(*this, name, v, args, none).truthy();
}

JinjaValue JinjaRenderer::filter(const std::string &name, const JinjaValue &v, const JinjaArgs &args, const Expr &e)
{
    const JinjaBuiltin *filter = findBuiltin(JinjaBuiltin::Kind::Filter, name);
    if (!filter)
        throw TemplateError("the filter '" + name + "' is not supported");
    return filter->call(*this, name, v, args, e);
}

JinjaValue JinjaRenderer::eval(const Expr &e)
{
    // Each evaluated node costs one unit, so an expression inside a loop is charged again on every
    // iteration.
    spend(1);
    switch (e.kind) {
    case Expr::Literal:
        return e.value;
    case Expr::Name:
        return lookup(e.name);
    case Expr::Attr: {
        const JinjaValue obj = eval(*e.children[0]);
        // Reading a missing attribute is allowed, but reading anything from an undefined value is
        // not. The message names the part that was undefined, not the attribute that was asked
        // for.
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
        const JinjaArgs args = evalArgs(e, 1);
        if (callee.kind == Expr::Name) {
            // The callee goes through lookup, so a variable that hides a built-in function makes
            // the call fail as not a function.
            const JinjaValue f = lookup(callee.name);
            if (!f.isFunction())
                throw TemplateError("'" + callee.name + "' is not a function");
            return callFunction(f.function().name, args);
        }
        // For a method call only the receiver is evaluated, not the callee as an attribute, which
        // would look the method name up as a key. The arguments were evaluated before the
        // receiver.
        const JinjaValue obj = eval(*callee.children[0]);
        // A dict with an index0 entry is taken for a loop variable. With two values, index0 0, 1,
        // 2 picks the first, the second, then the first again. The empty check also prevents a
        // modulo by zero.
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
        // A chain such as 1 < x < 5 compares neighbours and stops at the first false pair. The
        // right operand is moved to the left for the next step, so x is evaluated only once.
        for (size_t i = 0; i < e.compareOps.size(); ++i) {
            JinjaValue right = eval(*e.children[i + 1]);
            if (!compare(e.compareOps[i], left, right))
                return JinjaValue(false);
            left = std::move(right);
        }
        return JinjaValue(true);
    }
    // And and Or give back one of their operands, not a boolean, and evaluate the second only if
    // needed: 0 or 5 gives 5, and 0 and 5 gives 0.
    case Expr::And: {
        JinjaValue a = eval(*e.children[0]);
        return a.truthy() ? eval(*e.children[1]) : a;
    }
    case Expr::Or: {
        JinjaValue a = eval(*e.children[0]);
        return a.truthy() ? a : eval(*e.children[1]);
    }
    case Expr::Cond:
        // The condition is child 1 and is evaluated first, so only the chosen side runs. Child 2,
        // the else value, may be absent.
        if (eval(*e.children[1]).truthy())
            return eval(*e.children[0]);
        return e.children.size() > 2 ? eval(*e.children[2]) : JinjaValue();
    case Expr::ListLit: {
        JinjaValue::List items;
        for (const auto &c : e.children)
            items.push_back(eval(*c));
        // In a list literal, negated marks a tuple.
        return e.negated ? JinjaValue::tuple(std::move(items)) : JinjaValue::list(std::move(items));
    }
    case Expr::DictLit: {
        JinjaValue d = JinjaValue::dict();
        // Children alternate between key and value, so the pair at i and i + 1 forms one entry.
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

} // namespace lm::jinja
