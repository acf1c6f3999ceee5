#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lm::utf8 {

// Length of the well-formed UTF-8 sequence at `s[i]`, or 0 when the bytes there are not one
// (overlong forms, surrogates, values past U+10FFFF and truncated sequences count as bad).
inline size_t sequenceLength(std::string_view s, size_t i)
{
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80)
        return 1;
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size())
        return 0;
    if (b(i + 1) < lo || b(i + 1) > hi)
        return 0;
    for (size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF)
            return 0;
    return n;
}

inline bool isValid(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        const size_t n = sequenceLength(s, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

inline void append(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Code point of the well-formed sequence of `n` bytes at `s[i]`.
inline uint32_t codePoint(std::string_view s, size_t i, size_t n)
{
    const auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[k])); };
    switch (n) {
    case 1: return b(i);
    case 2: return ((b(i) & 0x1F) << 6) | (b(i + 1) & 0x3F);
    case 3: return ((b(i) & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    default: return ((b(i) & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
    }
}

inline constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// Length of the bad stretch at `s[i]` that one U+FFFD replaces: the longest start of a
// well-formed sequence found there, at least one byte (the "maximal subpart" rule that Python
// and most decoders follow).
inline size_t badLength(std::string_view s, size_t i)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    else
        return 1;
    size_t k = 1;
    while (k < n && i + k < s.size()) {
        const unsigned char b = static_cast<unsigned char>(s[i + k]);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF))
            break;
        ++k;
    }
    return k;
}

// Bad stretches become U+FFFD.
inline std::string sanitized(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const size_t n = sequenceLength(s, i);
        if (n == 0) {
            out += replacementCharacter;
            i += badLength(s, i);
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

// `s` without the characters at its ends (`left`, `right`) that `strips` takes: it is handed each
// character's bytes (a well-formed sequence, or a single byte that is not one) and its code point
// (0 for such a byte), from the end inwards until it declines one.
template <typename Strips>
std::string_view stripEnds(std::string_view s, bool left, bool right, Strips strips)
{
    size_t b = 0, e = s.size();
    if (left)
        while (b < e) {
            const size_t n = sequenceLength(s, b);
            if (!strips(s.substr(b, n ? n : 1), n ? codePoint(s, b, n) : 0u))
                break;
            b += n ? n : 1;
        }
    if (right)
        while (e > b) {
            size_t start = e - 1;
            while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
                --start;
            if (sequenceLength(s, start) != e - start)
                start = e - 1; // not a whole character: the last byte on its own
            const size_t n = e - start;
            const bool whole = sequenceLength(s, start) == n;
            if (!strips(s.substr(start, n), whole ? codePoint(s, start, n) : 0u))
                break;
            e = start;
        }
    return s.substr(b, e - b);
}

} // namespace lm::utf8
