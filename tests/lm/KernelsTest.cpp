#include "lm/Half.h"
#include "lm/Kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace lm;

namespace {

// A quantised matrix with random codes, scales and biases, and its dense form from the affine
// formula W[o][j] = scale[o][j/g] * q + bias[o][j/g].
struct QuantMatrix
{
    std::vector<uint8_t> words, scales, biases;
    std::vector<float> dense;
    MatrixView view;

    QuantMatrix(int rows, int cols, int group, bool bf16, std::mt19937 &rng)
    {
        const int groups = cols / group;
        words.resize(size_t(rows) * cols / 2);
        for (uint8_t &b : words)
            b = uint8_t(rng());
        scales.resize(size_t(rows) * groups * 2);
        biases.resize(size_t(rows) * groups * 2);
        std::uniform_real_distribution<float> value(-0.5f, 0.5f);
        std::vector<float> s(size_t(rows) * groups), b(size_t(rows) * groups);
        for (size_t i = 0; i < s.size(); ++i) {
            const uint16_t hs = bf16 ? floatToBf16(value(rng)) : floatToF16(value(rng));
            const uint16_t hb = bf16 ? floatToBf16(value(rng)) : floatToF16(value(rng));
            std::memcpy(scales.data() + 2 * i, &hs, 2);
            std::memcpy(biases.data() + 2 * i, &hb, 2);
            s[i] = bf16 ? bf16ToFloat(hs) : f16ToFloat(hs);
            b[i] = bf16 ? bf16ToFloat(hb) : f16ToFloat(hb);
        }
        dense.resize(size_t(rows) * cols);
        for (int o = 0; o < rows; ++o) {
            for (int j = 0; j < cols; ++j) {
                uint32_t word;
                std::memcpy(&word, words.data() + (size_t(o) * cols + j) / 8 * 4, 4);
                const int q = int((word >> (4 * (j % 8))) & 0xf);
                const size_t g = size_t(o) * groups + j / group;
                dense[size_t(o) * cols + j] = s[g] * float(q) + b[g];
            }
        }
        view.rows = rows;
        view.cols = cols;
        view.quantized = true;
        view.q = words.data();
        view.scales = scales.data();
        view.biases = biases.data();
        view.bf16Params = bf16;
        view.groupSize = group;
    }
};

std::vector<KernelLevel> availableLevels()
{
    std::vector<KernelLevel> levels{KernelLevel::Scalar};
    if (detectedKernelLevel() >= KernelLevel::Avx2)
        levels.push_back(KernelLevel::Avx2);
    if (detectedKernelLevel() >= KernelLevel::Avx512)
        levels.push_back(KernelLevel::Avx512);
    if (detectedKernelLevel() >= KernelLevel::Avx512Vnni)
        levels.push_back(KernelLevel::Avx512Vnni);
    if (detectedKernelLevel() >= KernelLevel::Amx)
        levels.push_back(KernelLevel::Amx);
    return levels;
}

class KernelLevelGuard
{
public:
    ~KernelLevelGuard() { setKernelLevel(detectedKernelLevel()); }
};

} // namespace

TEST(Half, ConversionsRoundTripAndRound)
{
    const float exact[] = {0.0f, -0.0f, 1.0f, -2.5f, 65504.0f, 6.103515625e-05f, 5.9604645e-08f, 0.333251953125f};
    for (float f : exact)
        EXPECT_EQ(f16ToFloat(floatToF16(f)), f) << f;
    EXPECT_EQ(f16ToFloat(floatToF16(1.0f + 1.0f / 4096)), 1.0f); // ties to even
    EXPECT_TRUE(std::isinf(f16ToFloat(floatToF16(1e6f))));
    EXPECT_EQ(bf16ToFloat(floatToBf16(1.5f)), 1.5f);
    EXPECT_EQ(bf16ToFloat(floatToBf16(1.0f + 1.0f / 256)), 1.0f);
    EXPECT_TRUE(std::isnan(bf16ToFloat(floatToBf16(NAN))));
}

TEST(Kernels, DequantisationFollowsTheAffineFormula)
{
    std::mt19937 rng(7);
    for (bool bf16 : {false, true}) {
        for (int group : {32, 64, 128}) {
            QuantMatrix m(5, 256, group, bf16, rng);
            std::vector<float> row(256);
            for (int o = 0; o < 5; ++o) {
                dequantizeRow(m.view, o, row.data());
                for (int j = 0; j < 256; ++j)
                    ASSERT_EQ(row[size_t(j)], m.dense[size_t(o) * 256 + j]) << o << "," << j;
            }
        }
    }
}

