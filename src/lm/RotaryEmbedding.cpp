/*
 * Computes rotary position embeddings. The constructor turns the config into one frequency for
 * each pair of head dimensions, angles() makes a table of cosines and sines for a position, and
 * rotate() applies that table to the heads' vectors.
 */
#include "lm/RotaryEmbedding.h"

#include <cmath>

namespace lm {

RotaryEmbedding::RotaryEmbedding(const ModelConfig &config) : m_headDim(config.headDim)
{
    const int half = m_headDim / 2;
    std::vector<double> base(static_cast<size_t>(half));
    for (int i = 0; i < half; ++i)
        base[i] = 1.0 / std::pow(double(config.ropeTheta), 2.0 * i / m_headDim);
    m_frequencies = base;
    if (config.ropeScaling == RopeScalingType::Llama3) {
        const double oldContext = config.originalMaxPositionEmbeddings;
        const double lowWavelength = oldContext / config.lowFreqFactor;
        const double highWavelength = oldContext / config.highFreqFactor;
        // Short wavelengths keep their frequency, long ones are divided by the factor, and those
        // between are blended so both edges join smoothly. With context 8192 and factors 1 and 4
        // the edges are 8192 and 2048; at wavelength 4096, smooth is 1/3.
        for (int i = 0; i < half; ++i) {
            const double wavelength = 2 * M_PI / base[i];
            if (wavelength < highWavelength)
                continue;
            if (wavelength > lowWavelength) {
                m_frequencies[i] = base[i] / config.ropeFactor;
            } else {
                const double smooth = (oldContext / wavelength - config.lowFreqFactor) /
                                      (config.highFreqFactor - config.lowFreqFactor);
                m_frequencies[i] = (1 - smooth) * base[i] / config.ropeFactor + smooth * base[i];
            }
        }
    } else if (config.ropeScaling == RopeScalingType::LongRope) {
        m_originalContext = config.originalMaxPositionEmbeddings;
        m_longFrequencies.resize(size_t(half));
        // Both factor lists need at least half entries.
        for (int i = 0; i < half; ++i) {
            m_frequencies[i] = base[i] / config.shortFactor[i];
            m_longFrequencies[i] = base[i] / config.longFactor[i];
        }
        // Growing from 4096 to 131072 gives a ratio of 32 and a scale of about 1.19.
        const double scale = double(config.maxPositionEmbeddings) / config.originalMaxPositionEmbeddings;
        if (scale > 1)
            m_scale = std::sqrt(1 + std::log(scale) / std::log(double(config.originalMaxPositionEmbeddings)));
    }
}

void RotaryEmbedding::angles(int position, bool longFactors, float *table) const
{
    const int half = m_headDim / 2;
    // The long set exists only for LongRope; otherwise the flag has no effect.
    const std::vector<double> &freqs = longFactors && !m_longFrequencies.empty() ? m_longFrequencies : m_frequencies;
    for (int i = 0; i < half; ++i) {
        const double angle = position * freqs[i];
        table[i] = float(std::cos(angle) * m_scale);
        table[half + i] = float(std::sin(angle) * m_scale);
    }
}

// Works in place, pairing element i with i + half, so both are read before either is written.
void RotaryEmbedding::rotate(float *x, int heads, const float *table) const
{
    const int half = m_headDim / 2;
    const float *cosines = table, *sines = table + half;
    for (int h = 0; h < heads; ++h) {
        float *v = x + size_t(h) * m_headDim;
        for (int i = 0; i < half; ++i) {
            const float a = v[i], b = v[i + half];
            v[i] = a * cosines[i] - b * sines[i];
            v[i + half] = b * cosines[i] + a * sines[i];
        }
    }
}

} // namespace lm
