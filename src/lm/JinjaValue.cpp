/*
 * Builds, compares, converts and prints the values a Jinja template works with. Lists and mappings
 * are held through shared pointers and checked against a nesting limit as they are built, because
 * comparing and printing recurse into them. Text output starts at toString, which falls to repr
 * for anything but a string or an undefined value; toJson has its own recursive writer, and both
 * share one float formatter. percentFormat parses a Python `%` format string and draws on these
 * conversions for each directive. Failures are thrown as standard exceptions, which
 * JinjaTemplate::render turns into an error message.
 */
#include "lm/JinjaValue.h"

#include "lm/Utf8.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <cmath>
#include <cstdio>

namespace lm {

// Scans the entries in order, so the cost grows with the size of the mapping. The result points
// into `items`: a later set() that appends may move the entries and leave the pointer dangling.
const JinjaValue *JinjaValue::Dict::find(std::string_view key) const
{
    for (const auto &[k, v] : items)
        if (k == key)
            return &v;
    return nullptr;
}

// Replaces the value of an existing key where it stands, or appends a new one. Keys therefore stay
// unique and in order of first insertion, which is the order repr and toJson print.
void JinjaValue::Dict::set(const std::string &key, JinjaValue value)
{
    // The depth only ever grows here: overwriting a nested value with a plain one does not lower
    // it, since that would mean looking at every other entry again.
    nesting = std::max(nesting, value.nesting() + 1);
    if (nesting > maxNesting)
        throw std::length_error("a value is nested too deeply");
    for (auto &[k, v] : items) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    items.emplace_back(key, std::move(value));
}

// A list's depth sits in the value itself, fixed when list() built it. A mapping's sits in the
// Dict, because set() runs on the Dict and knows nothing of the values that hold it. Scalars and
// functions count as 0.
int JinjaValue::nesting() const
{
    if (isList())
        return m_nesting;
    if (isDict())
        return mapping().nesting;
    return 0;
}

JinjaValue JinjaValue::list(List items)
{
    JinjaValue v;
    // An empty list has depth 1, and each element can raise that to its own depth plus one: `[1,
    // [2]]` holds a list of depth 1, so it gets 2.
    v.m_nesting = 1;
    for (const JinjaValue &item : items)
        v.m_nesting = std::max(v.m_nesting, item.nesting() + 1);
    if (v.m_nesting > maxNesting)
        throw std::length_error("a value is nested too deeply");
    v.m_v = std::make_shared<List>(std::move(items));
    return v;
}

JinjaValue JinjaValue::tuple(List items)
{
    // Going through list() gives tuples the same depth check. Only the flag tells them apart
    // afterwards; it changes how repr prints them and makes percentFormat spread them over several
    // directives.
    JinjaValue v = list(std::move(items));
    v.m_tuple = true;
    return v;
}

JinjaValue JinjaValue::dict(bool isNamespace)
{
    JinjaValue v;
    auto d = std::make_shared<Dict>();
    // The flag sets a namespace apart from an ordinary mapping: it is true even when empty, equals
    // only itself, prints without its contents and is refused by toJson.
    d->isNamespace = isNamespace;
    v.m_v = std::move(d);
    return v;
}

// Booleans give 1 or 0 and floats lose their fraction toward zero, so 2.7 gives 2 and -2.7 gives
// -2. A value that is not a boolean, float or integer makes std::get throw, so callers check the
// kind first.
int64_t JinjaValue::integer() const
{
    if (isBool())
        return boolean() ? 1 : 0;
    if (isFloat())
        return static_cast<int64_t>(std::get<double>(m_v));
    return std::get<int64_t>(m_v);
}

double JinjaValue::number() const
{
    if (isFloat())
        return std::get<double>(m_v);
    // integer() also takes booleans, so true becomes 1.0 here.
    return static_cast<double>(integer());
}

bool JinjaValue::truthy() const
{
    return std::visit(
        [](const auto &v) -> bool {
            using T = std::decay_t<decltype(v)>;
            // Each alternative has its own rule for being empty; the final branch, which functions
            // reach, is true. NaN differs from 0 and so counts as true, as in Python.
            if constexpr (std::is_same_v<T, Undefined> || std::is_same_v<T, None>)
                return false;
            else if constexpr (std::is_same_v<T, bool>)
                return v;
            else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, double>)
                return v != 0;
            else if constexpr (std::is_same_v<T, std::string>)
                return !v.empty();
            else if constexpr (std::is_same_v<T, std::shared_ptr<List>>)
                return !v->empty();
            else if constexpr (std::is_same_v<T, std::shared_ptr<Dict>>)
                return v->isNamespace || !v->items.empty();
            else
                return true;
        },
        m_v);
}

