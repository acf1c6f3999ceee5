/*
 * Multiplies dense and 4-bit grouped matrices by one vector or a batch, choosing at run time among
 * routines for the processor's instruction sets. An input goes through layoutInput(), which picks
 * the form the current level wants, then fillInput(), which writes it; matvecRows() and
 * matmulRows() look up the level's table and use the form they find filled. Where no kernel or
 * form fits, they compute from the original floats, which must therefore stay alive as long as the
 * PreparedInput is used. The level is process-wide, detected at first use or chosen with
 * setKernelLevel().
 */
#include "lm/Kernels.h"

#include "lm/KernelTable.h"
#include "lm/VectorMath.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

// The 16-float values of VectorMath.h pass through always-inlined functions only.
#pragma GCC diagnostic ignored "-Wpsabi"

#if defined(__x86_64__)
#include <cpuid.h>
#include <sys/syscall.h>
#include <unistd.h>
#define LM_X86 1
#endif

namespace lm {

namespace {

std::atomic<int> chosenLevel{-1};

float denseAt(const MatrixView &m, size_t index)
{
    switch (m.dtype) {
    case DType::F16:
        return f16ToFloat(loadU16(m.dense + 2 * index));
    case DType::BF16:
        return bf16ToFloat(loadU16(m.dense + 2 * index));
    default:
        return loadF32(m.dense + 4 * index);
    }
}

bool simdLayout(const MatrixView &m)
{
    // The vector forms work in blocks of 32 columns, so a block must not cross a group's end or
    // the row's.
    return m.quantized && m.cols % 32 == 0 && m.groupSize % 32 == 0;
}

// ---- scalar ----

float quantRowDotScalar(const MatrixView &m, const float *x, int row)
{
    const int groups = m.cols / m.groupSize;
    const uint8_t *words = m.q + size_t(row) * (m.cols / 2);
    float total = 0;
    for (int g = 0; g < groups; ++g) {
        const float scale = paramAt(m, m.scales, size_t(row) * groups + g);
        const float bias = paramAt(m, m.biases, size_t(row) * groups + g);
        float dot = 0, sum = 0;
        for (int j = g * m.groupSize; j < (g + 1) * m.groupSize; ++j) {
            // Eight 4-bit weights share a word: column 10 is in word 1, shifted right by 8.
            const uint32_t word = loadU32(words + 4 * (j / 8));
            const float q = float((word >> (4 * (j % 8))) & 0xfu);
            dot += q * x[j];
            sum += x[j];
        }
        // A weight is scale * q + bias, so the group's dot product splits into scale * sum(q * x)
        // + bias * sum(x); the second sum is what PreparedInput keeps as group sums.
        total += scale * dot + bias * sum;
    }
    return total;
}

float denseRowDot(const MatrixView &m, const float *x, int row)
{
    const size_t base = size_t(row) * m.cols;
    float total = 0;
    if (m.dtype == DType::F32) {
        for (int j = 0; j < m.cols; ++j)
            total += loadF32(m.dense + 4 * (base + j)) * x[j];
    } else if (m.dtype == DType::BF16) {
        for (int j = 0; j < m.cols; ++j)
            total += bf16ToFloat(loadU16(m.dense + 2 * (base + j))) * x[j];
    } else {
        for (int j = 0; j < m.cols; ++j)
            total += f16ToFloat(loadU16(m.dense + 2 * (base + j))) * x[j];
    }
    return total;
}

// The table of each level, every set up to it entered in order.
const KernelTable &tableFor(KernelLevel level)
{
    // Built once, at first use. The order runs from the smallest set to the largest because a
    // later call may overwrite the entries of an earlier one.
    static const auto tables = [] {
        std::array<KernelTable, 5> all{};
#ifdef LM_X86
        for (int l = 0; l < 5; ++l) {
            KernelTable &t = all[size_t(l)];
            if (l >= int(KernelLevel::Avx2))
                addAvx2Kernels(t);
            if (l >= int(KernelLevel::Avx512))
                addAvx512Kernels(t);
            if (l >= int(KernelLevel::Avx512Vnni))
                addVnniKernels(t);
            if (l >= int(KernelLevel::Amx))
                addAmxKernels(t);
        }
#endif
        return all;
    }();
    return tables[size_t(level)];
}

} // namespace

#ifdef LM_X86
namespace {

// The processor has the tile unit with 8-bit products, and the kernel lets this process use its
// state (Linux asks each process to request it once).
bool tilesUsable()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    const bool tile = edx & (1u << 24), int8 = edx & (1u << 25);
    if (!tile || !int8)
        return false;
    constexpr long RequestPermission = 0x1023; // ARCH_REQ_XCOMP_PERM
    constexpr long TileData = 18;              // XFEATURE_XTILEDATA
    // A kernel that does not know this request returns an error, which counts as no tiles.
    return syscall(SYS_arch_prctl, RequestPermission, TileData) == 0;
}

} // namespace
#endif

