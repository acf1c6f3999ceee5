#include "lm/Kernels.h"

#include "lm/Half.h"
#include "lm/VectorMath.h"

#include <cstring>

#include <algorithm>
#include <atomic>
#include <cmath>

#if defined(__x86_64__)
// GCC 12's AVX-512 headers fill "undefined" vectors from themselves, which its own
// uninitialised-use warnings then report at every inlined use.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wpsabi"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <cpuid.h>
#include <immintrin.h>
#include <sys/syscall.h>
#include <unistd.h>
#define LM_X86 1
#endif

namespace lm {

namespace {

std::atomic<int> chosenLevel{-1};

float paramAt(const MatrixView &m, const uint8_t *base, size_t index)
{
    const uint16_t h = loadU16(base + 2 * index);
    return m.bf16Params ? bf16ToFloat(h) : f16ToFloat(h);
}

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
            const uint32_t word = loadU32(words + 4 * (j / 8));
            const float q = float((word >> (4 * (j % 8))) & 0xfu);
            dot += q * x[j];
            sum += x[j];
        }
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

#ifdef LM_X86

#define LM_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx2,fma,f16c")))
#define LM_AVX2 __attribute__((target("avx2,fma,f16c")))
#define LM_VNNI __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vnni,avx2,fma,f16c")))

// Scales and biases of `count` groups as floats.
LM_AVX512 void convertParams512(const MatrixView &m, const uint8_t *src, int count, float *out)
{
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + 2 * i));
        const __m512 f = m.bf16Params ? _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(h), 16))
                                      : _mm512_cvtph_ps(h);
        _mm512_storeu_ps(out + i, f);
    }
    for (; i < count; ++i)
        out[i] = paramAt(m, src, size_t(i));
}

LM_AVX2 void convertParams256(const MatrixView &m, const uint8_t *src, int count, float *out)
{
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * i));
        const __m256 f = m.bf16Params ? _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(h), 16))
                                      : _mm256_cvtph_ps(h);
        _mm256_storeu_ps(out + i, f);
    }
    for (; i < count; ++i)
        out[i] = paramAt(m, src, size_t(i));
}

// ---- AVX-512 ----
//
// The batched product makes each group's sixteen possible weights, scale * q + bias for
// q = 0..15, a table of one register; a permute then turns the low four bits of each 32-bit lane
// into its weight directly, with no integer-to-float conversion and no separate scale and bias steps.

LM_AVX512 inline __m512 groupTable512(float scale, float bias)
{
    const __m512 iota = _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm512_fmadd_ps(iota, _mm512_set1_ps(scale), _mm512_set1_ps(bias));
}

// The one-vector product converts codes to floats instead: with no batch to share it, the
// table's two permutes cost more than a conversion.
LM_AVX512 void matvecRows512(const MatrixView &m, const float *xp, const float *sums, float *y, int rowBegin,
                             int rowEnd)
{
    const int groups = m.cols / m.groupSize;
    const int chunks = m.groupSize / 32;
    thread_local std::vector<float> buffer;
    buffer.resize(size_t(groups) * 2 + 32);
    float *sc = buffer.data();
    float *bi = sc + groups;
    const __m128i low4 = _mm_set1_epi8(0x0f);
    for (int row = rowBegin; row < rowEnd; ++row) {
        const size_t paramOffset = size_t(row) * groups * 2;
        convertParams512(m, m.scales + paramOffset, groups, sc);
        convertParams512(m, m.biases + paramOffset, groups, bi);
        const uint8_t *w = m.q + size_t(row) * (m.cols / 2);
        __m512 acc0 = _mm512_setzero_ps();
        __m512 acc1 = _mm512_setzero_ps();
        const float *x = xp;
        for (int g = 0; g < groups; ++g) {
            __m512 p0 = _mm512_setzero_ps();
            __m512 p1 = _mm512_setzero_ps();
            for (int c = 0; c < chunks; ++c) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w));
                const __m128i lo = _mm_and_si128(bytes, low4);
                const __m128i hi = _mm_and_si128(_mm_srli_epi16(bytes, 4), low4);
                p0 = _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(lo)), _mm512_loadu_ps(x), p0);
                p1 = _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(hi)), _mm512_loadu_ps(x + 16), p1);
                w += 16;
                x += 32;
            }
            const __m512 s = _mm512_set1_ps(sc[g]);
            acc0 = _mm512_fmadd_ps(p0, s, acc0);
            acc1 = _mm512_fmadd_ps(p1, s, acc1);
        }
        // Bias times the group's input sum, 16 groups at a time.
        __m512 accB = _mm512_setzero_ps();
        int g = 0;
        for (; g + 16 <= groups; g += 16)
            accB = _mm512_fmadd_ps(_mm512_loadu_ps(bi + g), _mm512_loadu_ps(sums + g), accB);
        float tail = 0;
        for (; g < groups; ++g)
            tail += bi[g] * sums[g];
        y[row - rowBegin] = _mm512_reduce_add_ps(_mm512_add_ps(_mm512_add_ps(acc0, acc1), accB)) + tail;
    }
}