// Every kernel level and both products (one vector, a batch of vectors with ragged row and
// vector counts, rows wider than the batched kernels take at once) against the dense formula,
// including group sizes only the scalar path takes.
TEST(Kernels, ProductsMatchTheDenseFormulaAtEveryLevel)
{
    KernelLevelGuard guard;
    std::mt19937 rng(11);
    struct Shape
    {
        int rows, cols, group;
        bool bf16;
    };
    const Shape shapes[] = {{37, 256, 64, false}, {16, 512, 32, true}, {9, 384, 128, true}, {7, 48, 16, false},
                            {3, 64, 8, true},   {69, 128, 32, true},  {40, 4224, 64, false}, {20, 192, 64, true}};
    for (KernelLevel level : availableLevels()) {
        setKernelLevel(level);
        for (const Shape &s : shapes) {
            SCOPED_TRACE(std::string(kernelLevelName(level)) + " " + std::to_string(s.rows) + "x" +
                         std::to_string(s.cols) + "/" + std::to_string(s.group));
            QuantMatrix m(s.rows, s.cols, s.group, s.bf16, rng);
            // More than one block of 16 vectors, the last one ragged.
            const int count = 19;
            std::normal_distribution<float> normal;
            std::vector<float> x(size_t(count) * s.cols);
            for (float &v : x)
                v = normal(rng);
            std::vector<double> expected(size_t(count) * s.rows);
            double largest = 0;
            for (int t = 0; t < count; ++t) {
                for (int o = 0; o < s.rows; ++o) {
                    double sum = 0;
                    for (int j = 0; j < s.cols; ++j)
                        sum += double(m.dense[size_t(o) * s.cols + j]) * x[size_t(t) * s.cols + j];
                    expected[size_t(t) * s.rows + o] = sum;
                    largest = std::max(largest, std::abs(sum));
                }
            }
            const double tolerance = 1e-5 * (1 + largest) * std::sqrt(double(s.cols));
            PreparedInput in;
            prepareInput(x.data(), count, s.cols, s.group, in);
            std::vector<float> y(size_t(s.rows));
            for (int t = 0; t < count; ++t) {
                // Each vector prepared alone (as one new token is) and from the batch, in two row
                // ranges as the thread pool splits them.
                PreparedInput one;
                prepareInput(x.data() + size_t(t) * s.cols, 1, s.cols, s.group, one);
                const int split = s.rows / 2;
                matvecRows(m.view, one, 0, y.data(), 0, split);
                matvecRows(m.view, one, 0, y.data() + split, split, s.rows);
                for (int o = 0; o < s.rows; ++o)
                    EXPECT_NEAR(y[size_t(o)], expected[size_t(t) * s.rows + o], tolerance) << "vector " << t;
                matvecRows(m.view, in, t, y.data(), 0, split);
                matvecRows(m.view, in, t, y.data() + split, split, s.rows);
                for (int o = 0; o < s.rows; ++o)
                    EXPECT_NEAR(y[size_t(o)], expected[size_t(t) * s.rows + o], tolerance) << "vector " << t;
            }
            std::vector<float> batch(size_t(count) * s.rows, NAN);
            matmulRows(m.view, in, batch.data(), s.rows, 0, 5 < s.rows ? 5 : s.rows);
            if (s.rows > 5)
                matmulRows(m.view, in, batch.data() + 5, s.rows, 5, s.rows);
            for (size_t i = 0; i < batch.size(); ++i)
                EXPECT_NEAR(batch[i], expected[i], tolerance) << "batch element " << i;
        }
    }
}

TEST(Kernels, DenseMatricesOfEveryFloatType)
{
    std::mt19937 rng(3);
    std::normal_distribution<float> normal;
    const int rows = 6, cols = 40;
    std::vector<float> values(static_cast<size_t>(rows) * cols), x(static_cast<size_t>(cols));
    for (float &v : values)
        v = bf16ToFloat(floatToBf16(normal(rng))); // exact in all three types
    for (float &v : x)
        v = normal(rng);
    for (DType type : {DType::F32, DType::F16, DType::BF16}) {
        std::vector<uint8_t> bytes(values.size() * dtypeSize(type));
        for (size_t i = 0; i < values.size(); ++i) {
            if (type == DType::F32) {
                std::memcpy(bytes.data() + 4 * i, &values[i], 4);
            } else {
                const uint16_t h = type == DType::F16 ? floatToF16(values[i]) : floatToBf16(values[i]);
                std::memcpy(bytes.data() + 2 * i, &h, 2);
            }
        }
        MatrixView view;
        view.rows = rows;
        view.cols = cols;
        view.dense = bytes.data();
        view.dtype = type;
        PreparedInput in;
        prepareInput(x.data(), 1, cols, 64, in);
        std::vector<float> y(static_cast<size_t>(rows));
        matvecRows(view, in, 0, y.data(), 0, rows);
        for (int o = 0; o < rows; ++o) {
            double sum = 0;
            for (int j = 0; j < cols; ++j)
                sum += double(f16ToFloat(floatToF16(values[size_t(o) * cols + j]))) * x[size_t(j)];
            EXPECT_NEAR(y[size_t(o)], sum, 1e-2) << dtypeName(type);
        }
    }
}

// The key-value cache's conversions at every level round as the scalar conversion does (to
// nearest, ties to even, subnormals, overflow to infinity, NaN kept), in runs longer than a vector
// and with a ragged end.
TEST(Kernels, HalfConversionsAgreeAtEveryLevel)
{
    KernelLevelGuard guard;
    std::vector<float> values = {0.0f, -0.0f, 1.0f, -2.5f, 1.0f + 1.0f / 4096, 1.0f + 3.0f / 4096, 65504.0f,
                                 70000.0f, -1e6f, 6.0e-8f, 3.0e-5f, -1.0e-7f, INFINITY, -INFINITY, NAN};
    std::mt19937 rng(5);
    std::normal_distribution<float> normal(0.0f, 30.0f);
    while (values.size() < 53)
        values.push_back(normal(rng));
    for (KernelLevel level : availableLevels()) {
        setKernelLevel(level);
        SCOPED_TRACE(kernelLevelName(level));
        std::vector<uint16_t> halves(values.size());
        floatsToHalves(values.data(), int(values.size()), halves.data());
        std::vector<float> back(values.size());
        halvesToFloats(halves.data(), int(halves.size()), back.data());
        for (size_t i = 0; i < values.size(); ++i) {
            const uint16_t expected = floatToF16(values[i]);
            if (std::isnan(values[i])) {
                EXPECT_TRUE(std::isnan(back[i]));
                continue;
            }
            EXPECT_EQ(halves[i], expected) << values[i];
            EXPECT_EQ(back[i], f16ToFloat(expected)) << values[i];
        }
    }
}