KernelLevel detectedKernelLevel()
{
#ifdef LM_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("fma")) {
        if (!__builtin_cpu_supports("avx512vnni"))
            return KernelLevel::Avx512;
        static const bool tiles = tilesUsable();
        return tiles ? KernelLevel::Amx : KernelLevel::Avx512Vnni;
    }
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c"))
        return KernelLevel::Avx2;
#endif
    return KernelLevel::Scalar;
}

KernelLevel kernelLevel()
{
    int level = chosenLevel.load(std::memory_order_relaxed);
    if (level < 0) {
        level = int(detectedKernelLevel());
        chosenLevel.store(level, std::memory_order_relaxed);
    }
    return KernelLevel(level);
}

void setKernelLevel(KernelLevel level)
{
    // Clamped to what the processor has: asking for Amx on an AVX2 machine gives Avx2.
    chosenLevel.store(std::min(int(level), int(detectedKernelLevel())));
}

const char *kernelLevelName(KernelLevel level)
{
    switch (level) {
    case KernelLevel::Amx:
        return "AMX";
    case KernelLevel::Avx512Vnni:
        return "AVX-512 VNNI";
    case KernelLevel::Avx512:
        return "AVX-512";
    case KernelLevel::Avx2:
        return "AVX2";
    default:
        return "scalar";
    }
}

// Sizes the buffers and zeroes the padding, leaving the values to fillInput(). An empty buffer is
// the signal that its form is not in use, so unused ones are resized to zero even when `out` is
// reused. The input is kept as a pointer, not copied.
void layoutInput(const float *x, int count, int cols, int groupSize, PreparedInput &out)
{
    out.x = x;
    out.count = count;
    out.cols = cols;
    out.groupSize = groupSize;
    // A group size of zero, or one that does not divide the row, leaves the input as plain floats.
    const bool grouped = groupSize > 0 && cols % groupSize == 0;
    out.groupSums.resize(grouped ? size_t(count) * (cols / groupSize) : 0);
    const bool simd = grouped && kernelLevel() != KernelLevel::Scalar && cols % 32 == 0 && groupSize % 32 == 0;
    // The integer products need no permuted copy; the one-vector product takes groups of 64 or more.
    const bool steps = simd && kernelLevel() >= KernelLevel::Avx512Vnni && (count > 1 || groupSize % 64 == 0);
    // The tile product reads 64 columns at a time, each group whole.
    const bool tiles = steps && count > 1 && kernelLevel() == KernelLevel::Amx && groupSize % 64 == 0;
    out.splitPairs = steps && count == 1;
    out.permuted.resize(simd && !steps ? size_t(count) * cols : 0);
    out.steps.resize(steps && !tiles ? size_t(count) * cols : 0);
    // Tiles hold 16 tokens, so 20 tokens take the room of 32.
    const size_t paddedCount = tiles ? size_t(count + 15) / 16 * 16 : 0;
    out.stepSizes.resize(steps ? std::max(size_t(count), paddedCount) * (cols / groupSize) : 0);
    if (tiles) {
        out.groupSums.resize(paddedCount * (cols / groupSize));
        // resize() keeps the old contents of a reused buffer, so the padding tokens' step sizes
        // and sums are zeroed explicitly.
        std::fill(out.stepSizes.begin() + ptrdiff_t(count) * (cols / groupSize), out.stepSizes.end(), 0.0f);
        std::fill(out.groupSums.begin() + ptrdiff_t(count) * (cols / groupSize), out.groupSums.end(), 0.0f);
    }
    out.highSteps.resize(paddedCount * cols);
    out.lowSteps.resize(paddedCount * cols);
    if (tiles && count % 16 != 0) {
        // The last block of tokens is partly padding, which must multiply as zero.
        const ptrdiff_t lastBlock = ptrdiff_t(count / 16) * 16 * cols;
        std::fill(out.highSteps.begin() + lastBlock, out.highSteps.end(), int8_t(0));
        std::fill(out.lowSteps.begin() + lastBlock, out.lowSteps.end(), uint8_t(0));
    }
}

