#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lm {

class Tokenizer;

// Turns generated tokens into text as they come. Only whole UTF-8 characters are handed out: while
// the newest token leaves a character incomplete (the decoded text ends in U+FFFD) its bytes are
// held back and arrive with a later piece. Decoding always restarts one token before the new text,
// so a SentencePiece "▁" keeps its space in mid-text and loses it only at the very start.
// The tokenizer must outlive the detokenizer. Not thread-safe (one per generation).
class StreamingDetokenizer {
public:
    explicit StreamingDetokenizer(const Tokenizer &tokenizer, bool skipSpecialTokens = true);

    void add(int32_t id);
    // The text added since the previous piece ("" when nothing was added), or nothing while the
    // text ends in an incomplete character.
    std::optional<std::string> nextPiece();

    // add + nextPiece, with "" while held back.
    std::string push(int32_t id);
    // Whatever is still held back, incomplete characters decoded as U+FFFD; then starts afresh.
    std::string flush();

private:
    std::string decodeRange(size_t from, size_t to) const;

    const Tokenizer &m_tokenizer;
    bool m_skipSpecial;
    std::vector<int32_t> m_tokens;
    size_t m_prefixOffset = 0; // decoding restarts here (the token before the unread text)
    size_t m_readOffset = 0;   // tokens before this have been handed out
};

} // namespace lm
