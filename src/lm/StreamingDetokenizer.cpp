#include "lm/StreamingDetokenizer.h"

#include "lm/Tokenizer.h"
#include "lm/Utf8.h"

namespace lm {

StreamingDetokenizer::StreamingDetokenizer(const Tokenizer &tokenizer, bool skipSpecialTokens)
    : m_tokenizer(tokenizer), m_skipSpecial(skipSpecialTokens)
{
}

std::string StreamingDetokenizer::decodeRange(size_t from, size_t to) const
{
    return m_tokenizer.decode(std::vector<int32_t>(m_tokens.begin() + from, m_tokens.begin() + to), m_skipSpecial);
}

void StreamingDetokenizer::add(int32_t id)
{
    m_tokens.push_back(id);
}

namespace {

bool endsInReplacement(const std::string &s)
{
    return s.size() >= utf8::replacementCharacter.size() &&
           s.compare(s.size() - utf8::replacementCharacter.size(), std::string::npos, utf8::replacementCharacter) == 0;
}

// What `all` adds to `before`. A later byte token can change text already handed out: a run of
// SentencePiece byte tokens decodes as text only while its bytes are UTF-8, and as one U+FFFD per
// byte once a byte breaks it. What was handed out cannot be taken back, so the new text from where
// the two part is handed out: nothing that follows is ever lost.
std::string addedText(const std::string &before, const std::string &all)
{
    if (all.compare(0, before.size(), before) == 0)
        return all.substr(before.size());
    size_t common = 0;
    while (common < before.size() && common < all.size() && before[common] == all[common])
        ++common;
    while (common > 0 && (static_cast<unsigned char>(all[common]) & 0xC0) == 0x80)
        --common;
    return all.substr(common);
}

} // namespace

std::optional<std::string> StreamingDetokenizer::nextPiece()
{
    // Decode from one token before the unread ones, so that decoders which treat the first token
    // specially (a SentencePiece leading space is dropped only at the start of a text) see the
    // new tokens in mid-text; the text of that earlier token is then cut off again.
    const std::string before = decodeRange(m_prefixOffset, m_readOffset);
    const std::string all = decodeRange(m_prefixOffset, m_tokens.size());
    if (endsInReplacement(all))
        return std::nullopt;
    std::string piece = addedText(before, all);
    if (m_tokens.size() > m_readOffset) {
        // Keep one handed-out token as the next restart point.
        m_prefixOffset = m_readOffset;
        m_readOffset = m_tokens.size();
    }
    return piece;
}

std::string StreamingDetokenizer::push(int32_t id)
{
    add(id);
    return nextPiece().value_or(std::string());
}

std::string StreamingDetokenizer::flush()
{
    const std::string before = decodeRange(m_prefixOffset, m_readOffset);
    const std::string all = decodeRange(m_prefixOffset, m_tokens.size());
    std::string rest = addedText(before, all);
    m_tokens.clear();
    m_prefixOffset = m_readOffset = 0;
    return rest;
}

} // namespace lm