// R rows times T input vectors; W is dequantised once per run of 32 and used for all T vectors.
template <int R, int T>
LM_AVX512 inline void microKernel512(const MatrixView &m, const float *const *sc, const float *const *bi,
                                     const uint8_t *const *w, const float *const *x, float *y, int ldy, int row)
{
    const int groups = m.cols / m.groupSize;
    const int chunks = m.groupSize / 32;
    __m512 acc[R][T];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 8
        for (int t = 0; t < T; ++t)
            acc[r][t] = _mm512_setzero_ps();
    size_t byteOffset = 0;
    size_t floatOffset = 0;
    for (int g = 0; g < groups; ++g) {
        __m512 table[R];
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
            table[r] = groupTable512(sc[r][g], bi[r][g]);
        for (int c = 0; c < chunks; ++c) {
            __m512 we[R], wo[R];
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) {
                const __m512i bytes =
                    _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w[r] + byteOffset)));
                we[r] = _mm512_permutexvar_ps(bytes, table[r]);
                wo[r] = _mm512_permutexvar_ps(_mm512_srli_epi32(bytes, 4), table[r]);
            }
#pragma GCC unroll 8
            for (int t = 0; t < T; ++t) {
                const __m512 xe = _mm512_loadu_ps(x[t] + floatOffset);
                const __m512 xo = _mm512_loadu_ps(x[t] + floatOffset + 16);
#pragma GCC unroll 8
                for (int r = 0; r < R; ++r) {
                    acc[r][t] = _mm512_fmadd_ps(we[r], xe, acc[r][t]);
                    acc[r][t] = _mm512_fmadd_ps(wo[r], xo, acc[r][t]);
                }
            }
            byteOffset += 16;
            floatOffset += 32;
        }
    }
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 8
        for (int t = 0; t < T; ++t)
            y[size_t(t) * ldy + row + r] = _mm512_reduce_add_ps(acc[r][t]);
}

template <int R>
LM_AVX512 void tokensKernel512(const MatrixView &m, const PreparedInput &in, float *const *sc, float *const *bi,
                               int row, int outRow, int tokenBegin, int tokenEnd, float *y, int ldy)
{
    const uint8_t *w[R];
    for (int r = 0; r < R; ++r)
        w[r] = m.q + size_t(row + r) * (m.cols / 2);
    int t = tokenBegin;
    const float *x[4];
    for (; t + 4 <= tokenEnd; t += 4) {
        for (int i = 0; i < 4; ++i)
            x[i] = in.permuted.data() + size_t(t + i) * m.cols;
        microKernel512<R, 4>(m, sc, bi, w, x, y + size_t(t) * ldy, ldy, outRow);
    }
    for (; t < tokenEnd; ++t) {
        x[0] = in.permuted.data() + size_t(t) * m.cols;
        microKernel512<R, 1>(m, sc, bi, w, x, y + size_t(t) * ldy, ldy, outRow);
    }
}

LM_AVX512 void matmulRows512(const MatrixView &m, const PreparedInput &in, float *y, int ldy, int rowBegin,
                             int rowEnd)
{
    const int groups = m.cols / m.groupSize;
    constexpr int R = 4;
    thread_local std::vector<float> buffer;
    buffer.resize(size_t(groups) * 2 * R + 32);
    float *sc[R], *bi[R];
    for (int r = 0; r < R; ++r) {
        sc[r] = buffer.data() + size_t(groups) * 2 * r;
        bi[r] = sc[r] + groups;
    }
    // Input vectors in blocks that stay in the core's cache while the rows pass over them.
    const int tokenBlock = std::max(4, std::min(64, (256 * 1024 / 4) / m.cols) / 4 * 4);
    for (int t0 = 0; t0 < in.count; t0 += tokenBlock) {
        const int t1 = std::min(in.count, t0 + tokenBlock);
        int row = rowBegin;
        for (; row + R <= rowEnd; row += R) {
            for (int r = 0; r < R; ++r) {
                const size_t paramOffset = size_t(row + r) * groups * 2;
                convertParams512(m, m.scales + paramOffset, groups, sc[r]);
                convertParams512(m, m.biases + paramOffset, groups, bi[r]);
            }
            tokensKernel512<R>(m, in, sc, bi, row, row - rowBegin, t0, t1, y, ldy);
        }
        for (; row < rowEnd; ++row) {
            const size_t paramOffset = size_t(row) * groups * 2;
            convertParams512(m, m.scales + paramOffset, groups, sc[0]);
            convertParams512(m, m.biases + paramOffset, groups, bi[0]);
            tokensKernel512<1>(m, in, sc, bi, row, row - rowBegin, t0, t1, y, ldy);
        }
    }
}

// ---- AVX-512 with 16-bit integer dot products ----
//
// The batched product dequantises a block of 32 rows once into 16-bit codes, two neighbouring
// columns in each 32-bit lane and the block's 32 rows side by side, and multiplies it with the
// inputs' 16-bit steps: one instruction multiplies 16 rows by two columns of one input and adds
// to exact 32-bit sums, which at each group's end are scaled into float sums. The bias part uses
// the exact float group sums.

constexpr int VnniRows = 32;
constexpr int VnniTokens = 6;


// One block of rows over a slice of the groups, dequantised for the integer product.
struct VnniSlice
{
    const int32_t *codes; // pairs of the slice x VnniRows
    const float *scales;  // groups of the slice x VnniRows
    const float *biases;
    int groupBegin, groupEnd;
    int outRow;    // where the block's first row lands in y (its row less the range's first)
    int rows;      // rows beyond `rows` (the last block of a range) have zero codes and are not stored
    bool first;    // the first slice starts the sums; later ones add to y
};

