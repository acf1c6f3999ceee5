/*
 * Cuts a template into text, expression and statement segments, and the inside of one tag into
 * tokens. Splitting comes first: it settles which blanks and newlines around a tag reach the
 * output, drops template comments, and passes on a tag's content without its delimiters or dash
 * markers. Tokenizing then works on one such content at a time, so a malformed token surfaces only
 * when the parser gets to that segment. Neither step keeps state between calls, and both report
 * malformed input by throwing TemplateError.
 */
#include "lm/JinjaLexer.h"

#include "lm/UnicodeText.h"
#include "lm/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace lm::jinja {

// A direct comparison, so bytes above 0x7F need no cast. It serves blanks inside a tag; trimming
// around tags uses the wider Python set through blankLengthAt.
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
        // The <cctype> functions are undefined for negative values, hence the cast wherever a char
        // is passed to them.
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
            // A dot belongs to the number only if a digit follows, so `1.5` is one Float while
            // `1.x` gives the Int 1, a dot and a name.
            if (j + 1 < s.size() && s[j] == '.' && std::isdigit(static_cast<unsigned char>(s[j + 1]))) {
                isFloat = true;
                ++j;
                while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                    ++j;
            }
            // Looks ahead with k and moves j only once a digit of the exponent is found: `2e3` is
            // a Float, but `2e` stays the Int 2 followed by the name `e`.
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
            // strtoll and strtod would stop at an underscore, so `1_000` is converted from "1000".
            std::string digits;
            for (size_t k = i; k < j; ++k)
                if (s[k] != '_')
                    digits += s[k];
            if (isFloat) {
                t.kind = Token::Float;
                t.f = std::strtod(digits.c_str(), nullptr);
            } else {
                t.kind = Token::Int;
                // strtoll reports overflow only through errno and never resets it, so an old
                // ERANGE would otherwise reject a valid number. A minus sign is a token of its
                // own, so the largest accepted value is 9223372036854775807.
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
                // Taking the backslash together with the next character keeps an escaped quote
                // from closing the string.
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
                    // A backslash before a line break joins the lines: neither character enters
                    // the value.
                    case '\n': break;
                    case 'x':
                    case 'u':
                    case 'U': {
                        const size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
                        if (j + n > s.size())
                            throw TemplateError("bad escape in a string");
                        const std::string hex = s.substr(j, n);
                        // stoul alone would accept a sign, leading blanks or a `0x` prefix, and
                        // stop quietly at the first bad character, so the digits are checked
                        // beforehand.
                        if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                            throw TemplateError("bad escape in a string");
                        const unsigned long cp = std::stoul(hex, nullptr, 16);
                        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                            throw TemplateError("bad escape in a string");
                        utf8::append(value, static_cast<uint32_t>(cp));
                        j += n;
                        break;
                    }
                    // An unknown escape keeps its backslash, as in Python: `\d` stays two
                    // characters.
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
            // The first match wins, so the two-character operators must stay ahead of their
            // one-character beginnings; otherwise `==` would come out as two `=`.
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
    // The parser stops on this closing token and relies on the list never being empty, even for a
    // blank tag.
    out.push_back(Token{});
    return out;
}

namespace {

// Whitespace control strips what Python's \s matches: U+3000, U+00A0 and the like too.
size_t blankLengthAt(const std::string &s, size_t i)
{
    // Zero means both "not a blank" and "no valid sequence here", so callers stop at malformed
    // bytes instead of skipping them.
    const size_t n = utf8::sequenceLength(s, i);
    return n != 0 && unicode::isPythonSpace(utf8::codePoint(s, i, n)) ? n : 0;
}

// Where the blanks at the end of `s[from, s.size())` begin.
size_t trailingBlanks(const std::string &s, size_t from)
{
    // Walks back one character at a time, passing over UTF-8 continuation bytes to find where each
    // begins. For "a" followed by the three bytes of U+3000, e goes from 4 to 1 and stops at the
    // letter.
    size_t e = s.size();
    while (e > from) {
        size_t start = e - 1;
        while (start > from && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        if (blankLengthAt(s, start) != e - start)
            break;
        e = start;
    }
    return e;
}

} // namespace

std::vector<Segment> splitSource(const std::string &src)
{
    std::vector<Segment> out;
    size_t pos = 0;
    // Tells whether text starting at pos stands at the start of a line, which the text alone can't
    // show when it holds no newline.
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
        // A dash strips the blanks and newlines before the tag; a plus on a block or comment tag
        // keeps them. In `{{+1}}` the plus is left in the content as a sign.
        if (q < src.size() && src[q] == '-') {
            text.erase(trailingBlanks(text, 0));
            ++q;
        } else if (q < src.size() && src[q] == '+' && kind != '{') {
            ++q;
        } else if (kind != '{') {
            // Blanks before a block tag that stands at the start of a line go.
            const size_t lineStart = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
            if ((lineStart > 0 || lineStarting) && lineStart < text.size() && trailingBlanks(text, lineStart) == lineStart)
                text.erase(lineStart);
        }
        // Stripping may leave nothing, and then no segment is made.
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
            // Tracks the open quote so that a closing mark inside a string, as in `{{ "}}" }}`,
            // doesn't end the tag.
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
            // Skipping an escaped character can carry end past the size, hence >= and not ==.
            if (end >= src.size())
                throw TemplateError(kind == '{' ? "an expression tag is not closed" : "a statement tag is not closed");
            content = src.substr(q, end - q);
        }
        bool trimRight = false;
        if (kind == '#') {
            // In `{#-#}` the single dash was already taken as the left marker, so it doesn't trim
            // on the right as well.
            trimRight = end > q && src[end - 1] == '-';
        } else if (!content.empty() && content.back() == '-') {
            trimRight = true;
            // Left in place, the dash would be tokenized as a minus sign.
            content.pop_back();
        }
        if (kind != '#')
            out.push_back({kind == '{' ? Segment::Expression : Segment::Statement, std::move(content)});
        size_t after = end + 2;
        if (trimRight) {
            while (after < src.size() && blankLengthAt(src, after))
                after += blankLengthAt(src, after);
        } else if (kind != '{' && after < src.size() && src[after] == '\n') {
            ++after; // the first newline after a block tag goes
        }
        // True only if whitespace was eaten after the tag and ended in a newline. After `{% if x
        // %}` and its line break, the indentation of a block tag on the next line is then removed
        // too.
        lineStarting = after > end + 2 ? src[after - 1] == '\n' : false;
        pos = after;
    }
    return out;
}

} // namespace lm::jinja
