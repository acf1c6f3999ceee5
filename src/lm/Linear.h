#pragma once

#include "lm/Kernels.h"
#include "lm/ModelConfig.h"
#include "lm/WeightStore.h"

#include <string>
#include <vector>

namespace lm {

// One weight matrix of the model, quantised or plain, with its optional bias vector. The matrix
// stays in the weights file's mapping; only the bias is copied out.
class Linear
{
public:
    // Loads NAME.weight (and NAME.scales / NAME.biases when quantised, NAME.bias when `withBias`)
    // and checks the shapes against outDim x inDim.
    bool load(const WeightStore &store, const std::string &name, int outDim, int inDim, const ModelConfig &config,
              bool withBias, std::string &error);

    const MatrixView &view() const { return m_view; }
    const std::vector<float> &bias() const { return m_bias; }
    int rows() const { return m_view.rows; }
    int cols() const { return m_view.cols; }
    // Bytes of the weights file read for one product with a vector.
    size_t bytesRead() const { return m_bytes; }

private:
    MatrixView m_view;
    std::vector<float> m_bias;
    size_t m_bytes = 0;
};

// A float vector read from a 1-D tensor of `size` elements (norm weights, biases).
bool loadVector(const WeightStore &store, const std::string &name, int size, std::vector<float> &out,
                std::string &error);

} // namespace lm
