/*
 * Turns a word into token ids by byte-pair merging. setVocabulary has to come first, because
 * addMerge resolves both parts and their join to ids, and the order of the addMerge calls sets the
 * ranks. encodeWord then splits the word into characters, maps each to an id, to byte tokens or to
 * the unknown token, and joins neighbouring symbols, lowest rank first, until no known pair is
 * left. The merges sit in an open-addressing table keyed by the two ids packed into 64 bits.
 */
#include "lm/BpeModel.h"

#include "lm/Utf8.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace lm {

const BpeModel::Merge *BpeModel::MergeTable::find(uint64_t key) const
{
    // Before the first insert the shift is still 64, which is undefined for a 64-bit value, so an
    // empty table has to return before hashing.
    if (m_slots.empty())
        return nullptr;
    const size_t mask = m_slots.size() - 1;
    // The product's top bits pick the slot: with 1024 slots the shift is 54, which leaves an index
    // from 0 to 1023. Probing ends because insert keeps at least half the slots empty.
    for (size_t i = (key * 0x9E3779B97F4A7C15ull) >> m_shift;; i = (i + 1) & mask) {
        if (m_slots[i].first == key)
            return &m_slots[i].second;
        if (m_slots[i].first == empty)
            return nullptr;
    }
}

bool BpeModel::MergeTable::insert(uint64_t key, Merge merge)
{
    // 512 entries fit in 1024 slots; the 513th (1026 > 1024) doubles the table first.
    if ((m_size + 1) * 2 > m_slots.size())
        grow();
    const size_t mask = m_slots.size() - 1;
    for (size_t i = (key * 0x9E3779B97F4A7C15ull) >> m_shift;; i = (i + 1) & mask) {
        if (m_slots[i].first == key)
            return false;
        if (m_slots[i].first == empty) {
            m_slots[i] = {key, merge};
            ++m_size;
            return true;
        }
    }
}

void BpeModel::MergeTable::grow()
{
    std::vector<std::pair<uint64_t, Merge>> old = std::move(m_slots);
    const size_t capacity = old.empty() ? 1024 : old.size() * 2;
    m_slots.assign(capacity, {empty, Merge{0, 0}});
    m_shift = 64 - __builtin_ctzll(capacity);
    m_size = 0;
    // A slot depends on the shift, so each entry is placed anew. The doubled table has room for
    // all of them, so these inserts do not grow it again.
    for (const auto &[key, merge] : old)
        if (key != empty)
            insert(key, merge);
}

int32_t BpeModel::idOfCharacter(std::string_view ch, uint32_t codePoint) const
{
    // Higher code points, and the 0xFFFFFFFF that encodeWord passes for a stray byte, take the map
    // lookup by text.
    if (codePoint < m_charIds.size())
        return m_charIds[codePoint];
    return tokenId(ch);
}

bool BpeModel::setVocabulary(Vocabulary vocabulary, const std::string &unkToken, bool byteFallback, bool fuseUnk,
                             bool ignoreMerges, std::string &error)
{
    m_vocab = std::move(vocabulary);
    m_maxId = -1;
    m_charIds.assign(0x10000, -1);
    for (const auto &[token, id] : m_vocab) {
        m_maxId = std::max(m_maxId, id);
        const size_t n = token.empty() ? 0 : utf8::sequenceLength(token, 0);
        if (n != 0 && n == token.size()) {
            const uint32_t cp = utf8::codePoint(token, 0, n);
            if (cp < m_charIds.size())
                m_charIds[cp] = id;
        }
    }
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
    m_merges.insert(pairKey(a, b), Merge{static_cast<int32_t>(m_merges.size()), merged});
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
    // With merges ignored, a word that is itself a token becomes that one id; other words still go
    // through the merges below.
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
    // A doubly linked list held in a vector: a merge relinks indexes and moves nothing, so the
    // positions stored in the heap stay valid.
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
        const uint32_t codePoint = n == 1 && static_cast<unsigned char>(word[i]) >= 0x80 ? 0xFFFFFFFF : utf8::codePoint(word, i, n);
        i += n;
        if (const int32_t id = idOfCharacter(ch, codePoint); id >= 0) {
            pushSymbol(id);
            continue;
        }
        if (m_byteFallback) {
            bool all = true;
            for (const char c : ch)
                all = all && m_byteTokens[static_cast<unsigned char>(c)] >= 0;
            // All bytes or none: "é" becomes <0xC3> <0xA9> only when both tokens exist, otherwise
            // the whole character falls to the unknown token.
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

    // Candidate pairs as (rank, position of the left symbol) in one word, smallest first; a
    // candidate whose symbols have changed since is recognised by its pair no longer having
    // that rank.
    std::vector<uint64_t> heap;
    heap.reserve(symbols.size());
    const auto candidate = [&](int32_t left) -> const Merge * {
        if (left < 0 || symbols[left].next < 0)
            return nullptr;
        return m_merges.find(pairKey(symbols[left].id, symbols[symbols[left].next].id));
    };
    const auto key = [](const Merge &m, int32_t left) {
        // Rank in the high half, position in the low half: equal ranks merge from left to right,
        // and rank 2 at any position comes before rank 3.
        return (static_cast<uint64_t>(static_cast<uint32_t>(m.rank)) << 32) | static_cast<uint32_t>(left);
    };
    for (int32_t i = 0; i + 1 < static_cast<int32_t>(symbols.size()); ++i)
        if (const Merge *m = candidate(i))
            heap.push_back(key(*m, i));
    const auto later = std::greater<uint64_t>();
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const uint64_t top = heap.back();
        heap.pop_back();
        const auto leftIndex = static_cast<int32_t>(top & 0xFFFFFFFFu);
        const auto rank = static_cast<int32_t>(top >> 32);
        if (symbols[leftIndex].id < 0)
            continue;
        const Merge *m = candidate(leftIndex);
        if (!m || m->rank != rank)
            continue; // stale: one side was merged away since
        Symbol &left = symbols[leftIndex];
        const int32_t rightIndex = left.next;
        Symbol &right = symbols[rightIndex];
        left.id = m->merged;
        left.next = right.next;
        if (right.next >= 0)
            symbols[right.next].prev = leftIndex;
        right.id = -1;
        right.next = -1;
        // Only the pairs on either side of the joined symbol are new. With merges "b c" (rank 0)
        // and "a bc" (rank 1), "abc" first joins symbols 1 and 2, which puts (a, bc) on the heap
        // for symbol 0.
        for (const int32_t at : {left.prev, leftIndex}) {
            if (const Merge *next = candidate(at)) {
                heap.push_back(key(*next, at));
                std::push_heap(heap.begin(), heap.end(), later);
            }
        }
    }
    // The left symbol takes over each join, so symbol 0 is never merged away and the walk can
    // start there.
    for (int32_t i = symbols.empty() ? -1 : 0; i >= 0; i = symbols[i].next)
        out.push_back(symbols[i].id);
}

} // namespace lm