bool JinjaValue::equals(const JinjaValue &o) const
{
    // Numbers are compared before the kinds are, so 1 equals 1.0. Two integers are not sent
    // through double, which would round large ones: 9007199254740993 would become equal to
    // 9007199254740992.
    if (isNumber() && o.isNumber())
        return (isFloat() || o.isFloat()) ? number() == o.number() : integer() == o.integer();
    // From here on both sides hold the same alternative, so the checks below need to ask only one
    // of them.
    if (m_v.index() != o.m_v.index())
        return false;
    if (isUndefined() || isNone())
        return true;
    if (isString())
        return string() == o.string();
    if (isFunction())
        return function().name == o.function().name;
    if (isList()) {
        const List &a = items(), &b = o.items();
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!a[i].equals(b[i]))
                return false;
        return true;
    }
    const Dict &a = mapping(), &b = o.mapping();
    // Namespaces are compared by identity: two with the same attributes are still different
    // objects.
    if (a.isNamespace || b.isNamespace)
        return &a == &b;
    if (a.items.size() != b.items.size())
        return false;
    // With equal sizes and unique keys, finding every key of one side in the other is enough.
    // Order plays no part: `{'a': 1, 'b': 2}` equals `{'b': 2, 'a': 1}`.
    for (const auto &[k, v] : a.items) {
        const JinjaValue *w = b.find(k);
        if (!w || !v.equals(*w))
            return false;
    }
    return true;
}

