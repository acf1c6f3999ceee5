/*
 * Normalizes, re-cases and strips UTF-8 text, with ICU supplying the character data. The rewriting
 * functions go through one helper, which repairs malformed bytes first and hands back its input
 * when ICU reports a failure. The two title-case functions walk the text character by character,
 * recase the first letters at once and send the stretches between them to the lower-casing
 * function as whole runs. Stripping rewrites nothing and returns a narrower view of the caller's
 * bytes. Nothing is kept between calls.
 */
#include "lm/UnicodeText.h"

#include "lm/Utf8.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace lm::unicode {

namespace {

// ICU reads and writes UTF-8 directly: no conversion through UTF-16 that could lose a leading
// U+FEFF.
template <typename Map> std::string mapped(std::string_view text, Map &&map)
{
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    // `clean` stays empty for valid text, so that case makes no copy. Repaired text is never
    // empty, since each bad stretch leaves a U+FFFD, and so emptiness alone tells the next line
    // which of the two to read.
    const std::string clean = utf8::isValid(text) ? std::string() : utf8::sanitized(text);
    const std::string_view input = clean.empty() ? text : std::string_view(clean);
    map(icu::StringPiece(input.data(), static_cast<int32_t>(input.size())), sink, status);
    // The sink may already hold part of the output at this point; it is dropped, and the whole
    // repaired input is returned instead.
    if (U_FAILURE(status))
        return std::string(input);
    return out;
}

// Calls f(begin, length, codePoint) for each character; a bad byte counts as U+FFFD of one byte.
template <typename F> void forEachCodePoint(std::string_view s, F &&f)
{
    // Offsets refer to the original bytes, so callers can cut `s` with them. A bad byte advances
    // by one, unlike utf8::sanitized(), which replaces a whole bad stretch: a three-byte character
    // cut after two bytes gives two calls here.
    for (size_t i = 0; i < s.size();) {
        const size_t n = utf8::sequenceLength(s, i);
        if (n == 0) {
            f(i, size_t(1), char32_t(0xFFFD));
            ++i;
        } else {
            f(i, n, static_cast<char32_t>(utf8::codePoint(s, i, n)));
            i += n;
        }
    }
}

std::string titleOfOne(std::string_view character)
{
    // The whole-string option keeps ICU from looking for a word start: the character is one.
    return mapped(character, [](icu::StringPiece in, icu::ByteSink &sink, UErrorCode &status) {
        icu::CaseMap::utf8ToTitle("", U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_LOWERCASE, nullptr, in, sink, nullptr,
                                  status);
    });
}

} // namespace

bool isWhiteSpace(char32_t c)
{
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool isPythonSpace(char32_t c)
{
    // U+001C to U+001F lack the White_Space property, so they are tested by number.
    return (c >= 0x1C && c <= 0x1F) || isWhiteSpace(c);
}

std::string normalized(std::string_view text, NormalForm form)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *normalizer = nullptr;
    switch (form) {
    // ICU owns these instances and shares them; they must not be deleted.
    case NormalForm::Nfc: normalizer = icu::Normalizer2::getNFCInstance(status); break;
    case NormalForm::Nfd: normalizer = icu::Normalizer2::getNFDInstance(status); break;
    case NormalForm::Nfkc: normalizer = icu::Normalizer2::getNFKCInstance(status); break;
    case NormalForm::Nfkd: normalizer = icu::Normalizer2::getNFKDInstance(status); break;
    }
    // Without a normalizer the text comes back byte for byte, malformed bytes included.
    if (U_FAILURE(status) || !normalizer)
        return std::string(text);
    return mapped(text, [&](icu::StringPiece in, icu::ByteSink &sink, UErrorCode &st) {
        normalizer->normalizeUTF8(0, in, sink, nullptr, st);
    });
}

std::string lower(std::string_view text)
{
    return mapped(text, [](icu::StringPiece in, icu::ByteSink &sink, UErrorCode &status) {
        // The empty locale is ICU's root locale. A null one would mean the process default, and
        // under Turkish rules "I" would not become "i".
        icu::CaseMap::utf8ToLower("", 0, in, sink, nullptr, status);
    });
}

std::string upper(std::string_view text)
{
    return mapped(text, [](icu::StringPiece in, icu::ByteSink &sink, UErrorCode &status) {
        icu::CaseMap::utf8ToUpper("", 0, in, sink, nullptr, status);
    });
}

std::string pythonTitle(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool previousCased = false;
    size_t lowerFrom = std::string_view::npos; // a run lowered as a whole keeps the final-sigma rule
    const auto flushLower = [&](size_t end) {
        if (lowerFrom != std::string_view::npos)
            out += lower(text.substr(lowerFrom, end - lowerFrom));
        lowerFrom = std::string_view::npos;
    };
    // For "o'neil x1y": "o" is titled, "'" follows a cased letter and opens a run, "n" follows the
    // uncased "'" and so flushes the run and is titled. "eil " is the next run, then "X", "1" and
    // "Y".
    forEachCodePoint(text, [&](size_t i, size_t n, char32_t c) {
        if (previousCased) {
            if (lowerFrom == std::string_view::npos)
                lowerFrom = i;
        } else {
            flushLower(i);
            out += titleOfOne(text.substr(i, n));
        }
        previousCased = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED);
    });
    flushLower(text.size());
    return out;
}

std::string capitalize(std::string_view text)
{
    if (text.empty())
        return {};
    // A malformed first byte has length 0; counting it as one byte keeps it out of the lower-cased
    // rest.
    const size_t n = std::max<size_t>(1, utf8::sequenceLength(text, 0));
    return titleOfOne(text.substr(0, n)) + lower(text.substr(n));
}

std::string jinjaTitle(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool wordStart = true;
    // Start of the pending part of a word after its first character, or npos when there is none.
    size_t wordFrom = std::string_view::npos;
    const auto flushWord = [&](size_t end) {
        if (wordFrom != std::string_view::npos)
            out += lower(text.substr(wordFrom, end - wordFrom));
        wordFrom = std::string_view::npos;
    };
    forEachCodePoint(text, [&](size_t i, size_t n, char32_t c) {
        const bool separator = isPythonSpace(c) || c == '-' || c == '(' || c == '{' || c == '[' || c == '<';
        if (separator) {
            flushWord(i);
            out.append(text.substr(i, n));
            wordStart = true;
        } else if (wordStart) {
            // Upper case, not title case: a leading "ß" becomes "SS" here and "Ss" in
            // pythonTitle().
            out += upper(text.substr(i, n));
            wordStart = false;
        } else if (wordFrom == std::string_view::npos) {
            wordFrom = i;
        }
    });
    flushWord(text.size());
    return out;
}

std::string_view stripPythonSpace(std::string_view text, bool left, bool right)
{
    return utf8::stripEnds(text, left, right, [](std::string_view character, uint32_t c) {
        // Code 0 stands for a malformed byte or a real NUL. Either one ends the stripping, so
        // broken bytes at an edge are kept.
        return !character.empty() && c != 0 && isPythonSpace(c);
    });
}

} // namespace lm::unicode