template <int T>
LM_VNNI void vnniBlock(const MatrixView &m, const PreparedInput &in, const VnniSlice &slice, int t0, float *y,
                       int ldy)
{
    const int groups = m.cols / m.groupSize;
    const int pairs = m.groupSize / 2;
    const int rows = slice.rows;
    const __mmask16 low = rows >= 16 ? __mmask16(0xffff) : __mmask16((1u << rows) - 1);
    const __mmask16 high = rows >= 32 ? __mmask16(0xffff) : rows <= 16 ? 0 : __mmask16((1u << (rows - 16)) - 1);
    __m512 f[2][T];
    const int16_t *x[T];
    const float *step[T];
    const float *sum[T];
#pragma GCC unroll 8
    for (int t = 0; t < T; ++t) {
        float *out = y + size_t(t0 + t) * ldy + slice.outRow;
        f[0][t] = slice.first ? _mm512_setzero_ps() : _mm512_maskz_loadu_ps(low, out);
        f[1][t] = slice.first ? _mm512_setzero_ps() : _mm512_maskz_loadu_ps(high, out + 16);
        x[t] = in.steps.data() + size_t(t0 + t) * m.cols;
        step[t] = in.stepSizes.data() + size_t(t0 + t) * groups;
        sum[t] = in.groupSums.data() + size_t(t0 + t) * groups;
    }
    const int32_t *w = slice.codes;
    for (int g = slice.groupBegin; g < slice.groupEnd; ++g) {
        __m512i a[2][T];
#pragma GCC unroll 8
        for (int t = 0; t < T; ++t) {
            a[0][t] = _mm512_setzero_si512();
            a[1][t] = _mm512_setzero_si512();
        }
        const int16_t *xg[T];
#pragma GCC unroll 8
        for (int t = 0; t < T; ++t)
            xg[t] = x[t] + size_t(g) * m.groupSize;
        for (int p = 0; p < pairs; ++p) {
            const __m512i w0 = _mm512_loadu_si512(w);
            const __m512i w1 = _mm512_loadu_si512(w + 16);
            w += 32;
#pragma GCC unroll 8
            for (int t = 0; t < T; ++t) {
                int32_t pair;
                std::memcpy(&pair, xg[t] + 2 * p, 4);
                const __m512i b = _mm512_set1_epi32(pair);
                a[0][t] = _mm512_dpwssd_epi32(a[0][t], w0, b);
                a[1][t] = _mm512_dpwssd_epi32(a[1][t], w1, b);
            }
        }
        const size_t at = size_t(g - slice.groupBegin) * VnniRows;
        const __m512 s0 = _mm512_loadu_ps(slice.scales + at);
        const __m512 s1 = _mm512_loadu_ps(slice.scales + at + 16);
        const __m512 b0 = _mm512_loadu_ps(slice.biases + at);
        const __m512 b1 = _mm512_loadu_ps(slice.biases + at + 16);
#pragma GCC unroll 8
        for (int t = 0; t < T; ++t) {
            const __m512 d = _mm512_set1_ps(step[t][g]);
            const __m512 total = _mm512_set1_ps(sum[t][g]);
            f[0][t] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(a[0][t]), _mm512_mul_ps(s0, d), f[0][t]);
            f[1][t] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(a[1][t]), _mm512_mul_ps(s1, d), f[1][t]);
            f[0][t] = _mm512_fmadd_ps(b0, total, f[0][t]);
            f[1][t] = _mm512_fmadd_ps(b1, total, f[1][t]);
        }
    }
#pragma GCC unroll 8
    for (int t = 0; t < T; ++t) {
        float *out = y + size_t(t0 + t) * ldy + slice.outRow;
        _mm512_mask_storeu_ps(out, low, f[0][t]);
        _mm512_mask_storeu_ps(out + 16, high, f[1][t]);
    }
}