namespace {

// Where column c of token t lies in the tile product's input: tiles of 16 tokens x 64 columns
// stored one after another (the 64 columns of a block of tokens, then the next 64).
size_t tileOffset(int t, int c, int cols)
{
    // With 128 columns, token 17 and column 70 lie in tile 3 (second block of tokens, second 64
    // columns), row 1, byte 6: (3 * 16 + 1) * 64 + 6 = 3142.
    return ((size_t(t / 16) * (cols / 64) + size_t(c / 64)) * 16 + size_t(t % 16)) * 64 + size_t(c % 64);
}

// A group's 16-bit step, its largest magnitude / 32767, into `size`; returns the step's inverse.
inline float stepOfGroup(const float *v, int g, float &size)
{
    float largest = 0;
#pragma omp simd reduction(max : largest)
    for (int j = 0; j < g; ++j)
        largest = std::max(largest, std::abs(v[j]));
    size = largest / 32767.0f;
    // A largest magnitude of 2 gives an inverse of 16383.5, so -1 becomes step -16384. A group of
    // zeros gets inverse 0 instead of a division by zero, and all its steps are 0.
    return largest > 0 ? 32767.0f / largest : 0.0f;
}

// Writes token t's columns [colBegin, colEnd) in whichever form layoutInput() gave room to; for an
// ungrouped input every buffer is empty and nothing is written. Both bounds must be multiples of
// the group size, because a group's sum and step size are computed from all its columns and stored
// once.
__attribute__((target_clones("avx512f", "avx2", "default"))) void fillInputColumns(PreparedInput &out, int t,
                                                                                      int colBegin, int colEnd)
{
    const float *v = out.x + size_t(t) * out.cols;
    const int g = out.groupSize;
    if (!out.groupSums.empty()) {
        float *sums = out.groupSums.data() + size_t(t) * (out.cols / g);
        for (int b = colBegin; b < colEnd; b += g) {
            float sum = 0;
#pragma omp simd reduction(+ : sum)
            for (int j = 0; j < g; ++j)
                sum += v[b + j];
            sums[b / g] = sum;
        }
    }
    if (!out.highSteps.empty()) {
        int8_t *high = out.highSteps.data();
        uint8_t *low = out.lowSteps.data();
        float *sizes = out.stepSizes.data() + size_t(t) * (out.cols / g);
        for (int b = colBegin; b < colEnd; b += g) {
            const float inverse = stepOfGroup(v + b, g, sizes[b / g]);
            for (int c = b; c < b + g; c += 64) {
                const size_t at = tileOffset(t, c, out.cols);
#pragma omp simd
                for (int j = 0; j < 64; ++j) {
                    const int q = int(std::nearbyint(v[c + j] * inverse));
                    // The step is high * 256 + low, with the sign in the high byte: -300 gives -2
                    // and 212.
                    high[at + j] = int8_t(q >> 8);
                    low[at + j] = uint8_t(q & 0xff);
                }
            }
        }
    }
    if (!out.steps.empty()) {
        int16_t *q = out.steps.data() + size_t(t) * out.cols;
        float *sizes = out.stepSizes.data() + size_t(t) * (out.cols / g);
        for (int b = colBegin; b < colEnd; b += g) {
            const float inverse = stepOfGroup(v + b, g, sizes[b / g]);
            if (out.splitPairs) {
                // Each run of 64 parted into its even then its odd elements with shuffles, then
                // rounded in one pass over neighbouring values (a loop reading every other value
                // is left unvectorised).
                const Ints16 evens = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
                const Ints16 odds = evens + 1;
                // Evens fill the first 32 places and odds the last 32: column 33 is the first odd
                // one of the second half and goes to place 48.
                float parted[64];
                for (int r = b; r < b + g; r += 64) {
                    for (int half = 0; half < 2; ++half) {
                        const Floats16 first = loadFloats16(v + r + 32 * half);
                        const Floats16 second = loadFloats16(v + r + 32 * half + 16);
                        storeFloats16(parted + 16 * half, __builtin_shuffle(first, second, evens));
                        storeFloats16(parted + 32 + 16 * half, __builtin_shuffle(first, second, odds));
                    }
#pragma omp simd
                    for (int i = 0; i < 64; ++i)
                        q[r + i] = int16_t(std::nearbyint(parted[i] * inverse));
                }
            } else {
#pragma omp simd
                for (int j = 0; j < g; ++j)
                    q[b + j] = int16_t(std::nearbyint(v[b + j] * inverse));
            }
        }
    }
    // Within 32 columns the evens come first, then the odds, so column 5 lands at 18. The weights
    // of even columns lie at word shifts 0, 8, 16 and 24 and those of odd columns 4 bits higher,
    // so one mask parts them the same way.
    if (!out.permuted.empty()) {
        float *p = out.permuted.data() + size_t(t) * out.cols;
        for (int b = colBegin; b < colEnd; b += 32) {
#pragma omp simd
            for (int i = 0; i < 16; ++i) {
                p[b + i] = v[b + 2 * i];
                p[b + 16 + i] = v[b + 2 * i + 1];
            }
        }
    }
}

} // namespace

// Needs layoutInput() first. Calls over different tokens, or different whole groups of a token,
// write different elements, so the filling can be split among threads.
void fillInput(PreparedInput &out, int tokenBegin, int tokenEnd, int colBegin, int colEnd)
{
    for (int t = tokenBegin; t < tokenEnd; ++t)
        fillInputColumns(out, t, colBegin, colEnd);
}