namespace {

// Python's repr of a float: the shortest digits that read back the same, in positional form for
// exponents from -4 to 15 and in scientific form otherwise.
std::string pythonFloat(double f)
{
    // NaN and the infinities have to leave early, because their text has no exponent for the code
    // below to split off.
    if (std::isnan(f))
        return "nan";
    if (std::isinf(f))
        return f < 0 ? "-inf" : "inf";
    char buf[64];
    // Without a precision, to_chars yields the shortest digits that read back the same. The text
    // is then taken apart into sign, digits and exponent: 1234.5 comes as `1.2345e+03`, giving
    // digits `12345` and exponent 3.
    const auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
    std::string sci(buf, r.ptr);
    const size_t e = sci.find('e');
    const int exponent = std::stoi(sci.substr(e + 1));
    std::string mantissa = sci.substr(0, e);
    const bool negative = mantissa[0] == '-';
    if (negative)
        mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;
    std::string out;
    // Scientific form writes at least two exponent digits and drops the point after a lone digit:
    // 1e16 becomes `1e+16` and 0.00001 becomes `1e-05`.
    if (exponent < -4 || exponent >= 16) {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        char exp[16];
        std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exp;
    } else if (exponent < 0) {
        // For 0.00012 the exponent is -4 and the digits are `12`, so three zeros go between the
        // point and the digits.
        out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else {
        // When the digits end at or before the units place, zeros fill the gap and `.0` marks the
        // value as a float: 100.0 has digits `1` and exponent 2, giving `100.0`. Otherwise the
        // point falls after exponent + 1 digits, as in `1234.5`.
        if (digits.size() <= static_cast<size_t>(exponent) + 1) {
            out = digits + std::string(exponent + 1 - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
        }
    }
    return negative ? "-" + out : out;
}

std::string pythonStringRepr(const std::string &s)
{
    // Double quotes are chosen only when the text has a single quote and no double quote, so
    // `it's` needs no escape. With both present, single quotes are used and the inner ones are
    // escaped.
    const bool useDouble = s.find('\'') != std::string::npos && s.find('"') == std::string::npos;
    const char quote = useDouble ? '"' : '\'';
    std::string out(1, quote);
    // Reading bytes as unsigned keeps those of multi-byte characters above 0x7F, clear of the
    // control character test, so they are copied unchanged.
    for (const unsigned char c : s) {
        if (c == static_cast<unsigned char>(quote) || c == '\\')
            out += '\\', out += static_cast<char>(c);
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else
            out += static_cast<char>(c);
    }
    out += quote;
    return out;
}

void jsonString(std::string &out, const std::string &s)
{
    out += '"';
    for (const unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

} // namespace

// The form used for plain text: a string appears without quotes at the top level, while one inside
// a list or mapping goes through repr and is quoted.
std::string JinjaValue::toString() const
{
    if (isUndefined())
        return {};
    if (isString())
        return string();
    return repr();
}

std::string JinjaValue::repr() const
{
    if (isUndefined())
        return {};
    if (isNone())
        return "None";
    if (isBool())
        return boolean() ? "True" : "False";
    if (isInt())
        return std::to_string(integer());
    if (isFloat())
        return pythonFloat(number());
    if (isString())
        return pythonStringRepr(string());
    if (isFunction())
        return "<function " + function().name + ">";
    if (isList()) {
        std::string out = m_tuple ? "(" : "[";
        for (size_t i = 0; i < items().size(); ++i)
            out += (i ? ", " : "") + items()[i].repr();
        // A tuple of one element needs the trailing comma, `(1,)`, to differ from a parenthesised
        // value.
        if (m_tuple)
            return out + (items().size() == 1 ? ",)" : ")");
        return out + "]";
    }
    if (mapping().isNamespace)
        return "<Namespace>";
    std::string out = "{";
    bool first = true;
    for (const auto &[k, v] : mapping().items) {
        out += (first ? "" : ", ") + pythonStringRepr(k) + ": " + v.repr();
        first = false;
    }
    return out + "}";
}

// A negative indent puts everything on one line; zero still breaks lines but adds no blanks.
std::string JinjaValue::toJson(int indent) const
{
    std::string out;
    toJsonInto(out, indent, 0);
    return out;
}

// Every level appends to the same string, and `depth` counts the enclosing containers. With indent
// 2, elements of the outermost list are indented by 2 blanks and its closing bracket by none.
void JinjaValue::toJsonInto(std::string &out, int indent, int depth) const
{
    const auto newline = [&](int d) {
        if (indent >= 0) {
            out += '\n';
            out.append(static_cast<size_t>(indent * d), ' ');
        }
    };
    if (isUndefined() || isNone())
        out += "null";
    else if (isBool())
        out += boolean() ? "true" : "false";
    else if (isInt())
        out += std::to_string(integer());
    else if (isFloat())
        out += std::isfinite(number()) ? pythonFloat(number()) : (std::isnan(number()) ? "NaN" : (number() < 0 ? "-Infinity" : "Infinity"));
    else if (isString())
        jsonString(out, string());
    else if (isFunction())
        jsonString(out, function().name);
    else if (isList()) {
        // Empty containers return early, so that they stay `[]` or `{}` even when indenting.
        if (items().empty()) {
            out += "[]";
            return;
        }
        out += '[';
        for (size_t i = 0; i < items().size(); ++i) {
            // When indenting, the line break follows the comma directly, so the blank is left out
            // to avoid trailing spaces.
            if (i)
                out += indent >= 0 ? "," : ", ";
            newline(depth + 1);
            items()[i].toJsonInto(out, indent, depth + 1);
        }
        newline(depth);
        out += ']';
    } else {
        if (mapping().isNamespace)
            throw std::invalid_argument("a namespace cannot be written as JSON");
        if (mapping().items.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (const auto &[k, v] : mapping().items) {
            if (!first)
                out += indent >= 0 ? "," : ", ";
            first = false;
            newline(depth + 1);
            jsonString(out, k);
            out += ": ";
            v.toJsonInto(out, indent, depth + 1);
        }
        newline(depth);
        out += '}';
    }
}

// Supplies the type names for percentFormat's error messages. The last line calls mapping(), so
// every other kind has to be ruled out before it.
std::string JinjaValue::typeName() const
{
    if (isUndefined())
        return "undefined";
    if (isNone())
        return "none";
    if (isBool())
        return "bool";
    if (isInt())
        return "int";
    if (isFloat())
        return "float";
    if (isString())
        return "string";
    if (isList())
        return "list";
    if (isFunction())
        return "function";
    return mapping().isNamespace ? "namespace" : "dict";
}

// Applies this string as a Python `%` format. A tuple supplies one argument per directive, a
// mapping is read by `%(key)s`, and anything else, a list included, is a single argument. Each
// directive is read as key, flags, width, precision and conversion, then converted into `piece`
// and padded. `%05.1f` with 3.14159 has flag `0`, width 5 and precision 1: `3.1` becomes `003.1`.
std::string JinjaValue::percentFormat(const JinjaValue &arguments) const
{
    const std::string &format = string();
    const bool byName = arguments.isDict();
    std::vector<JinjaValue> positional;
    if (arguments.isTuple())
        positional = arguments.items();
    else if (!byName)
        positional.push_back(arguments);
    size_t next = 0;
    // Hands out the positional arguments from left to right. The references stay good because
    // `positional` is not changed after this point.
    const auto take = [&]() -> const JinjaValue & {
        if (next >= positional.size())
            throw std::invalid_argument("not enough arguments for format string");
        return positional[next++];
    };
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        // Steps past the percent sign; one at the very end of the format has no conversion and is
        // an error.
        if (++i >= format.size())
            throw std::invalid_argument("incomplete format");
        const JinjaValue *value = nullptr;
        JinjaValue named;
        if (format[i] == '(') {
            const size_t close = format.find(')', i);
            if (close == std::string::npos)
                throw std::invalid_argument("incomplete format key");
            if (!byName)
                throw std::invalid_argument("format requires a mapping");
            const JinjaValue *found = arguments.mapping().find(std::string_view(format).substr(i + 1, close - i - 1));
            if (!found)
                throw std::invalid_argument("'" + format.substr(i + 1, close - i - 1) + "'");
            named = *found;
            value = &named;
            i = close + 1;
        }
        std::string flags;
        while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos)
            flags += format[i++];
        // Reads a width or precision, from digits or, for `*`, from the next argument. As this
        // runs before the value is taken, `%*d` with (5, 42) uses 5 as the width and prints 42.
        // Capping at 1000 after each digit keeps `n` from overflowing; no digits at all gives 0.
        const auto number = [&]() -> int {
            if (i < format.size() && format[i] == '*') {
                ++i;
                const JinjaValue &v = take();
                if (!v.isInt())
                    throw std::invalid_argument("* wants int");
                return static_cast<int>(std::clamp<int64_t>(v.integer(), -1000, 1000));
            }
            int n = 0;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9')
                n = std::min(n * 10 + (format[i++] - '0'), 1000);
            return n;
        };
        int width = number();
        // -1 means that no precision was given, which differs from 0: `%f` prints six decimals,
        // `%.f` none.
        int precision = -1;
        if (i < format.size() && format[i] == '.') {
            ++i;
            precision = number();
        }
        // C's length modifiers are accepted and ignored, as in Python, so `%ld` acts like `%d`.
        while (i < format.size() && (format[i] == 'l' || format[i] == 'h' || format[i] == 'L'))
            ++i;
        if (i >= format.size())
            throw std::invalid_argument("incomplete format");
        const char conversion = format[i];
        // Handled before a value is taken, so `%%` uses up no argument.
        if (conversion == '%') {
            out += '%';
            continue;
        }
        if (!value)
            value = &take();
        std::string piece;
        bool numeric = false;
        switch (conversion) {
        case 's':
        case 'r':
        case 'a': {
            piece = conversion == 's' ? value->toString() : value->repr();
            // Precision cuts by characters, not bytes: `%.2s` of `héllo` keeps `hé`, three bytes.
            // Advancing by at least 1 ensures progress, and the resize is held to the string's
            // length.
            if (precision >= 0) {
                size_t end = 0;
                for (int k = 0; k < precision && end < piece.size(); ++k)
                    end += std::max<size_t>(1, utf8::sequenceLength(piece, end));
                piece.resize(std::min(end, piece.size()));
            }
            break;
        }
        case 'c':
            // A string qualifies only if it is exactly one character, that is, if its first UTF-8
            // sequence spans all of it. An integer is taken as a code point.
            if (value->isString() && utf8::isValid(value->string()) && !value->string().empty() &&
                utf8::sequenceLength(value->string(), 0) == value->string().size())
                piece = value->string();
            else if (value->isInt() && value->integer() >= 0 && value->integer() <= 0x10FFFF)
                utf8::append(piece, static_cast<uint32_t>(value->integer()));
            else
                throw std::invalid_argument("%c requires an int or a unicode character, not " + value->typeName());
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G': {
            const bool integral = std::string_view("diuxXo").find(conversion) != std::string_view::npos;
            if (!value->isNumber())
                throw std::invalid_argument(std::string("%") + conversion + " format: " +
                                            (integral && conversion != 'd' && conversion != 'i' && conversion != 'u'
                                                 ? "an integer is required, not "
                                                 : "a real number is required, not ") +
                                            value->typeName());
            numeric = true;
            // The directive for snprintf is rebuilt from checked parts, so it always matches the
            // one argument passed. `-` and `0` are held back because padding is done below, where
            // characters rather than bytes are counted.
            std::string printfFormat = "%";
            for (const char f : flags)
                if (f != '-' && f != '0')
                    printfFormat += f;
            char buffer[512];
            if (integral) {
                // Hex and octal refuse floats, while `%d`, `%i` and `%u` cut off the fraction: 3.7
                // prints as 3.
                if (value->isFloat() && conversion != 'd' && conversion != 'i' && conversion != 'u')
                    throw std::invalid_argument(std::string("%") + conversion +
                                                " format: an integer is required, not float");
                const double d = value->number();
                if (value->isFloat() && !std::isfinite(d))
                    throw std::invalid_argument("cannot convert float to integer");
                const long long n = value->isFloat() ? static_cast<long long>(std::trunc(d)) : value->integer();
                if (precision >= 0)
                    printfFormat += "." + std::to_string(precision);
                const char c = conversion == 'i' || conversion == 'u' ? 'd' : conversion;
                if (c == 'd') {
                    printfFormat += "lld";
                    std::snprintf(buffer, sizeof buffer, printfFormat.c_str(), n);
                } else {
                    // Python writes a negative number in hex or octal with a minus sign.
                    printfFormat.erase(std::remove(printfFormat.begin(), printfFormat.end(), '+'), printfFormat.end());
                    // The sign is put in front by hand, since the magnitude is printed as
                    // unsigned: -255 with `%x` gives `-ff`, and 255 with `%+x` gives `+ff`.
                    printfFormat.erase(std::remove(printfFormat.begin(), printfFormat.end(), ' '), printfFormat.end());
                    printfFormat += "ll";
                    printfFormat += c;
                    // Negating in unsigned arithmetic also works for the smallest 64-bit integer,
                    // whose positive counterpart does not fit a signed one.
                    const unsigned long long magnitude = n < 0 ? 0ull - static_cast<unsigned long long>(n) : n;
                    std::snprintf(buffer, sizeof buffer, printfFormat.c_str(), magnitude);
                    const bool plus = flags.find('+') != std::string::npos, space = flags.find(' ') != std::string::npos;
                    piece = n < 0 ? "-" : plus ? "+" : space ? " " : "";
                    // Python's alternate octal form is 0o, not C's leading 0.
                    std::string digits = buffer;
                    if (c == 'o' && flags.find('#') != std::string::npos && digits.size() > 1 && digits[0] == '0')
                        digits = "0o" + digits.substr(1);
                    piece += digits;
                    // Leaves the switch with `piece` complete; going on to the shared assignment
                    // below would overwrite the sign and the prefix.
                    break;
                }
            } else {
                printfFormat += "." + std::to_string(precision < 0 ? 6 : std::min(precision, 400));
                printfFormat += conversion;
                std::snprintf(buffer, sizeof buffer, printfFormat.c_str(), value->number());
            }
            piece = buffer;
            break;
        }
        default:
            throw std::invalid_argument(std::string("unsupported format character '") + conversion + "'");
        }
        // Width counts characters; '0' pads numbers after their sign.
        size_t length = 0;
        for (size_t k = 0; k < piece.size(); k += std::max<size_t>(1, utf8::sequenceLength(piece, k)))
            ++length;
        // A negative width can only come from `*` and means left alignment, as the `-` flag does.
        // Left alignment wins over `0`.
        const bool left = flags.find('-') != std::string::npos || width < 0;
        width = std::abs(width);
        if (length < static_cast<size_t>(width)) {
            const size_t pad = width - length;
            if (left)
                piece.append(pad, ' ');
            else if (numeric && flags.find('0') != std::string::npos) {
                const size_t sign = !piece.empty() && (piece[0] == '-' || piece[0] == '+' || piece[0] == ' ') ? 1 : 0;
                // Zeros go after the sign and any base prefix: `%05d` of -42 gives `-0042`, and
                // `%#06x` of 255 gives `0x00ff`.
                const size_t prefix = piece.compare(sign, 2, "0x") == 0 || piece.compare(sign, 2, "0X") == 0 ||
                                              piece.compare(sign, 2, "0o") == 0
                                          ? sign + 2
                                          : sign;
                piece.insert(prefix, pad, '0');
            } else {
                piece.insert(0, pad, ' ');
            }
        }
        out += piece;
    }
    // Arguments left over are an error, so `%s` with (1, 2) fails. A mapping is exempt, as a
    // format may use only some of its keys.
    if (!byName && next < positional.size())
        throw std::invalid_argument("not all arguments converted during string formatting");
    return out;
}

} // namespace lm
