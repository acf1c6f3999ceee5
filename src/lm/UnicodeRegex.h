#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lm {

// A regular expression with Unicode classes (\p{L}, \p{N}, Unicode \s) over UTF-8 text, as the
// split patterns of byte-level tokenizers use them. Backed by PCRE2 (UTF and UCP, JIT when the
// machine has it). The compiled pattern is shared; each search has its own match state.
class UnicodeRegex {
public:
    ~UnicodeRegex();
    UnicodeRegex(const UnicodeRegex &) = delete;
    UnicodeRegex &operator=(const UnicodeRegex &) = delete;

    static std::unique_ptr<UnicodeRegex> compile(std::string_view pattern, std::string &error);

    // Byte ranges [begin, end) of the successive non-overlapping, non-empty matches in `text`,
    // which must be valid UTF-8.
    std::vector<std::pair<size_t, size_t>> findAll(std::string_view text) const;

private:
    explicit UnicodeRegex(void *code) : m_code(code) {}
    void *m_code; // pcre2_code_8
};

} // namespace lm
