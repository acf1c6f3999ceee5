#pragma once

#include <string>
#include <string_view>

namespace lm::unicode {

// Text rules of the published tokenizers and of Python's Jinja, on UTF-8 bytes and with ICU's
// tables, so a character such as U+3000 or a raw U+FEFF is treated as they treat it. Bytes that
// are not UTF-8 pass through unchanged where a rule only reads characters, and become U+FFFD
// where a rule rewrites them.

// Unicode's White_Space: what the tokenizers strip (a space, U+0085, U+00A0, U+2028, U+3000; not
// U+180E, U+200B or U+FEFF).
bool isWhiteSpace(char32_t c);
// Python's str.isspace(): White_Space and the four separators U+001C to U+001F, what strip(),
// split() and Jinja's trim treat as blanks.
bool isPythonSpace(char32_t c);

enum class NormalForm { Nfc, Nfd, Nfkc, Nfkd };
std::string normalized(std::string_view text, NormalForm form);

// Full case mappings without a locale, as Python's str.lower() and str.upper() (ß becomes SS).
std::string lower(std::string_view text);
std::string upper(std::string_view text);
// Python's str.title(): a cased character after an uncased one takes its title case, the rest
// their lower case ("o'neil x1y" becomes "O'Neil X1Y").
std::string pythonTitle(std::string_view text);
// Python's str.capitalize(): the first character in title case, the rest in lower case.
std::string capitalize(std::string_view text);
// Jinja's title filter: each stretch after blanks or one of -({[< starts upper-cased, the rest
// of it lower-cased ("o'neil x1y" becomes "O'neil X1y").
std::string jinjaTitle(std::string_view text);

// Python's strip(): `left`/`right` select the ends; blanks are isPythonSpace.
std::string_view stripPythonSpace(std::string_view text, bool left, bool right);

} // namespace lm::unicode
