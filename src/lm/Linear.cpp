/*
 * Binds the named tensors of a weight store to a matrix view after checking their types and
 * shapes. The presence of a scales tensor decides between the 4-bit layout and a plain float
 * matrix. Matrix data is only pointed to, so the store's data must outlive the view, while float
 * vectors such as the bias are converted into memory of their own.
 */
#include "lm/Linear.h"

#include "lm/Half.h"

namespace lm {

namespace {

std::string shapeText(const std::vector<int64_t> &shape)
{
    std::string text = "[";
    for (size_t i = 0; i < shape.size(); ++i)
        text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

bool checkShape(const TensorInfo &t, const std::vector<int64_t> &expected, std::string &error)
{
    if (t.shape == expected)
        return true;
    error = "tensor " + t.name + " has shape " + shapeText(t.shape) + ", the config needs " + shapeText(expected);
    return false;
}

bool isFloatType(DType type)
{
    return type == DType::F16 || type == DType::BF16 || type == DType::F32;
}

} // namespace

// Checks presence, type and shape before touching `out`, so a failed load leaves the vector as it
// was.
bool loadVector(const WeightStore &store, const std::string &name, int size, std::vector<float> &out,
                std::string &error)
{
    const TensorInfo *t = store.find(name);
    if (!t) {
        error = "tensor " + name + " is missing";
        return false;
    }
    if (!isFloatType(t->dtype)) {
        error = "tensor " + name + " has dtype " + dtypeName(t->dtype) + ", a float type is needed";
        return false;
    }
    if (!checkShape(*t, {size}, error))
        return false;
    out.resize(size_t(size));
    for (int i = 0; i < size; ++i) {
        switch (t->dtype) {
        case DType::F16:
            out[i] = f16ToFloat(loadU16(t->data + 2 * i));
            break;
        case DType::BF16:
            out[i] = bf16ToFloat(loadU16(t->data + 2 * i));
            break;
        // Only F32 can arrive here, since isFloatType has already turned away the other types.
        default:
            out[i] = loadF32(t->data + 4 * i);
            break;
        }
    }
    return true;
}

bool Linear::load(const WeightStore &store, const std::string &name, int outDim, int inDim,
                  const ModelConfig &config, bool withBias, std::string &error)
{
    // Starting from a fresh view keeps pointers of an earlier load from surviving. After a failure
    // the view may hold rows and cols without data, so it is usable only when load returns true.
    m_view = MatrixView{};
    m_view.rows = outDim;
    m_view.cols = inDim;
    const TensorInfo *weight = store.find(name + ".weight");
    if (!weight) {
        error = "tensor " + name + ".weight is missing";
        return false;
    }
    // The choice is made per tensor: a matrix without scales is loaded as plain floats even when
    // the config declares quantisation.
    const TensorInfo *scales = store.find(name + ".scales");
    if (scales) {
        const TensorInfo *biases = store.find(name + ".biases");
        if (!biases) {
            error = "tensor " + name + ".biases is missing";
            return false;
        }
        // This check comes before the group size is used, because the config reader validates that
        // value, and so rules out a zero divisor, only when quantisation is present.
        if (!config.quantized) {
            error = "tensor " + name + " is quantised but config.json has no quantization";
            return false;
        }
        const int group = config.groupSize;
        if (inDim % group != 0) {
            error = "tensor " + name + ": input size " + std::to_string(inDim) + " is not a multiple of the group size";
            return false;
        }
        if (weight->dtype != DType::U32) {
            error = "tensor " + name + ".weight has dtype " + dtypeName(weight->dtype) + ", quantised weights are U32";
            return false;
        }
        // One flag, bf16Params, describes both parameter arrays, so their types must match.
        if ((scales->dtype != DType::F16 && scales->dtype != DType::BF16) || biases->dtype != scales->dtype) {
            error = "tensor " + name + " has scales and biases that are not both float16 or both bfloat16";
            return false;
        }
        // A U32 element packs eight 4-bit codes, and each group has one scale and one bias per
        // row. With inDim 2048 and a group of 64, a row has 256 words, 32 scales and 32 biases.
        // The config's group size is a multiple of 8, so inDim / 8 is exact.
        if (!checkShape(*weight, {outDim, inDim / 8}, error) || !checkShape(*scales, {outDim, inDim / group}, error) ||
            !checkShape(*biases, {outDim, inDim / group}, error))
            return false;
        m_view.quantized = true;
        m_view.q = weight->data;
        m_view.scales = scales->data;
        m_view.biases = biases->data;
        m_view.bf16Params = scales->dtype == DType::BF16;
        m_view.groupSize = group;
        m_bytes = weight->byteSize + scales->byteSize + biases->byteSize;
    } else {
        if (!isFloatType(weight->dtype)) {
            error = "tensor " + name + ".weight has dtype " + dtypeName(weight->dtype) + ", which is not supported";
            return false;
        }
        if (!checkShape(*weight, {outDim, inDim}, error))
            return false;
        m_view.dense = weight->data;
        m_view.dtype = weight->dtype;
        m_bytes = weight->byteSize;
    }
    // Clearing first means a matrix loaded without a bias ends with an empty vector. The bias is
    // not counted in m_bytes.
    m_bias.clear();
    if (withBias && !loadVector(store, name + ".bias", outDim, m_bias, error))
        return false;
    return true;
}

} // namespace lm
