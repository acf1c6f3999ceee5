#include "lm/BpeModel.h"

#include "lm/Utf8.h"

#include <algorithm>
#include <cstdio>
#include <queue>

namespace lm {

bool BpeModel::setVocabulary(Vocabulary vocabulary, const std::string &unkToken, bool byteFallback, bool fuseUnk,
                             bool ignoreMerges, std::string &error)
{
    m_vocab = std::move(vocabulary);
    m_maxId = -1;
    for (const auto &[token, id] : m_vocab)
        m_maxId = std::max(m_maxId, id);
    m_unk = -1;
    if (!unkToken.empty()) {
        m_unk = tokenId(unkToken);
        if (m_unk < 0) {
            error = "the unknown token \"" + unkToken + "\" is not in the vocabulary";
            return false;
        }
    }
    m_byteFallback = byteFallback;
    m_fuseUnk = fuseUnk;
    m_ignoreMerges = ignoreMerges;
    for (int b = 0; b < 256; ++b) {
        char name[8];
        std::snprintf(name, sizeof name, "<0x%02X>", b);
        m_byteTokens[b] = tokenId(name);
    }
    return true;
}

bool BpeModel::addMerge(std::string_view left, std::string_view right, std::string &error)
{
    const int32_t a = tokenId(left), b = tokenId(right);
    std::string joined;
    joined.reserve(left.size() + right.size());
    joined.append(left).append(right);
    const int32_t merged = tokenId(joined);
    if (a < 0 || b < 0 || merged < 0) {
        error = "the merge \"" + std::string(left) + " " + std::string(right) +
                "\" names a token that is not in the vocabulary";
        return false;
    }
    // A repeated merge keeps its first (best) rank.
    m_merges.try_emplace(pairKey(a, b), Merge{static_cast<int32_t>(m_merges.size()), merged});
    return true;
}

int32_t BpeModel::tokenId(std::string_view token) const
{
    const auto it = m_vocab.find(token);
    return it == m_vocab.end() ? -1 : it->second;
}

void BpeModel::encodeWord(std::string_view word, std::vector<int32_t> &out) const
{
    if (word.empty())
        return;
    if (m_ignoreMerges) {
        if (const int32_t id = tokenId(word); id >= 0) {
            out.push_back(id);
            return;
        }
    }

    struct Symbol {
        int32_t id;
        int32_t prev;
        int32_t next;
    };
    std::vector<Symbol> symbols;
    symbols.reserve(word.size());
    const auto pushSymbol = [&](int32_t id) {
        const auto index = static_cast<int32_t>(symbols.size());
        symbols.push_back({id, index - 1, -1});
        if (index > 0)
            symbols[index - 1].next = index;
    };
    for (size_t i = 0; i < word.size();) {
        size_t n = utf8::sequenceLength(word, i);
        if (n == 0)
            n = 1; // callers pass valid UTF-8; a stray byte stays a byte
        const std::string_view ch = word.substr(i, n);
        i += n;
        if (const int32_t id = tokenId(ch); id >= 0) {
            pushSymbol(id);
            continue;
        }
        if (m_byteFallback) {
            bool all = true;
            for (const char c : ch)
                all = all && m_byteTokens[static_cast<unsigned char>(c)] >= 0;
            if (all) {
                for (const char c : ch)
                    pushSymbol(m_byteTokens[static_cast<unsigned char>(c)]);
                continue;
            }
        }
        if (m_unk >= 0) {
            if (m_fuseUnk && !symbols.empty() && symbols.back().id == m_unk)
                continue;
            pushSymbol(m_unk);
        }
        // Without an unknown token a character the vocabulary lacks is dropped.
    }

    struct Candidate {
        int32_t rank;
        int32_t left;
        int32_t leftId;
        int32_t rightId;
        int32_t merged;
        bool operator>(const Candidate &o) const { return rank != o.rank ? rank > o.rank : left > o.left; }
    };
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> heap;
    const auto consider = [&](int32_t left) {
        if (left < 0)
            return;
        const int32_t right = symbols[left].next;
        if (right < 0)
            return;
        const auto it = m_merges.find(pairKey(symbols[left].id, symbols[right].id));
        if (it != m_merges.end())
            heap.push({it->second.rank, left, symbols[left].id, symbols[right].id, it->second.merged});
    };
    for (int32_t i = 0; i + 1 < static_cast<int32_t>(symbols.size()); ++i)
        consider(i);
    while (!heap.empty()) {
        const Candidate c = heap.top();
        heap.pop();
        Symbol &left = symbols[c.left];
        if (left.id != c.leftId || left.next < 0 || symbols[left.next].id != c.rightId)
            continue; // stale: one side was merged away since
        const int32_t rightIndex = left.next;
        Symbol &right = symbols[rightIndex];
        left.id = c.merged;
        left.next = right.next;
        if (right.next >= 0)
            symbols[right.next].prev = c.left;
        right.id = -1;
        right.next = -1;
        consider(left.prev);
        consider(c.left);
    }
    for (int32_t i = symbols.empty() ? -1 : 0; i >= 0; i = symbols[i].next)
        out.push_back(symbols[i].id);
}

} // namespace lm
