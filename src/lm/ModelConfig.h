#pragma once

#include "lm/ModelFamilyTraits.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lm {

enum class RopeScalingType { None, Llama3, LongRope };

// The architecture read from a model folder's config.json.
struct ModelConfig
{
    std::string modelType;
    ModelFamily family = ModelFamily::Llama;
    Activation activation = Activation::Silu; // of the gated feed-forward
    int hiddenSize = 0;
    int intermediateSize = 0;
    int numLayers = 0;
    int numHeads = 0;
    int numKvHeads = 0;
    int headDim = 0;
    int vocabSize = 0;
    int maxPositionEmbeddings = 0;
    float rmsNormEps = 1e-6f;
    float ropeTheta = 10000.0f;
    bool tieWordEmbeddings = false;
    std::vector<int> eosTokenIds;
    int bosTokenId = -1;

    // 4-bit affine group quantisation; absent for unquantised weights.
    bool quantized = false;
    int groupSize = 64;
    int bits = 4;

    RopeScalingType ropeScaling = RopeScalingType::None;
    float ropeFactor = 1.0f;
    float lowFreqFactor = 1.0f;
    float highFreqFactor = 4.0f;
    int originalMaxPositionEmbeddings = 0;
    std::vector<float> shortFactor;
    std::vector<float> longFactor;

    // Soft-capping families (Gemma 2).
    float queryPreAttnScalar = 0.0f; // 0: 1/sqrt(head_dim)
    float attnLogitSoftcap = 0.0f;   // 0: none
    float finalLogitSoftcap = 0.0f;  // 0: none
    int slidingWindow = 0;           // 0: none; the layers it applies to are the family's

    const ModelFamilyTraits &traits() const { return ModelFamilyTraits::of(family); }

    static std::optional<ModelConfig> fromFile(const std::filesystem::path &configJson, std::string &error);
    static std::optional<ModelConfig> fromJson(const std::string &json, std::string &error);
};

} // namespace lm