LM_VNNI void matmulRowsVnni(const MatrixView &m, const PreparedInput &in, float *y, int ldy, int rowBegin,
                            int rowEnd)
{
    const int groups = m.cols / m.groupSize;
    const int rowBytes = m.cols / 2;
    // The dequantised codes of a slice stay in the core's cache while every token passes over them.
    const int sliceGroups = std::max(1, 2048 / m.groupSize);
    const int slicePairs = sliceGroups * m.groupSize / 2;
    thread_local std::vector<int32_t> codes;
    thread_local std::vector<float> params;
    codes.resize(size_t(slicePairs) * VnniRows);
    params.resize(size_t(sliceGroups) * VnniRows * 2);
    float *sc = params.data();
    float *bi = sc + size_t(sliceGroups) * VnniRows;
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i offsets[2] = {_mm512_mullo_epi32(lane, _mm512_set1_epi32(rowBytes)),
                                _mm512_mullo_epi32(_mm512_add_epi32(lane, _mm512_set1_epi32(16)),
                                                   _mm512_set1_epi32(rowBytes))};
    for (int row = rowBegin; row < rowEnd; row += VnniRows) {
        const int rows = std::min(VnniRows, rowEnd - row);
        if (rows < VnniRows)
            std::fill(params.begin(), params.end(), 0.0f);
        const __mmask16 rowMask[2] = {rows >= 16 ? __mmask16(0xffff) : __mmask16((1u << rows) - 1),
                                      rows >= 32   ? __mmask16(0xffff)
                                      : rows <= 16 ? __mmask16(0)
                                                   : __mmask16((1u << (rows - 16)) - 1)};
        for (int g0 = 0; g0 < groups; g0 += sliceGroups) {
            const int g1 = std::min(groups, g0 + sliceGroups);
            const int p0 = g0 * m.groupSize / 2, p1 = g1 * m.groupSize / 2;
            // Four bytes of 16 rows gathered at a time, so the codes are written in order: byte k
            // of lane r holds the pair of columns p + k of row r, low nibble first.
            const uint8_t *block = m.q + size_t(row) * rowBytes;
            int32_t *out = codes.data();
            const __m512i lowNibble = _mm512_set1_epi32(0x0f);
            for (int p = p0; p < p1; p += 4) {
                for (int half = 0; half < 2; ++half) {
                    const __m512i four = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), rowMask[half],
                                                                     offsets[half], block + p, 1);
#pragma GCC unroll 4
                    for (int k = 0; k < 4; ++k) {
                        const __m512i byte = _mm512_srli_epi32(four, 8 * k);
                        const __m512i pair =
                            _mm512_or_si512(_mm512_and_si512(byte, lowNibble),
                                            _mm512_slli_epi32(_mm512_and_si512(_mm512_srli_epi32(byte, 4), lowNibble), 16));
                        _mm512_storeu_si512(out + k * VnniRows + 16 * half, pair);
                    }
                }
                out += 4 * VnniRows;
            }
            for (int r = 0; r < rows; ++r) {
                const size_t paramOffset = size_t(row + r) * groups;
                for (int g = g0; g < g1; ++g) {
                    sc[size_t(g - g0) * VnniRows + r] = paramAt(m, m.scales, paramOffset + g);
                    bi[size_t(g - g0) * VnniRows + r] = paramAt(m, m.biases, paramOffset + g);
                }
            }
            const VnniSlice slice{codes.data(), sc, bi, g0, g1, row - rowBegin, rows, g0 == 0};
            int t = 0;
            for (; t + VnniTokens <= in.count; t += VnniTokens)
                vnniBlock<VnniTokens>(m, in, slice, t, y, ldy);
            switch (in.count - t) {
            case 5:
                vnniBlock<5>(m, in, slice, t, y, ldy);
                break;
            case 4:
                vnniBlock<4>(m, in, slice, t, y, ldy);
                break;
            case 3:
                vnniBlock<3>(m, in, slice, t, y, ldy);
                break;
            case 2:
                vnniBlock<2>(m, in, slice, t, y, ldy);
                break;
            case 1:
                vnniBlock<1>(m, in, slice, t, y, ldy);
                break;
            default:
                break;
            }
        }
    }
}

// Up to 16 scales or biases from `index` on, as floats (the lanes beyond `mask` zero).
LM_VNNI inline __m512 loadParams16(const MatrixView &m, const uint8_t *base, size_t index, __mmask16 mask)
{
    const __m256i h = _mm256_maskz_loadu_epi16(mask, base + 2 * index);
    return m.bf16Params ? _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(h), 16)) : _mm512_cvtph_ps(h);
}

// The one-vector product on integer dot products: 64 codes of a row widened to 16 bits, the low
// nibbles (even columns) and high nibbles (odd columns) each multiplied with the input's matching
// steps into exact 32-bit sums, scaled into float sums at each group's end. Four rows at a time
// keep independent chains in flight; scales and biases are read 16 groups at a time.
template <int R>
LM_VNNI inline void vnniRowsDot(const MatrixView &m, const PreparedInput &in, int row, float *y)
{
    const int groups = m.cols / m.groupSize;
    const int blocks = m.groupSize / 64;
    const int16_t *x = in.steps.data();
    const __m512i low4 = _mm512_set1_epi16(0x0f);
    // The hardware prefetcher stops at page boundaries; eight rows ahead keeps enough in flight.
    const size_t prefetchAhead = size_t(8) * (m.cols / 2);
    const uint8_t *w[R];
    __m512 acc[R], accB[R];
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) {
        w[r] = m.q + size_t(row + r) * (m.cols / 2);
        acc[r] = _mm512_setzero_ps();
        accB[r] = _mm512_setzero_ps();
    }
    for (int g0 = 0; g0 < groups; g0 += 16) {
        const int n = std::min(16, groups - g0);
        const __mmask16 mask = n == 16 ? __mmask16(0xffff) : __mmask16((1u << n) - 1);
        const __m512 stepSizes = _mm512_maskz_loadu_ps(mask, in.stepSizes.data() + g0);
        const __m512 sums = _mm512_maskz_loadu_ps(mask, in.groupSums.data() + g0);
        __m512 scaled[R];
#pragma GCC unroll 4
        for (int r = 0; r < R; ++r) {
            const size_t index = size_t(row + r) * groups + g0;
            scaled[r] = _mm512_mul_ps(loadParams16(m, m.scales, index, mask), stepSizes);
            accB[r] = _mm512_fmadd_ps(loadParams16(m, m.biases, index, mask), sums, accB[r]);
        }
        for (int g = g0; g < g0 + n; ++g) {
            __m512i a[R];
#pragma GCC unroll 4
            for (int r = 0; r < R; ++r)
                a[r] = _mm512_setzero_si512();
            for (int b = 0; b < blocks; ++b) {
                const size_t at = (size_t(g) * blocks + b) * 64;
                const __m512i xe = _mm512_loadu_si512(x + at);
                const __m512i xo = _mm512_loadu_si512(x + at + 32);
#pragma GCC unroll 4
                for (int r = 0; r < R; ++r) {
                    _mm_prefetch(reinterpret_cast<const char *>(w[r] + at / 2 + prefetchAhead), _MM_HINT_T0);
                    const __m512i codes =
                        _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(w[r] + at / 2)));
                    a[r] = _mm512_dpwssd_epi32(a[r], _mm512_and_si512(codes, low4), xe);
                    a[r] = _mm512_dpwssd_epi32(a[r], _mm512_srli_epi16(codes, 4), xo);
                }
            }
            const __m512i lane = _mm512_set1_epi32(g - g0);
