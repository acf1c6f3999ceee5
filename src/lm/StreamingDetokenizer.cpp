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

std::optional<std::string> StreamingDetokenizer::nextPiece()
{
    // Decode from one token before the unread ones, so that decoders which treat the first token
    // specially (a SentencePiece leading space is dropped only at the start of a text) see the
    // new tokens in mid-text; the text of that earlier token is then cut off again.
    const std::string before = decodeRange(m_prefixOffset, m_readOffset);
    const std::string all = decodeRange(m_prefixOffset, m_tokens.size());
    if (all.size() >= utf8::replacementCharacter.size() &&
        all.compare(all.size() - utf8::replacementCharacter.size(), std::string::npos, utf8::replacementCharacter) == 0)
        return std::nullopt;
    std::string piece = all.size() > before.size() && all.compare(0, before.size(), before) == 0
                            ? all.substr(before.size())
                            : std::string();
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
    std::string rest = all.size() > before.size() && all.compare(0, before.size(), before) == 0
                           ? all.substr(before.size())
                           : std::string();
    m_tokens.clear();
    m_prefixOffset = m_readOffset = 0;
    return rest;
}

} // namespace lm
