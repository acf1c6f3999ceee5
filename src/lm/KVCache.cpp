#include "lm/KVCache.h"

#include <algorithm>

namespace lm {

KVCache::KVCache(int layers, int kvHeads, int headDim, int capacity, bool longRopeFactors)
    : m_capacity(capacity), m_rowSize(size_t(kvHeads) * headDim), m_longRopeFactors(longRopeFactors)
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
    for (size_t l = 0; l < m_keys.size(); ++l) {
        m_keys[l].resize(size_t(target) * m_rowSize);
        m_values[l].resize(size_t(target) * m_rowSize);
    }
    m_allocated = target;
}

size_t KVCache::bytes() const
{
    return m_keys.size() * 2 * size_t(m_allocated) * m_rowSize * sizeof(float);
}

} // namespace lm