#pragma GCC unroll 4
            for (int r = 0; r < R; ++r)
                acc[r] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(a[r]), _mm512_permutexvar_ps(lane, scaled[r]), acc[r]);
        }
    }
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r)
        y[r] = _mm512_reduce_add_ps(_mm512_add_ps(acc[r], accB[r]));
}

LM_VNNI void matvecRowsVnni(const MatrixView &m, const PreparedInput &in, float *y, int rowBegin, int rowEnd)
{
    int row = rowBegin;
    for (; row + 4 <= rowEnd; row += 4)
        vnniRowsDot<4>(m, in, row, y + (row - rowBegin));
    for (; row < rowEnd; ++row)
        vnniRowsDot<1>(m, in, row, y + (row - rowBegin));
}

// ---- AMX tiles ----
//
// The batched product on the tile unit: a tile of 16 tokens x 64 columns of the inputs' steps
// (its high bytes, then its low bytes) times a tile of the same 64 columns of 16 rows' codes
// gives each token's exact integer sums for those rows; at each group's end they are scaled into
// float sums as in the 16-bit product. The codes of a task's rows are laid out as tiles once and
// serve every block of tokens.

#define LM_AMX                                                                                                         \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vnni,avx2,fma,f16c,amx-tile,amx-int8")))

constexpr int AmxTile = 16; // rows of a tile: tokens of an input tile, rows of W in a code tile

// The tile register configuration of the processor's first palette: every tile 16 rows of 64 bytes.
struct TileConfig
{
    uint8_t palette = 1;
    uint8_t startRow = 0;
    uint8_t reserved[14] = {};
    uint16_t bytesPerRow[16] = {};
    uint8_t rows[16] = {};
};

// Codes of rows [row, row + rows) (rows <= 16, the others zero) as one tile per 64 columns:
// row k of a tile holds, for each of the 16 matrix rows, the codes of four neighbouring columns
// 4k..4k+3 as bytes.
LM_AMX void layoutCodeTiles(const MatrixView &m, int row, int rows, uint8_t *tiles)
{
    const int rowBytes = m.cols / 2;
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i offsets = _mm512_mullo_epi32(lane, _mm512_set1_epi32(rowBytes));
    const __mmask16 mask = rows >= 16 ? __mmask16(0xffff) : __mmask16((1u << rows) - 1);
    // Byte b of a code pair twice, as the even and odd column of the four.
    const __m512i firstHalf = _mm512_set4_epi32(0x0d0d0c0c, 0x09090808, 0x05050404, 0x01010000);
    const __m512i secondHalf = _mm512_set4_epi32(0x0f0f0e0e, 0x0b0b0a0a, 0x07070606, 0x03030202);
    const __mmask64 odd = 0xaaaaaaaaaaaaaaaaull;
    const __m512i low4 = _mm512_set1_epi8(0x0f);
    const uint8_t *base = m.q + size_t(row) * rowBytes;
    for (int k = 0; k < m.cols / 64; ++k) {
        uint8_t *tile = tiles + size_t(k) * 1024;
        for (int j = 0; j < 8; ++j) {
            // Four bytes (eight columns) of each of the 16 rows.
            const __m512i four = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), mask, offsets, base + 32 * k + 4 * j, 1);
            const __m512i a = _mm512_shuffle_epi8(four, firstHalf);
            const __m512i b = _mm512_shuffle_epi8(four, secondHalf);
            _mm512_storeu_si512(tile + 128 * j,
                                _mm512_and_si512(_mm512_mask_blend_epi8(odd, a, _mm512_srli_epi16(a, 4)), low4));
            _mm512_storeu_si512(tile + 128 * j + 64,
                                _mm512_and_si512(_mm512_mask_blend_epi8(odd, b, _mm512_srli_epi16(b, 4)), low4));
        }
    }
}

// One group's integer sums for a block of 16 tokens and 16 rows into the tiles HIGH and LOW: the
// tiles 0 and 1 take the inputs' high and low bytes, tile 2 the codes. (Macros: the tile
// instructions take their tile numbers as literals.)
#define LM_GROUP_SUMS(HIGH, LOW, xh, xl, w, g, steps)                                                                  \
    do {                                                                                                               \
        _tile_zero(HIGH);                                                                                              \
        _tile_zero(LOW);                                                                                               \
        for (int s = 0; s < (steps); ++s) {                                                                            \
            const size_t tile = (size_t(g) * (steps) + s) * 1024;                                                      \
            _tile_loadd(0, (xh) + tile, 64);                                                                           \
            _tile_loadd(1, (xl) + tile, 64);                                                                           \
            _tile_loadd(2, (w) + tile, 64);                                                                            \
            _tile_dpbsud(HIGH, 0, 2);                                                                                  \
            _tile_dpbuud(LOW, 1, 2);                                                                                   \
        }                                                                                                              \
    } while (false)