void prepareInput(const float *x, int count, int cols, int groupSize, PreparedInput &out)
{
    layoutInput(x, count, cols, groupSize, out);
    fillInput(out, 0, count, 0, cols);
}

void matvecRows(const MatrixView &m, const PreparedInput &in, int index, float *y, int rowBegin, int rowEnd)
{
    const float *x = in.x + size_t(index) * m.cols;
    if (!m.quantized) {
        for (int row = rowBegin; row < rowEnd; ++row)
            y[row - rowBegin] = denseRowDot(m, x, row);
        return;
    }
    const KernelTable &kernels = tableFor(kernelLevel());
    // Sums and steps belong to the group size the input was prepared with; a matrix with other
    // groups must go by the plain floats.
    if (simdLayout(m) && in.groupSize == m.groupSize) {
        if (in.splitPairs && kernels.matvecSteps) {
            kernels.matvecSteps(m, in, y, rowBegin, rowEnd);
            return;
        }
        if (!in.permuted.empty() && kernels.matvecPermuted) {
            kernels.matvecPermuted(m, in.permuted.data() + size_t(index) * m.cols,
                                   in.groupSums.data() + size_t(index) * (m.cols / m.groupSize), y, rowBegin, rowEnd);
            return;
        }
    }
    // Also reached for one token of a batch held as steps or tiles, which have no one-vector
    // kernel here.
    for (int row = rowBegin; row < rowEnd; ++row)
        y[row - rowBegin] = quantRowDotScalar(m, x, row);
}

// Tries the batch forms from tiles down to permuted floats; layoutInput() gives room to at most
// one of them. Otherwise each token goes alone through matvecRows(), as it does for dense
// matrices.
void matmulRows(const MatrixView &m, const PreparedInput &in, float *y, int ldy, int rowBegin, int rowEnd)
{
    const KernelTable &kernels = tableFor(kernelLevel());
    if (simdLayout(m) && in.groupSize == m.groupSize) {
        if (!in.highSteps.empty() && kernels.matmulTiles) {
            kernels.matmulTiles(m, in, y, ldy, rowBegin, rowEnd);
            return;
        }
        // A single vector's steps are in split order, unlike a batch's, so they are left to the
        // loop below, where matvecRows() has a kernel for them.
        if (!in.steps.empty() && !in.splitPairs && kernels.matmulSteps) {
            kernels.matmulSteps(m, in, y, ldy, rowBegin, rowEnd);
            return;
        }
        if (!in.permuted.empty() && kernels.matmulPermuted) {
            kernels.matmulPermuted(m, in, y, ldy, rowBegin, rowEnd);
            return;
        }
    }
    // Token t's results start at y + t * ldy, so ldy must be at least the number of rows or tokens
    // overwrite each other.
    std::vector<float> column(size_t(rowEnd - rowBegin));
    for (int t = 0; t < in.count; ++t) {
        matvecRows(m, in, t, column.data(), rowBegin, rowEnd);
        std::copy(column.begin(), column.end(), y + size_t(t) * ldy);
    }
}

void floatsToHalves(const float *in, int n, uint16_t *out)
{
    // The entry is empty at the scalar level, which leaves the work to the loop.
    if (const auto convert = tableFor(kernelLevel()).floatsToHalves)
        return convert(in, n, out);
    for (int i = 0; i < n; ++i)
        out[i] = floatToF16(in[i]);
}

void halvesToFloats(const uint16_t *in, int n, float *out)
{
    if (const auto convert = tableFor(kernelLevel()).halvesToFloats)
        return convert(in, n, out);
    for (int i = 0; i < n; ++i)
        out[i] = f16ToFloat(in[i]);
}

void dequantizeRow(const MatrixView &m, int row, float *out)
{
    if (!m.quantized) {
        for (int j = 0; j < m.cols; ++j)
            out[j] = denseAt(m, size_t(row) * m.cols + j);
        return;
    }
    const int groups = m.cols / m.groupSize;
    const uint8_t *words = m.q + size_t(row) * (m.cols / 2);
    // Rebuilds the weights that quantRowDotScalar() uses without forming them: scale 0.5, bias -4
    // and a stored 9 give 0.5.
    for (int g = 0; g < groups; ++g) {
        const float scale = paramAt(m, m.scales, size_t(row) * groups + g);
        const float bias = paramAt(m, m.biases, size_t(row) * groups + g);
        for (int j = g * m.groupSize; j < (g + 1) * m.groupSize; ++j) {
            const uint32_t word = loadU32(words + 4 * (j / 8));
            out[j] = scale * float((word >> (4 * (j % 8))) & 0xfu) + bias;
        }
    }
}

} // namespace lm
