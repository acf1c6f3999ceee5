#pragma once

#include "lm/ModelConfig.h"

#include <vector>

namespace lm {

// Rotary position embedding over the first and second half of each head (not interleaved pairs),
// with the frequency scaling of the model's config (Llama 3 bands, Phi-3 short/long factors).
class RotaryEmbedding
{
public:
    explicit RotaryEmbedding(const ModelConfig &config);

    // The angles of `position`, which all layers share: `table` receives headDim values
    // (headDim / 2 cosines, then as many sines).
    void angles(int position, bool longFactors, float *table) const;
    // Whether the positions of a pass that brings the sequence to `length` use the long factors:
    // past the original context, as the published model decides by the sequence's current length.
    bool usesLongFactors(int length) const { return !m_longFrequencies.empty() && length > m_originalContext; }
    // Rotates `heads` consecutive vectors of headDim values by a position's angles.
    void rotate(float *x, int heads, const float *table) const;

private:
    int m_headDim;
    std::vector<double> m_frequencies;     // per pair
    std::vector<double> m_longFrequencies; // Phi-3 long factors; empty otherwise
    double m_scale = 1.0;                  // Phi-3 attention factor applied to cos and sin
    int m_originalContext = 0;
};

} // namespace lm
