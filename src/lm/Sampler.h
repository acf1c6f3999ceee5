#pragma once

#include <cstdint>
#include <vector>

namespace lm {

// Picks the next token from logits: the most likely at temperature 0, otherwise a draw from the
// temperature-scaled distribution cut to its top-p nucleus, from a generator seeded by the caller.
class Sampler
{
public:
    Sampler(float temperature, float topP, uint64_t seed);

    int32_t sample(const float *logits, int count);

private:
    double uniform();

    float m_temperature;
    float m_topP;
    uint64_t m_state;
    std::vector<float> m_probabilities;
    std::vector<int32_t> m_order;
};

} // namespace lm