#define LM_STORE_SUMS(HIGH, LOW, out)                                                                                  \
    do {                                                                                                               \
        _tile_stored(HIGH, (out), 64);                                                                                 \
        _tile_stored(LOW, (out) + 256, 64);                                                                            \
    } while (false)

// Adds one group's sums (high and low halves, token-major) scaled into floats to acc: `sc` and
// `bi` are the group's scales and biases of the 16 rows, `stepSizes` and `groupTotals` the
// group's input step sizes and sums of the 16 tokens. Always inlined with every loop unrolled, so
// that the accumulators stay in registers.
LM_AMX inline __attribute__((always_inline)) void addGroup(const int32_t *sums, const float *sc, const float *bi, const float *stepSizes, const float *groupTotals,
         __m512 *acc)
{
    const __m512 scale = _mm512_loadu_ps(sc);
    const __m512 bias = _mm512_loadu_ps(bi);
#pragma GCC unroll 16
    for (int t = 0; t < AmxTile; ++t) {
        const __m512i exact = _mm512_add_epi32(_mm512_slli_epi32(_mm512_load_si512(sums + t * AmxTile), 8),
                                               _mm512_load_si512(sums + 256 + t * AmxTile));
        const __m512 step = _mm512_mul_ps(scale, _mm512_set1_ps(stepSizes[t]));
        acc[t] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(exact), step, acc[t]);
        acc[t] = _mm512_fmadd_ps(bias, _mm512_set1_ps(groupTotals[t]), acc[t]);
    }
}

LM_AMX void matmulRowsAmx(const MatrixView &m, const PreparedInput &in, float *y, int ldy, int rowBegin, int rowEnd)
{
    const int groups = m.cols / m.groupSize;
    const int steps = m.groupSize / 64;
    const int tilesPerRow = m.cols / 64;
    const int blocks = (rowEnd - rowBegin + AmxTile - 1) / AmxTile;
    thread_local std::vector<uint8_t> codes;
    thread_local std::vector<float> params, rowParams;
    codes.resize(size_t(blocks) * tilesPerRow * 1024);
    params.resize(size_t(blocks) * groups * 2 * AmxTile);
    for (int b = 0; b < blocks; ++b) {
        const int row = rowBegin + b * AmxTile;
        const int rows = std::min(AmxTile, rowEnd - row);
        layoutCodeTiles(m, row, rows, codes.data() + size_t(b) * tilesPerRow * 1024);
        float *sc = params.data() + size_t(b) * groups * 2 * AmxTile;
        float *bi = sc + size_t(groups) * AmxTile;
        std::fill(sc, sc + size_t(groups) * 2 * AmxTile, 0.0f);
        // A row's scales and biases converted 16 at a time, then placed group by group.
        rowParams.resize(size_t(groups) * 2 + 32);
        for (int r = 0; r < rows; ++r) {
            const size_t paramOffset = size_t(row + r) * groups * 2;
            convertParams512(m, m.scales + paramOffset, groups, rowParams.data());
            convertParams512(m, m.biases + paramOffset, groups, rowParams.data() + groups);
            for (int g = 0; g < groups; ++g) {
                sc[size_t(g) * AmxTile + r] = rowParams[size_t(g)];
                bi[size_t(g) * AmxTile + r] = rowParams[size_t(groups + g)];
            }
        }
    }

    TileConfig config;
    for (int i = 0; i < 7; ++i) {
        config.bytesPerRow[i] = 64;
        config.rows[i] = AmxTile;
    }
    _tile_loadconfig(&config);
    // The stored sums of two groups, high halves then low halves, token by token.
    alignas(64) int32_t sums[2][512];
    // A block of tokens' step sizes and group sums, group by group (16 tokens each).
    thread_local std::vector<float> blockSteps;
    blockSteps.resize(size_t(groups) * 2 * AmxTile);
    float *stepT = blockSteps.data();
    float *totalT = stepT + size_t(groups) * AmxTile;
    for (int t0 = 0; t0 < in.count; t0 += AmxTile) {
        const int tokens = std::min(AmxTile, in.count - t0);
        // The inputs are laid out in tiles (see tileOffset); their step sizes and group sums are
        // padded to whole blocks of tokens.
        const int8_t *xh = in.highSteps.data() + size_t(t0) * m.cols;
        const uint8_t *xl = in.lowSteps.data() + size_t(t0) * m.cols;
        for (int t = 0; t < AmxTile; ++t) {
            const float *stepSizes = in.stepSizes.data() + size_t(t0 + t) * groups;
            const float *totals = in.groupSums.data() + size_t(t0 + t) * groups;
            for (int g = 0; g < groups; ++g) {
                stepT[size_t(g) * AmxTile + t] = stepSizes[g];
                totalT[size_t(g) * AmxTile + t] = totals[g];
            }
        }
        for (int b = 0; b < blocks; ++b) {
            const int row = rowBegin + b * AmxTile;
            const int rows = std::min(AmxTile, rowEnd - row);
            const uint8_t *w = codes.data() + size_t(b) * tilesPerRow * 1024;
            const float *sc = params.data() + size_t(b) * groups * 2 * AmxTile;
            const float *bi = sc + size_t(groups) * AmxTile;
            __m512 acc[AmxTile];
#pragma GCC unroll 16
            for (int t = 0; t < AmxTile; ++t)
                acc[t] = _mm512_setzero_ps();
#define LM_SCALE_GROUP(groupSums, g)                                                                                   \
    addGroup((groupSums), sc + size_t(g) * AmxTile, bi + size_t(g) * AmxTile, stepT + size_t(g) * AmxTile,              \
             totalT + size_t(g) * AmxTile, acc)
            // A software pipeline over the groups, two at a time: group g's products are issued
            // while group g - 1's sums are stored and group g - 2's (stored a step earlier, so the
            // vector loads never wait for the tile stores) are scaled. Even groups use tiles 3
            // and 4, odd ones 5 and 6.
            for (int g = 0; g < groups + 2; g += 2) {
                if (g < groups)
                    LM_GROUP_SUMS(3, 4, xh, xl, w, g, steps);
                if (g >= 2 && g - 1 < groups)
                    LM_STORE_SUMS(5, 6, sums[1]);
                if (g >= 2)
                    LM_SCALE_GROUP(sums[0], g - 2);
                if (g + 1 < groups)
                    LM_GROUP_SUMS(5, 6, xh, xl, w, g + 1, steps);
                if (g < groups)
                    LM_STORE_SUMS(3, 4, sums[0]);
                if (g >= 2 && g - 1 < groups)
                    LM_SCALE_GROUP(sums[1], g - 1);
            }
            const __mmask16 mask = rows >= 16 ? __mmask16(0xffff) : __mmask16((1u << rows) - 1);
#pragma GCC unroll 16
            for (int t = 0; t < AmxTile; ++t) {
                if (t < tokens)
                    _mm512_mask_storeu_ps(y + size_t(t0 + t) * ldy + (row - rowBegin), mask, acc[t]);
            }
        }
    }
    _tile_release();
}

