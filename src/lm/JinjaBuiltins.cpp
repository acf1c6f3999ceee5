#include "lm/JinjaBuiltins.h"

#include "lm/JinjaRenderer.h"
#include "lm/UnicodeText.h"
#include "lm/Utf8.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>

namespace lm::jinja {

namespace {

// Python's strip(chars): without `chars`, Python's blanks.
std::string stripChars(const std::string &s, const JinjaValue *chars, bool left, bool right)
{
    const bool blanks = !chars || chars->isNone();
    return std::string(utf8::stripEnds(s, left, right, [&](std::string_view character, uint32_t c) {
        if (blanks)
            return c != 0 && unicode::isPythonSpace(c);
        return chars->isString() && chars->string().find(character) != std::string::npos;
    }));
}

std::string escapeHtml(const std::string &s)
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

JinjaValue attributeOf(const JinjaValue &item, const JinjaValue &path)
{
    JinjaValue current = item;
    const std::string p = path.toString();
    size_t pos = 0;
    while (true) {
        const size_t dot = p.find('.', pos);
        const std::string part = p.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
        current = JinjaRenderer::getAttribute(current, part);
        if (dot == std::string::npos)
            return current;
        pos = dot + 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Filters, tests and functions

JinjaValue filterLength(JinjaRenderer &, const std::string &, const JinjaValue &v, const JinjaArgs &, const Expr &)
{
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

JinjaValue filterTrim(JinjaRenderer &, const std::string &name, const JinjaValue &v, const JinjaArgs &args, const Expr &)
{
    const JinjaValue *chars = args.get(0, "chars");
    return JinjaValue(stripChars(v.toString(), chars, name != "rstrip", name != "lstrip"));
}

JinjaValue filterUpper(JinjaRenderer &, const std::string &, const JinjaValue &v, const JinjaArgs &, const Expr &)
{
    return JinjaValue(unicode::upper(v.toString()));
}

JinjaValue filterLower(JinjaRenderer &, const std::string &, const JinjaValue &v, const JinjaArgs &, const Expr &)
{
    return JinjaValue(unicode::lower(v.toString()));
}

JinjaValue filterTitle(JinjaRenderer &, const std::string &, const JinjaValue &v, const JinjaArgs &, const Expr &)
{
    return JinjaValue(unicode::jinjaTitle(v.toString()));
}

JinjaValue filterCapitalize(JinjaRenderer &, const std::string &, const JinjaValue &v, const JinjaArgs &, const Expr &)
{
    return JinjaValue(unicode::capitalize(v.toString()));
}

JinjaValue filterString(JinjaRenderer &, const std::string &, const JinjaValue &v, const JinjaArgs &, const Expr &)
{
    return JinjaValue(v.toString());
}

JinjaValue filterSafe(JinjaRenderer &, const std::string &name, const JinjaValue &v, const JinjaArgs &, const Expr &)
{
    return name == "safe" ? v : JinjaValue(escapeHtml(v.toString()));
}

JinjaValue filterFirst(JinjaRenderer &r, const std::string &name, const JinjaValue &v, const JinjaArgs &, const Expr &)
{
    const JinjaValue::List items = r.iterate(v);
    if (items.empty())
        return JinjaValue();
    return name == "first" ? items.front() : items.back();
}

JinjaValue filterList(JinjaRenderer &r, const std::string &, const JinjaValue &v, const JinjaArgs &, const Expr &)
{
    return JinjaValue::list(r.iterate(v));
}

JinjaValue filterReverse(JinjaRenderer &r, const std::string &, const JinjaValue &v, const JinjaArgs &, const Expr &)
{
    if (v.isString()) {
        JinjaValue::List chars = r.iterate(v);
        std::string out;
        for (auto it = chars.rbegin(); it != chars.rend(); ++it)
            out += it->string();
        return JinjaValue(std::move(out));
    }
    JinjaValue::List items = r.iterate(v);
    std::reverse(items.begin(), items.end());
    return JinjaValue::list(std::move(items));
}

JinjaValue filterJoin(JinjaRenderer &r, const std::string &, const JinjaValue &v, const JinjaArgs &args, const Expr &)
{
    const JinjaValue *sep = args.get(0, "d");
    const JinjaValue *attribute = args.get(1, "attribute");
    std::string out;
    bool first = true;
    for (const JinjaValue &item : r.iterate(v)) {
        if (!first && sep)
            out += sep->toString();
        first = false;
        out += (attribute ? attributeOf(item, *attribute) : item).toString();
    }
    return JinjaValue(std::move(out));
}

JinjaValue filterDefault(JinjaRenderer &, const std::string &, const JinjaValue &v, const JinjaArgs &args, const Expr &)
{
    const JinjaValue *fallback = args.get(0, "default_value");
    const JinjaValue *boolean = args.get(1, "boolean");
    const bool useFallback = v.isUndefined() || (boolean && boolean->truthy() && !v.truthy());
    return useFallback ? (fallback ? *fallback : JinjaValue(std::string())) : v;
}

JinjaValue filterTojson(JinjaRenderer &, const std::string &, const JinjaValue &v, const JinjaArgs &args, const Expr &)
{
    const JinjaValue *indent = args.get(0, "indent");
    return JinjaValue(v.toJson(indent && indent->isNumber() ? static_cast<int>(indent->integer()) : -1));
}

JinjaValue filterSelectattr(JinjaRenderer &r, const std::string &name, const JinjaValue &v, const JinjaArgs &args, const Expr &)
{
    const JinjaValue *a0 = args.get(0, "");
    if (!a0)
        throw TemplateError(name + " needs an attribute name");
    JinjaValue::List out;
    JinjaArgs testArgs;
    for (size_t i = 2; i < args.positional.size(); ++i)
        testArgs.positional.push_back(args.positional[i]);
    const std::string testName =
        args.positional.size() >= 2 && args.positional[1].isString() ? args.positional[1].string() : "";
    if (!testName.empty() && !findBuiltin(JinjaBuiltin::Kind::Test, testName))
        throw TemplateError("the test '" + testName + "' is not supported");
    for (const JinjaValue &item : r.iterate(v)) {
        const JinjaValue attr = attributeOf(item, *a0);
        const bool pass = testName.empty() ? attr.truthy() : r.test(testName, attr, testArgs);
        if (pass == (name == "selectattr"))
            out.push_back(item);
    }
    return JinjaValue::list(std::move(out));
}

JinjaValue filterSelect(JinjaRenderer &r, const std::string &name, const JinjaValue &v, const JinjaArgs &args, const Expr &)
{
    const JinjaValue *a0 = args.get(0, "");
    const std::string testName = a0 && a0->isString() ? a0->string() : "";
    if (!testName.empty() && !findBuiltin(JinjaBuiltin::Kind::Test, testName))
        throw TemplateError("the test '" + testName + "' is not supported");
    JinjaArgs testArgs;
    for (size_t i = 1; i < args.positional.size(); ++i)
        testArgs.positional.push_back(args.positional[i]);
    JinjaValue::List out;
    for (const JinjaValue &item : r.iterate(v)) {
        const bool pass = testName.empty() ? item.truthy() : r.test(testName, item, testArgs);
        if (pass == (name == "select"))
            out.push_back(item);
    }
    return JinjaValue::list(std::move(out));
}

JinjaValue filterMap(JinjaRenderer &r, const std::string &, const JinjaValue &v, const JinjaArgs &args, const Expr &e)
{
    const JinjaValue *a0 = args.get(0, "");
    JinjaValue::List out;
    if (const JinjaValue *attribute = args.get(99, "attribute")) {
        const JinjaValue *dflt = args.get(99, "default");
        for (const JinjaValue &item : r.iterate(v)) {
            JinjaValue value = attributeOf(item, *attribute);
            out.push_back(value.isUndefined() && dflt ? *dflt : value);
        }
        return JinjaValue::list(std::move(out));
    }
    if (!a0 || !a0->isString())
        throw TemplateError("map needs a filter name or attribute=");
    const std::string filterName = a0->string();
    if (!findBuiltin(JinjaBuiltin::Kind::Filter, filterName) || filterName == "map")
        throw TemplateError("the filter '" + filterName + "' is not supported");
    JinjaArgs rest;
    for (size_t i = 1; i < args.positional.size(); ++i)
        rest.positional.push_back(args.positional[i]);
    for (const JinjaValue &item : r.iterate(v))
        out.push_back(r.filter(filterName, item, rest, e));
    return JinjaValue::list(std::move(out));
}

JinjaValue filterItems(JinjaRenderer &, const std::string &name, const JinjaValue &v, const JinjaArgs &, const Expr &)
{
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

JinjaValue filterInt(JinjaRenderer &, const std::string &, const JinjaValue &v, const JinjaArgs &args, const Expr &)
{
    const JinjaValue *a0 = args.get(0, "");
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

JinjaValue filterFloat(JinjaRenderer &, const std::string &, const JinjaValue &v, const JinjaArgs &args, const Expr &)
{
    const JinjaValue *a0 = args.get(0, "");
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

JinjaValue filterAbs(JinjaRenderer &, const std::string &, const JinjaValue &v, const JinjaArgs &, const Expr &)
{
    if (!v.isNumber())
        throw TemplateError("abs needs a number");
    return v.isFloat() ? JinjaValue(std::fabs(v.number())) : JinjaValue(static_cast<int64_t>(std::llabs(v.integer())));
}

JinjaValue filterRound(JinjaRenderer &, const std::string &, const JinjaValue &v, const JinjaArgs &args, const Expr &)
{
    const JinjaValue *a0 = args.get(0, "");
    if (!v.isNumber())
        throw TemplateError("round needs a number");
    const int64_t precision = a0 && a0->isNumber() ? a0->integer() : 0;
    const double scale = std::pow(10.0, static_cast<double>(precision));
    return JinjaValue(std::round(v.number() * scale) / scale);
}

JinjaValue filterReplace(JinjaRenderer &r, const std::string &, const JinjaValue &v, const JinjaArgs &args, const Expr &e)
{
    const JinjaValue *a0 = args.get(0, "");
    const JinjaValue *b = args.get(1, "new");
    if (!a0 || !b)
        throw TemplateError("replace needs two arguments");
    JinjaArgs m;
    m.positional = {*a0, *b};
    return r.callMethod(JinjaValue(v.toString()), "replace", m, e);
}

JinjaValue filterUnique(JinjaRenderer &r, const std::string &, const JinjaValue &v, const JinjaArgs &, const Expr &)
{
    JinjaValue::List out;
    for (const JinjaValue &item : r.iterate(v))
        if (std::none_of(out.begin(), out.end(), [&](const JinjaValue &o) { return o.equals(item); }))
            out.push_back(item);
    return JinjaValue::list(std::move(out));
}

JinjaValue filterSort(JinjaRenderer &r, const std::string &name, const JinjaValue &v, const JinjaArgs &args, const Expr &)
{
    JinjaValue::List items = r.iterate(v);
    const JinjaValue *attribute = args.get(99, "attribute");
    const auto key = [&](const JinjaValue &x) { return attribute ? attributeOf(x, *attribute) : x; };
    std::stable_sort(items.begin(), items.end(),
                     [&](const JinjaValue &a, const JinjaValue &b) { return JinjaRenderer::compare("<", key(a), key(b)); });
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

JinjaValue filterSum(JinjaRenderer &r, const std::string &, const JinjaValue &v, const JinjaArgs &, const Expr &)
{
    JinjaValue total(int64_t(0));
    for (const JinjaValue &item : r.iterate(v)) {
        if (!item.isNumber())
            throw TemplateError("sum needs numbers");
        total = total.isFloat() || item.isFloat() ? JinjaValue(total.number() + item.number())
                                                  : JinjaValue(total.integer() + item.integer());
    }
    return total;
}

JinjaValue filterIndent(JinjaRenderer &, const std::string &, const JinjaValue &v, const JinjaArgs &args, const Expr &)
{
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

JinjaValue filterWordcount(JinjaRenderer &r, const std::string &, const JinjaValue &v, const JinjaArgs &, const Expr &e)
{
    JinjaArgs none;
    return JinjaValue(static_cast<int64_t>(r.callMethod(JinjaValue(v.toString()), "split", none, e).items().size()));
}

// Strings, lists and mappings (a namespace is not one).
bool isIterable(const JinjaValue &v)
{
    return v.isList() || v.isString() || (v.isDict() && !v.mapping().isNamespace);
}

// A test that asks only what the subject is; written as a row of the table below.
template <auto is>
JinjaValue subjectTest(JinjaRenderer &, const std::string &, const JinjaValue &v, const JinjaArgs &, const Expr &)
{
    return JinjaValue(is(v));
}

// The value a comparing test compares with (`x is eq 3`, `x is divisibleby 2`).
const JinjaValue &testArgument(const std::string &name, const JinjaArgs &args)
{
    const JinjaValue *arg = args.get(0, "");
    if (!arg)
        throw TemplateError("the test '" + name + "' needs an argument");
    return *arg;
}

JinjaValue testEqualto(JinjaRenderer &, const std::string &name, const JinjaValue &v, const JinjaArgs &args, const Expr &)
{
    return JinjaValue(v.equals(testArgument(name, args)));
}

JinjaValue testNe(JinjaRenderer &, const std::string &name, const JinjaValue &v, const JinjaArgs &args, const Expr &)
{
    return JinjaValue(!v.equals(testArgument(name, args)));
}

JinjaValue testLt(JinjaRenderer &, const std::string &name, const JinjaValue &v, const JinjaArgs &args, const Expr &)
{
    return JinjaValue(JinjaRenderer::compare("<", v, testArgument(name, args)));
}

JinjaValue testGt(JinjaRenderer &, const std::string &name, const JinjaValue &v, const JinjaArgs &args, const Expr &)
{
    return JinjaValue(JinjaRenderer::compare(">", v, testArgument(name, args)));
}

JinjaValue testLe(JinjaRenderer &, const std::string &name, const JinjaValue &v, const JinjaArgs &args, const Expr &)
{
    return JinjaValue(JinjaRenderer::compare("<=", v, testArgument(name, args)));
}

JinjaValue testGe(JinjaRenderer &, const std::string &name, const JinjaValue &v, const JinjaArgs &args, const Expr &)
{
    return JinjaValue(JinjaRenderer::compare(">=", v, testArgument(name, args)));
}

JinjaValue testIn(JinjaRenderer &, const std::string &name, const JinjaValue &v, const JinjaArgs &args, const Expr &)
{
    return JinjaValue(JinjaRenderer::contains(testArgument(name, args), v));
}

JinjaValue testSameas(JinjaRenderer &, const std::string &name, const JinjaValue &v, const JinjaArgs &args, const Expr &)
{
    const JinjaValue &other = testArgument(name, args);
    return JinjaValue(v.equals(other) && v.typeName() == other.typeName());
}

JinjaValue testOdd(JinjaRenderer &, const std::string &name, const JinjaValue &v, const JinjaArgs &args, const Expr &)
{
    if (!v.isNumber() || v.isFloat())
        throw TemplateError("the test '" + name + "' needs an integer");
    if (name == "odd")
        return JinjaValue(v.integer() % 2 != 0);
    if (name == "even")
        return JinjaValue(v.integer() % 2 == 0);
    const JinjaValue d = testArgument(name, args);
    if (!d.isNumber() || d.integer() == 0)
        throw TemplateError("divisibleby needs a non-zero integer");
    return JinjaValue(v.integer() % d.integer() == 0);
}

JinjaValue testLower(JinjaRenderer &, const std::string &name, const JinjaValue &v, const JinjaArgs &, const Expr &)
{
    return JinjaValue(v.isString() && v.string() == (name == "lower" ? unicode::lower(v.string()) : unicode::upper(v.string())));
}

JinjaValue functionRaiseException(JinjaRenderer &, const std::string &, const JinjaValue &, const JinjaArgs &args, const Expr &)
{
    const JinjaValue *message = args.get(0, "message");
    throw TemplateError(message ? message->toString() : std::string("the template raised an error"));
}

JinjaValue functionNamespace(JinjaRenderer &r, const std::string &name, const JinjaValue &, const JinjaArgs &args, const Expr &)
{
    // Namespaces can be linked to one another after they are made; a bounded number keeps
    // any such chain short.
    if (name == "namespace" && r.countNamespace() > 1000)
        throw TemplateError("the template makes too many namespaces");
    JinjaValue ns = JinjaValue::dict(name == "namespace");
    for (const auto &[k, v] : args.named)
        ns.mapping().set(k, v);
    return ns;
}

JinjaValue functionRange(JinjaRenderer &, const std::string &, const JinjaValue &, const JinjaArgs &args, const Expr &)
{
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

JinjaValue functionStrftimeNow(JinjaRenderer &r, const std::string &, const JinjaValue &, const JinjaArgs &args, const Expr &)
{
    const JinjaValue *format = args.get(0, "format");
    if (!format || !format->isString())
        throw TemplateError("strftime_now() needs a format");
    std::tm now{};
    if (r.context().clock) {
        now = r.context().clock();
    } else {
        const std::time_t t = std::time(nullptr);
        localtime_r(&t, &now);
    }
    char buf[256];
    const size_t n = std::strftime(buf, sizeof buf, format->string().c_str(), &now);
    return JinjaValue(std::string(buf, n));
}

// ---------------------------------------------------------------------------------------------
// Methods of strings and mappings

[[noreturn]] void noMethod(const JinjaValue &obj, const std::string &name, const Expr &e)
{
    if (obj.isUndefined())
        throw TemplateError(JinjaRenderer::describe(*e.children[0]) + " is undefined");
    throw TemplateError("a value of type " + obj.typeName() + " has no method '" + name + "'");
}

JinjaValue valueMethod(JinjaRenderer &r, const std::string &name, const JinjaValue &obj, const JinjaArgs &args, const Expr &e)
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
            for (const JinjaValue &v : r.iterate(*a0)) {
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
    noMethod(obj, name, e);
}

// loop.cycle() is answered by the renderer; on anything else it is no method.
JinjaValue cycleMethod(JinjaRenderer &, const std::string &name, const JinjaValue &obj, const JinjaArgs &, const Expr &e)
{
    noMethod(obj, name, e);
}

const JinjaBuiltin builtins[] = {
    {"length", JinjaBuiltin::Kind::Filter, filterLength},
    {"count", JinjaBuiltin::Kind::Filter, filterLength},
    {"trim", JinjaBuiltin::Kind::Filter, filterTrim},
    {"strip", JinjaBuiltin::Kind::Filter, filterTrim},
    {"lstrip", JinjaBuiltin::Kind::Filter, filterTrim},
    {"rstrip", JinjaBuiltin::Kind::Filter, filterTrim},
    {"upper", JinjaBuiltin::Kind::Filter, filterUpper},
    {"lower", JinjaBuiltin::Kind::Filter, filterLower},
    {"title", JinjaBuiltin::Kind::Filter, filterTitle},
    {"capitalize", JinjaBuiltin::Kind::Filter, filterCapitalize},
    {"string", JinjaBuiltin::Kind::Filter, filterString},
    {"safe", JinjaBuiltin::Kind::Filter, filterSafe},
    {"e", JinjaBuiltin::Kind::Filter, filterSafe},
    {"escape", JinjaBuiltin::Kind::Filter, filterSafe},
    {"first", JinjaBuiltin::Kind::Filter, filterFirst},
    {"last", JinjaBuiltin::Kind::Filter, filterFirst},
    {"list", JinjaBuiltin::Kind::Filter, filterList},
    {"reverse", JinjaBuiltin::Kind::Filter, filterReverse},
    {"join", JinjaBuiltin::Kind::Filter, filterJoin},
    {"default", JinjaBuiltin::Kind::Filter, filterDefault},
    {"d", JinjaBuiltin::Kind::Filter, filterDefault},
    {"tojson", JinjaBuiltin::Kind::Filter, filterTojson},
    {"selectattr", JinjaBuiltin::Kind::Filter, filterSelectattr},
    {"rejectattr", JinjaBuiltin::Kind::Filter, filterSelectattr},
    {"select", JinjaBuiltin::Kind::Filter, filterSelect},
    {"reject", JinjaBuiltin::Kind::Filter, filterSelect},
    {"map", JinjaBuiltin::Kind::Filter, filterMap},
    {"items", JinjaBuiltin::Kind::Filter, filterItems},
    {"dictsort", JinjaBuiltin::Kind::Filter, filterItems},
    {"int", JinjaBuiltin::Kind::Filter, filterInt},
    {"float", JinjaBuiltin::Kind::Filter, filterFloat},
    {"abs", JinjaBuiltin::Kind::Filter, filterAbs},
    {"round", JinjaBuiltin::Kind::Filter, filterRound},
    {"replace", JinjaBuiltin::Kind::Filter, filterReplace},
    {"unique", JinjaBuiltin::Kind::Filter, filterUnique},
    {"sort", JinjaBuiltin::Kind::Filter, filterSort},
    {"min", JinjaBuiltin::Kind::Filter, filterSort},
    {"max", JinjaBuiltin::Kind::Filter, filterSort},
    {"sum", JinjaBuiltin::Kind::Filter, filterSum},
    {"indent", JinjaBuiltin::Kind::Filter, filterIndent},
    {"wordcount", JinjaBuiltin::Kind::Filter, filterWordcount},
    {"defined", JinjaBuiltin::Kind::Test, subjectTest<[](const JinjaValue &v) { return !v.isUndefined(); }>},
    {"undefined", JinjaBuiltin::Kind::Test, subjectTest<[](const JinjaValue &v) { return v.isUndefined(); }>},
    {"none", JinjaBuiltin::Kind::Test, subjectTest<[](const JinjaValue &v) { return v.isNone(); }>},
    {"boolean", JinjaBuiltin::Kind::Test, subjectTest<[](const JinjaValue &v) { return v.isBool(); }>},
    {"true", JinjaBuiltin::Kind::Test, subjectTest<[](const JinjaValue &v) { return v.isBool() && v.boolean(); }>},
    {"false", JinjaBuiltin::Kind::Test, subjectTest<[](const JinjaValue &v) { return v.isBool() && !v.boolean(); }>},
    {"string", JinjaBuiltin::Kind::Test, subjectTest<[](const JinjaValue &v) { return v.isString(); }>},
    {"number", JinjaBuiltin::Kind::Test, subjectTest<[](const JinjaValue &v) { return v.isInt() || v.isFloat(); }>},
    {"integer", JinjaBuiltin::Kind::Test, subjectTest<[](const JinjaValue &v) { return v.isInt(); }>},
    {"float", JinjaBuiltin::Kind::Test, subjectTest<[](const JinjaValue &v) { return v.isFloat(); }>},
    {"mapping", JinjaBuiltin::Kind::Test, subjectTest<[](const JinjaValue &v) { return v.isDict(); }>},
    {"iterable", JinjaBuiltin::Kind::Test, subjectTest<isIterable>},
    {"sequence", JinjaBuiltin::Kind::Test, subjectTest<isIterable>},
    {"callable", JinjaBuiltin::Kind::Test, subjectTest<[](const JinjaValue &v) { return v.isFunction(); }>},
    {"equalto", JinjaBuiltin::Kind::Test, testEqualto},
    {"eq", JinjaBuiltin::Kind::Test, testEqualto},
    {"==", JinjaBuiltin::Kind::Test, testEqualto},
    {"ne", JinjaBuiltin::Kind::Test, testNe},
    {"!=", JinjaBuiltin::Kind::Test, testNe},
    {"lt", JinjaBuiltin::Kind::Test, testLt},
    {"<", JinjaBuiltin::Kind::Test, testLt},
    {"gt", JinjaBuiltin::Kind::Test, testGt},
    {">", JinjaBuiltin::Kind::Test, testGt},
    {"le", JinjaBuiltin::Kind::Test, testLe},
    {"<=", JinjaBuiltin::Kind::Test, testLe},
    {"ge", JinjaBuiltin::Kind::Test, testGe},
    {">=", JinjaBuiltin::Kind::Test, testGe},
    {"in", JinjaBuiltin::Kind::Test, testIn},
    {"sameas", JinjaBuiltin::Kind::Test, testSameas},
    {"odd", JinjaBuiltin::Kind::Test, testOdd},
    {"even", JinjaBuiltin::Kind::Test, testOdd},
    {"divisibleby", JinjaBuiltin::Kind::Test, testOdd},
    {"lower", JinjaBuiltin::Kind::Test, testLower},
    {"upper", JinjaBuiltin::Kind::Test, testLower},
    {"raise_exception", JinjaBuiltin::Kind::Function, functionRaiseException},
    {"namespace", JinjaBuiltin::Kind::Function, functionNamespace},
    {"dict", JinjaBuiltin::Kind::Function, functionNamespace},
    {"range", JinjaBuiltin::Kind::Function, functionRange},
    {"strftime_now", JinjaBuiltin::Kind::Function, functionStrftimeNow},
    {"strip", JinjaBuiltin::Kind::Method, valueMethod},
    {"lstrip", JinjaBuiltin::Kind::Method, valueMethod},
    {"rstrip", JinjaBuiltin::Kind::Method, valueMethod},
    {"split", JinjaBuiltin::Kind::Method, valueMethod},
    {"startswith", JinjaBuiltin::Kind::Method, valueMethod},
    {"endswith", JinjaBuiltin::Kind::Method, valueMethod},
    {"upper", JinjaBuiltin::Kind::Method, valueMethod},
    {"lower", JinjaBuiltin::Kind::Method, valueMethod},
    {"title", JinjaBuiltin::Kind::Method, valueMethod},
    {"capitalize", JinjaBuiltin::Kind::Method, valueMethod},
    {"replace", JinjaBuiltin::Kind::Method, valueMethod},
    {"find", JinjaBuiltin::Kind::Method, valueMethod},
    {"count", JinjaBuiltin::Kind::Method, valueMethod},
    {"join", JinjaBuiltin::Kind::Method, valueMethod},
    {"items", JinjaBuiltin::Kind::Method, valueMethod},
    {"keys", JinjaBuiltin::Kind::Method, valueMethod},
    {"values", JinjaBuiltin::Kind::Method, valueMethod},
    {"get", JinjaBuiltin::Kind::Method, valueMethod},
    {"cycle", JinjaBuiltin::Kind::Method, cycleMethod},
};

} // namespace

const JinjaBuiltin *findBuiltin(JinjaBuiltin::Kind kind, std::string_view name)
{
    static const std::map<std::pair<JinjaBuiltin::Kind, std::string_view>, const JinjaBuiltin *> byName = [] {
        std::map<std::pair<JinjaBuiltin::Kind, std::string_view>, const JinjaBuiltin *> m;
        for (const JinjaBuiltin &b : builtins)
            m.emplace(std::make_pair(b.kind, b.name), &b);
        return m;
    }();
    const auto it = byName.find({kind, name});
    return it == byName.end() ? nullptr : it->second;
}

} // namespace lm::jinja
