#pragma once

#include <cstddef>
#include <vector>

namespace lm {

// Keys and values of one generation, per layer, for up to `capacity` positions. Memory grows with
// the positions actually used, so a generous limit costs nothing until it is reached. Each layer
// keeps one key-value head's positions together, so attention reads a head's history as one run.
class KVCache
{
public:
    KVCache(int layers, int kvHeads, int headDim, int capacity, bool longRopeFactors = false);

    int capacity() const { return m_capacity; }
    int length() const { return m_length; }
    void setLength(int length) { m_length = length; }
    // Makes room for positions [0, length); length <= capacity. Pointers from keys() and values()
    // are valid until the next call.
    void reserve(int length);
    // Phi-3 style rotary scaling picks one factor set per generation.
    bool longRopeFactors() const { return m_longRopeFactors; }

    // headDim values of `head` at `position`; the following positions of the head come right after.
    float *keys(int layer, int head, int position) { return m_keys[layer].data() + offset(head, position); }
    float *values(int layer, int head, int position) { return m_values[layer].data() + offset(head, position); }
    const float *keys(int layer, int head, int position) const
    {
        return m_keys[layer].data() + offset(head, position);
    }
    const float *values(int layer, int head, int position) const
    {
        return m_values[layer].data() + offset(head, position);
    }
    size_t bytes() const;

private:
    size_t offset(int head, int position) const
    {
        return (size_t(head) * m_allocated + size_t(position)) * m_headDim;
    }

    int m_capacity;
    int m_length = 0;
    int m_allocated = 0;
    int m_kvHeads;
    int m_headDim;
    bool m_longRopeFactors;
    std::vector<std::vector<float>> m_keys;
    std::vector<std::vector<float>> m_values;
};

} // namespace lm