// ---- AVX2 ----

LM_AVX2 inline float hsum256(__m256 v)
{
    const __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 h = _mm_add_ps(s, _mm_movehl_ps(s, s));
    return _mm_cvtss_f32(_mm_add_ss(h, _mm_movehdup_ps(h)));
}

LM_AVX2 void matvecRows256(const MatrixView &m, const float *xp, const float *sums, float *y, int rowBegin,
                           int rowEnd)
{
    const int groups = m.cols / m.groupSize;
    const int chunks = m.groupSize / 32;
    thread_local std::vector<float> buffer;
    buffer.resize(size_t(groups) * 2 + 16);
    float *sc = buffer.data();
    float *bi = sc + groups;
    const __m128i low4 = _mm_set1_epi8(0x0f);
    for (int row = rowBegin; row < rowEnd; ++row) {
        const size_t paramOffset = size_t(row) * groups * 2;
        convertParams256(m, m.scales + paramOffset, groups, sc);
        convertParams256(m, m.biases + paramOffset, groups, bi);
        const uint8_t *w = m.q + size_t(row) * (m.cols / 2);
        __m256 acc0 = _mm256_setzero_ps();
        __m256 acc1 = _mm256_setzero_ps();
        const float *x = xp;
        for (int g = 0; g < groups; ++g) {
            __m256 p0 = _mm256_setzero_ps();
            __m256 p1 = _mm256_setzero_ps();
            for (int c = 0; c < chunks; ++c) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w));
                const __m128i lo = _mm_and_si128(bytes, low4);
                const __m128i hi = _mm_and_si128(_mm_srli_epi16(bytes, 4), low4);
                const __m256 e0 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(lo));
                const __m256 e1 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(lo, 8)));
                const __m256 o0 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(hi));
                const __m256 o1 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(hi, 8)));
                p0 = _mm256_fmadd_ps(e0, _mm256_loadu_ps(x), p0);
                p1 = _mm256_fmadd_ps(e1, _mm256_loadu_ps(x + 8), p1);
                p0 = _mm256_fmadd_ps(o0, _mm256_loadu_ps(x + 16), p0);
                p1 = _mm256_fmadd_ps(o1, _mm256_loadu_ps(x + 24), p1);
                w += 16;
                x += 32;
            }
            const __m256 s = _mm256_set1_ps(sc[g]);
            acc0 = _mm256_fmadd_ps(p0, s, acc0);
            acc1 = _mm256_fmadd_ps(p1, s, acc1);
        }
        __m256 accB = _mm256_setzero_ps();
        int g = 0;
        for (; g + 8 <= groups; g += 8)
            accB = _mm256_fmadd_ps(_mm256_loadu_ps(bi + g), _mm256_loadu_ps(sums + g), accB);
        float tail = 0;
        for (; g < groups; ++g)
            tail += bi[g] * sums[g];
        y[row - rowBegin] = hsum256(_mm256_add_ps(_mm256_add_ps(acc0, acc1), accB)) + tail;
    }
}

#endif // LM_X86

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

