/*
 * Holds a generation's attention history as half-precision floats, one key array and one value
 * array per layer, all with room for the same m_allocated positions. reserve() must cover a
 * position before store() writes it, and setLength() separately records how many count as held.
 * Growing or trimming changes the stride between heads, so both go through reallocate(), which
 * moves each head's run.
 */
#include "lm/KVCache.h"

#include "lm/ForwardBuffers.h"
#include "lm/Kernels.h"

#include <algorithm>
#include <cstring>

namespace lm {

KVCache::KVCache(int layers, int kvHeads, int headDim, int capacity)
    : m_capacity(capacity), m_kvHeads(kvHeads), m_headDim(headDim)
{
    m_keys.resize(size_t(layers));
    m_values.resize(size_t(layers));
}

KVCache::~KVCache() = default;

ForwardBuffers &KVCache::buffers()
{
    if (!m_buffers)
        m_buffers = std::make_unique<ForwardBuffers>();
    return *m_buffers;
}

// Room for 64 positions asked for 65 becomes 128, or 100 if that is the capacity.
void KVCache::reserve(int length)
{
    if (length <= m_allocated)
        return;
    // Doubling keeps the copies few; never beyond the capacity.
    reallocate(std::min(m_capacity, std::max(length, std::max(64, m_allocated * 2))));
}

void KVCache::trim()
{
    // Room of 4096 with 100 held shrinks to 100, while room of 200 or less stays as it is.
    if (m_allocated <= 2 * std::max(64, m_length))
        return;
    reallocate(std::max(m_length, std::min(m_capacity, 64)));
}

void KVCache::reallocate(int positions)
{
    const size_t keptRun = size_t(std::min(m_allocated, positions)) * m_headDim;
    // With headDim 4, going from 64 to 128 positions moves head 1 from element 256 to 512.
    const size_t oldRun = size_t(m_allocated) * m_headDim, newRun = size_t(positions) * m_headDim;
    auto move = [&](std::vector<uint16_t> &layer) {
        std::vector<uint16_t> resized(size_t(m_kvHeads) * newRun);
        for (int h = 0; h < m_kvHeads && keptRun > 0; ++h)
            std::memcpy(resized.data() + h * newRun, layer.data() + h * oldRun, keptRun * sizeof(uint16_t));
        layer = std::move(resized);
    };
    for (size_t l = 0; l < m_keys.size(); ++l) {
        move(m_keys[l]);
        move(m_values[l]);
    }
    m_allocated = positions;
}

void KVCache::store(int layer, int head, int position, const float *key, const float *value)
{
    floatsToHalves(key, m_headDim, m_keys[size_t(layer)].data() + offset(head, position));
    floatsToHalves(value, m_headDim, m_values[size_t(layer)].data() + offset(head, position));
}

const float *KVCache::readHistory(int layer, int head, int begin, int end, std::vector<float> &out) const
{
    const int n = (end - begin) * m_headDim;
    out.resize(size_t(2) * n);
    halvesToFloats(m_keys[size_t(layer)].data() + offset(head, begin), n, out.data());
    halvesToFloats(m_values[size_t(layer)].data() + offset(head, begin), n, out.data() + n);
    return out.data();
}

size_t KVCache::bytes() const
{
    return m_keys.size() * 2 * size_t(m_allocated) * m_kvHeads * m_headDim * sizeof(uint16_t);
}

} // namespace lm
