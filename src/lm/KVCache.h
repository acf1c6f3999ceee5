#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace lm {

struct ForwardBuffers;

// Keys and values of one generation, per layer, for up to `capacity` positions, as 16-bit floats
// (half the memory and half the reading of a long history; their rounding, a relative 2^-11, is far
// below what the attention's result notices). Memory grows with the positions actually used, so a
// generous limit costs nothing until it is reached. Each layer keeps one key-value head's
// positions together, so attention reads a head's history as one run.
class KVCache
{
public:
    KVCache(int layers, int kvHeads, int headDim, int capacity);
    ~KVCache();

    int capacity() const { return m_capacity; }
    // Raises or lowers the limit; never below the positions already held.
    void setCapacity(int capacity) { m_capacity = std::max(capacity, m_length); }
    int length() const { return m_length; }
    // Keeps positions [0, length): fewer than held drops the rest (a prompt that differs after them).
    void setLength(int length)
    {
        m_length = length;
        if (length <= m_longFactorsFrom)
            m_longFactorsFrom = NoPosition;
    }
    // Makes room for positions [0, length); length <= capacity. Pointers from keys() and values()
    // are valid until the next call.
    void reserve(int length);
    // Frees the room beyond the positions held when most of it is unused: a chat that shares only
    // its start with a long earlier one must not keep the earlier one's memory.
    void trim();
    // Phi-3 style rotary scaling: the first held position whose key was rotated with the long
    // factors (each pass picks its set by the sequence's length), NoPosition when none was.
    static constexpr int NoPosition = 1 << 30;
    int longFactorsFrom() const { return m_longFactorsFrom; }
    void markLongFactorsFrom(int position) { m_longFactorsFrom = std::min(m_longFactorsFrom, position); }

    // Stores headDim values of the key and of the value of `head` at `position`.
    void store(int layer, int head, int position, const float *key, const float *value);
    // The keys, then the values, of `head` at positions [begin, end) as floats in `out`; returns out.data().
    const float *readHistory(int layer, int head, int begin, int end, std::vector<float> &out) const;
    size_t bytes() const;

    // The decoder's working memory for this sequence's passes, made at the first.
    ForwardBuffers &buffers();

private:
    // Makes room for exactly `positions` positions, keeping the held ones.
    void reallocate(int positions);

    size_t offset(int head, int position) const
    {
        return (size_t(head) * m_allocated + size_t(position)) * m_headDim;
    }

    int m_capacity;
    int m_length = 0;
    int m_allocated = 0;
    int m_kvHeads;
    int m_headDim;
    int m_longFactorsFrom = NoPosition;
    std::vector<std::vector<uint16_t>> m_keys;
    std::vector<std::vector<uint16_t>> m_values;
    std::unique_ptr<ForwardBuffers> m_buffers;
};

} // namespace lm