void layoutInput(const float *x, int count, int cols, int groupSize, PreparedInput &out)
{
    out.x = x;
    out.count = count;
    out.cols = cols;
    out.groupSize = groupSize;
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
    const size_t paddedCount = tiles ? size_t(count + 15) / 16 * 16 : 0;
    out.stepSizes.resize(steps ? std::max(size_t(count), paddedCount) * (cols / groupSize) : 0);
    if (tiles) {
        out.groupSums.resize(paddedCount * (cols / groupSize));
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
    return ((size_t(t / 16) * (cols / 64) + size_t(c / 64)) * 16 + size_t(t % 16)) * 64 + size_t(c % 64);
}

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
            float largest = 0;
#pragma omp simd reduction(max : largest)
            for (int j = 0; j < g; ++j)
                largest = std::max(largest, std::abs(v[b + j]));
            const float inverse = largest > 0 ? 32767.0f / largest : 0.0f;
            sizes[b / g] = largest / 32767.0f;
            for (int c = b; c < b + g; c += 64) {
                const size_t at = tileOffset(t, c, out.cols);
#pragma omp simd
                for (int j = 0; j < 64; ++j) {
                    const int q = int(std::nearbyint(v[c + j] * inverse));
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
            float largest = 0;
#pragma omp simd reduction(max : largest)
            for (int j = 0; j < g; ++j)
                largest = std::max(largest, std::abs(v[b + j]));
            const float inverse = largest > 0 ? 32767.0f / largest : 0.0f;
            sizes[b / g] = largest / 32767.0f;
            if (out.splitPairs) {
                // Each run of 64 parted into its even then its odd elements with shuffles, then
                // rounded in one pass over neighbouring values (a loop reading every other value
                // is left unvectorised).
                const Ints16 evens = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
                const Ints16 odds = evens + 1;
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
#ifdef LM_X86
    if (simdLayout(m) && in.splitPairs && in.groupSize == m.groupSize && kernelLevel() >= KernelLevel::Avx512Vnni) {
        matvecRowsVnni(m, in, y, rowBegin, rowEnd);
        return;
    }
    if (simdLayout(m) && !in.permuted.empty() && in.groupSize == m.groupSize) {
        const float *xp = in.permuted.data() + size_t(index) * m.cols;
        const float *sums = in.groupSums.data() + size_t(index) * (m.cols / m.groupSize);
        switch (kernelLevel()) {
        case KernelLevel::Avx512:
        case KernelLevel::Avx512Vnni:
        case KernelLevel::Amx:
            matvecRows512(m, xp, sums, y, rowBegin, rowEnd);
            return;
        case KernelLevel::Avx2:
            matvecRows256(m, xp, sums, y, rowBegin, rowEnd);
            return;
        default:
            break;
        }
    }
#endif
    for (int row = rowBegin; row < rowEnd; ++row)
        y[row - rowBegin] = quantRowDotScalar(m, x, row);
}

void matmulRows(const MatrixView &m, const PreparedInput &in, float *y, int ldy, int rowBegin, int rowEnd)
{
#ifdef LM_X86
    if (simdLayout(m) && in.groupSize == m.groupSize && kernelLevel() >= KernelLevel::Avx512) {
        if (!in.highSteps.empty() && kernelLevel() == KernelLevel::Amx) {
            matmulRowsAmx(m, in, y, ldy, rowBegin, rowEnd);
            return;
        }
        if (!in.steps.empty() && !in.splitPairs) {
            matmulRowsVnni(m, in, y, ldy, rowBegin, rowEnd);
            return;
        }
        if (!in.permuted.empty()) {
            matmulRows512(m, in, y, ldy, rowBegin, rowEnd);
            return;
        }
    }
#endif
    std::vector<float> column(size_t(rowEnd - rowBegin));
    for (int t = 0; t < in.count; ++t) {
        matvecRows(m, in, t, column.data(), rowBegin, rowEnd);
        std::copy(column.begin(), column.end(), y + size_t(t) * ldy);
    }
}

#ifdef LM_X86
namespace {

LM_AVX512 void floatsToHalves512(const float *in, int n, uint16_t *out)
{
    int i = 0;
    for (; i + 16 <= n; i += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i),
                            _mm512_cvtps_ph(_mm512_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    for (; i < n; ++i)
        out[i] = floatToF16(in[i]);
}

LM_AVX512 void halvesToFloats512(const uint16_t *in, int n, float *out)
{
    int i = 0;
    for (; i + 16 <= n; i += 16)
        _mm512_storeu_ps(out + i, _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i))));
    for (; i < n; ++i)
        out[i] = f16ToFloat(in[i]);
}

LM_AVX2 void floatsToHalves256(const float *in, int n, uint16_t *out)
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    for (; i < n; ++i)
        out[i] = floatToF16(in[i]);
}

LM_AVX2 void halvesToFloats256(const uint16_t *in, int n, float *out)
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i))));
    for (; i < n; ++i)
        out[i] = f16ToFloat(in[i]);
}

} // namespace
#endif

void floatsToHalves(const float *in, int n, uint16_t *out)
{
#ifdef LM_X86
    if (kernelLevel() >= KernelLevel::Avx512)
        return floatsToHalves512(in, n, out);
    if (kernelLevel() == KernelLevel::Avx2)
        return floatsToHalves256(in, n, out);
#endif
    for (int i = 0; i < n; ++i)
        out[i] = floatToF16(in[i]);
}

void halvesToFloats(const uint16_t *in, int n, float *out)
{
#ifdef LM_X86
    if (kernelLevel() >= KernelLevel::Avx512)
        return halvesToFloats512(in, n, out);
    if (kernelLevel() == KernelLevel::Avx2)
        return halvesToFloats256(in, n, out);
#endif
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
