#pragma once

#include "lm/SafeTensorsFile.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace lm {

// The size and storage of a generated model.
struct ModelShape
{
    std::string modelType = "llama";
    int hiddenSize = 64;
    int intermediateSize = 128;
    int layers = 2;
    int heads = 4;
    int kvHeads = 2;
    int headDim = 16;
    int vocabSize = 512;
    int context = 256;
    bool quantized = true;
    int groupSize = 32;
    DType paramType = DType::F16;  // quantisation scales and biases, norm weights
    DType denseType = DType::F16;  // weights when not quantised
    size_t maxShardBytes = 0;      // 0: one model.safetensors
    uint64_t seed = 1;
    bool withTokenizer = true; // tokenizer.json and tokenizer_config.json of the family

    double parameterCount() const;
};

// Writes a model folder with random weights in the published layout of its family (config.json
// and safetensors, 4-bit affine groups or plain weights), for tests and measurements.
class RandomModelWriter
{
public:
    // A model of a few hundred thousand parameters that exercises every feature of the family.
    static ModelShape tinyShape(const std::string &modelType);
    // A model of about `parameters` parameters (the published shape of Llama 3.2 1B near one billion).
    static ModelShape shapeForParameters(const std::string &modelType, double parameters);

    static bool write(const ModelShape &shape, const std::filesystem::path &dir, std::string &error);
};

} // namespace lm
