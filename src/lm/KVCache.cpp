#include "lm/KVCache.h"

namespace lm {

KVCache::KVCache(int layers, int kvHeads, int headDim, int capacity, bool longRopeFactors)
    : m_capacity(capacity), m_rowSize(size_t(kvHeads) * headDim), m_longRopeFactors(longRopeFactors)
{
    m_keys.resize(size_t(layers));
    m_values.resize(size_t(layers));
    for (int l = 0; l < layers; ++l) {
        m_keys[l].resize(size_t(capacity) * m_rowSize);
        m_values[l].resize(size_t(capacity) * m_rowSize);
    }
}

size_t KVCache::bytes() const
{
    return m_keys.size() * 2 * size_t(m_capacity) * m_rowSize * sizeof(float);
}

} // namespace lm
