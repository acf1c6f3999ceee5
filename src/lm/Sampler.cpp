#include "lm/Sampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace lm {

Sampler::Sampler(float temperature, float topP, uint64_t seed)
    : m_temperature(std::isfinite(temperature) ? temperature : 0.0f),
      m_topP(std::isfinite(topP) && topP > 0 && topP < 1 ? topP : 1.0f),
      m_state(seed * 0x9e3779b97f4a7c15ull + 0x2545f4914f6cdd1dull)
{
}

double Sampler::uniform()
{
    uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return double(z >> 11) * (1.0 / 9007199254740992.0);
}

int32_t Sampler::sample(const float *logits, int count)
{
    if (count <= 0)
        return -1;
    const int32_t best = int32_t(std::max_element(logits, logits + count) - logits);
    if (m_temperature <= 0)
        return best;
    const float top = logits[best];
    m_probabilities.resize(size_t(count));
    double total = 0;
    for (int i = 0; i < count; ++i) {
        const float p = std::exp((logits[i] - top) / m_temperature);
        m_probabilities[size_t(i)] = p;
        total += p;
    }
    if (!(total > 0) || !std::isfinite(total))
        return best;
    // The nucleus: the most likely tokens whose probabilities reach top-p. Sorting a large
    // vocabulary per token is costly, so only a growing head is sorted until it covers the mass.
    int candidates = count;
    if (m_topP < 1) {
        m_order.resize(size_t(count));
        std::iota(m_order.begin(), m_order.end(), 0);
        const auto byProbability = [this](int32_t a, int32_t b) {
            return m_probabilities[size_t(a)] > m_probabilities[size_t(b)];
        };
        for (int head = std::min(count, 64);; head = std::min(count, head * 8)) {
            std::partial_sort(m_order.begin(), m_order.begin() + head, m_order.end(), byProbability);
            double mass = 0;
            int needed = 0;
            while (needed < head && mass < m_topP * total)
                mass += m_probabilities[size_t(m_order[size_t(needed++)])];
            if (mass >= m_topP * total || head == count) {
                candidates = needed;
                total = mass;
                break;
            }
        }
        double r = uniform() * total;
        for (int i = 0; i < candidates; ++i) {
            r -= m_probabilities[size_t(m_order[size_t(i)])];
            if (r < 0)
                return m_order[size_t(i)];
        }
        return m_order[size_t(candidates - 1)];
    }
    double r = uniform() * total;
    for (int i = 0; i < count; ++i) {
        r -= m_probabilities[size_t(i)];
        if (r < 0)
            return i;
    }
    return best;
}

} // namespace lm
