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

void KVCache::reserve(int length)
{
    if (length <= m_allocated)
        return;
    // Doubling keeps the copies few; never beyond the capacity.
    const int target = std::min(m_capacity, std::max(length, std::max(64, m_allocated * 2)));
    const size_t oldRun = size_t(m_allocated) * m_headDim, newRun = size_t(target) * m_headDim;
    auto grow = [&](std::vector<uint16_t> &layer) {
        std::vector<uint16_t> bigger(size_t(m_kvHeads) * newRun);
        for (int h = 0; h < m_kvHeads && oldRun > 0; ++h)
            std::memcpy(bigger.data() + h * newRun, layer.data() + h * oldRun, oldRun * sizeof(uint16_t));
        layer = std::move(bigger);
    };
    for (size_t l = 0; l < m_keys.size(); ++l) {
        grow(m_keys[l]);
        grow(m_values[l]);
    }
    m_allocated = target;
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
