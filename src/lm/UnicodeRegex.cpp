#include "lm/UnicodeRegex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace lm {

namespace {

// The JIT matcher's stack; the default 32 KiB is too small for long runs of letters or spaces.
pcre2_jit_stack *threadJitStack()
{
    struct Holder {
        pcre2_jit_stack *stack = pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr);
        ~Holder() { pcre2_jit_stack_free(stack); }
    };
    thread_local Holder holder;
    return holder.stack;
}

// The published tokenizers' \s is Unicode's White_Space; PCRE2's also matches U+180E (and its \h
// list), which would split "\u180e\u180e!" where they do not.
std::string withWhiteSpaceClasses(std::string_view pattern)
{
    std::string out;
    out.reserve(pattern.size() + 32);
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '\\' || i + 1 == pattern.size()) {
            out += pattern[i];
            continue;
        }
        const char next = pattern[++i];
        if (next == 's') {
            out += "\\p{White_Space}";
        } else if (next == 'S') {
            out += "\\P{White_Space}";
        } else if (next == 'Q') {
            // Quoted text stays as written, up to its \E.
            const size_t end = pattern.find("\\E", i + 1);
            const size_t stop = end == std::string_view::npos ? pattern.size() : end + 2;
            out.append(pattern.substr(i - 1, stop - (i - 1)));
            i = stop - 1;
        } else {
            out += '\\';
            out += next;
        }
    }
    return out;
}

} // namespace

UnicodeRegex::~UnicodeRegex()
{
    pcre2_code_free(static_cast<pcre2_code *>(m_code));
}

std::unique_ptr<UnicodeRegex> UnicodeRegex::compile(std::string_view pattern, std::string &error)
{
    int code = 0;
    PCRE2_SIZE offset = 0;
    const std::string translated = withWhiteSpaceClasses(pattern);
    pcre2_code *re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(),
                                   PCRE2_UTF | PCRE2_UCP, &code, &offset, nullptr);
    if (!re) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(code, message, sizeof message);
        error = "bad regular expression at offset " + std::to_string(offset) + ": " +
                reinterpret_cast<const char *>(message);
        return nullptr;
    }
    pcre2_jit_compile(re, PCRE2_JIT_COMPLETE); // without JIT the interpreter still works
    return std::unique_ptr<UnicodeRegex>(new UnicodeRegex(re));
}

std::vector<std::pair<size_t, size_t>> UnicodeRegex::findAll(std::string_view text) const
{
    auto *re = static_cast<pcre2_code *>(m_code);
    std::vector<std::pair<size_t, size_t>> matches;
    pcre2_match_data *data = pcre2_match_data_create_from_pattern(re, nullptr);
    pcre2_match_context *context = pcre2_match_context_create(nullptr);
    // A hostile pattern that backtracks without end gives up instead of hanging; the text it
    // could not match stays one piece.
    pcre2_set_match_limit(context, 1'000'000);
    if (pcre2_jit_stack *stack = threadJitStack())
        pcre2_jit_stack_assign(context, nullptr, stack);
    const auto *subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    size_t start = 0;
    while (start <= text.size()) {
        const int rc = pcre2_match(re, subject, text.size(), start, PCRE2_NO_UTF_CHECK, data, context);
        if (rc < 0)
            break;
        const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(data);
        const size_t b = ov[0], e = ov[1];
        if (e > b) {
            matches.emplace_back(b, e);
            start = e;
        } else {
            // An empty match: step over one whole character.
            if (b >= text.size())
                break;
            start = b + 1;
            while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
                ++start;
        }
    }
    pcre2_match_context_free(context);
    pcre2_match_data_free(data);
    return matches;
}

} // namespace lm
