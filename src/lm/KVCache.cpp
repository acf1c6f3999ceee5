#include "lm/KVCache.h"

#include <algorithm>
#include <cstring>

namespace lm {

KVCache::KVCache(int layers, int kvHeads, int headDim, int capacity, bool longRopeFactors)
    : m_capacity(capacity), m_kvHeads(kvHeads), m_headDim(headDim), m_longRopeFactors(longRopeFactors)
{
    m_keys.resize(size_t(layers));
    m_values.resize(size_t(layers));
}

void KVCache::reserve(int length)
{
    if (length <= m_allocated)
        return;
    // Doubling keeps the copies few; never beyond the capacity.
    const int target = std::min(m_capacity, std::max(length, std::max(64, m_allocated * 2)));
    const size_t oldRun = size_t(m_allocated) * m_headDim, newRun = size_t(target) * m_headDim;
    auto grow = [&](std::vector<float> &layer) {
        std::vector<float> bigger(size_t(m_kvHeads) * newRun);
        for (int h = 0; h < m_kvHeads && oldRun > 0; ++h)
            std::memcpy(bigger.data() + h * newRun, layer.data() + h * oldRun, oldRun * sizeof(float));
        layer = std::move(bigger);
    };
    for (size_t l = 0; l < m_keys.size(); ++l) {
        grow(m_keys[l]);
        grow(m_values[l]);
    }
    m_allocated = target;
}

size_t KVCache::bytes() const
{
    return m_keys.size() * 2 * size_t(m_allocated) * m_kvHeads * m_headDim * sizeof(float);
}

} // namespace lm
