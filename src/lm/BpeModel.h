#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lm {

// The BPE model of a tokenizer.json: the vocabulary, the merges by rank and what happens to a
// character the vocabulary lacks (byte fallback to "<0xNN>" tokens, else the unknown token).
// Merging keeps the candidate pairs in a heap, so a long word costs n log n, not n².
class BpeModel {
public:
    struct StringHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using Vocabulary = std::unordered_map<std::string, int32_t, StringHash, std::equal_to<>>;

    // Takes the vocabulary; merges are added in rank order afterwards. `unkToken` may be empty.
    bool setVocabulary(Vocabulary vocabulary, const std::string &unkToken, bool byteFallback, bool fuseUnk,
                       bool ignoreMerges, std::string &error);
    // The next merge in rank order; fails when a part or the merged token is not in the vocabulary.
    bool addMerge(std::string_view left, std::string_view right, std::string &error);

    void encodeWord(std::string_view word, std::vector<int32_t> &out) const;

    int32_t tokenId(std::string_view token) const;
    const Vocabulary &vocabulary() const { return m_vocab; }
    int32_t maxId() const { return m_maxId; }
    size_t mergeCount() const { return m_merges.size(); }

private:
    struct Merge {
        int32_t rank;
        int32_t merged;
    };
    static uint64_t pairKey(int32_t a, int32_t b)
    {
        return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
    }

    // Merges by the pair of ids, open addressing in one array: the lookup of every candidate pair
    // stays within a cache line or two, where a node-based map chases a pointer each time.
    class MergeTable {
    public:
        const Merge *find(uint64_t key) const;
        bool insert(uint64_t key, Merge merge); // false when the key is present
        size_t size() const { return m_size; }

    private:
        static constexpr uint64_t empty = ~uint64_t(0);
        void grow();
        std::vector<std::pair<uint64_t, Merge>> m_slots;
        size_t m_size = 0;
        int m_shift = 64;
    };

    int32_t idOfCharacter(std::string_view ch, uint32_t codePoint) const;

    Vocabulary m_vocab;
    MergeTable m_merges;
    // Ids of the vocabulary's single characters below U+10000 (-1 for none), the start of every word.
    std::vector<int32_t> m_charIds;
    std::array<int32_t, 256> m_byteTokens{};
    int32_t m_unk = -1;
    int32_t m_maxId = -1;
    bool m_byteFallback = false;
    bool m_fuseUnk = false;
    bool m_ignoreMerges = false;
};

} // namespace lm
