#include "lm/KernelTable.h"

#include <algorithm>
#include <cstring>
#include <utility>

// The AVX-512 VNNI kernels: 4-bit rows times 16-bit integer steps of the inputs.
#if defined(__x86_64__)

namespace lm {

namespace {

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

// The batch's last tokens, fewer than a block: the block made for their count, one for each
// count below VnniTokens, so a change of the block size needs no change here.
template <int... Smaller>
LM_VNNI void vnniTail(const MatrixView &m, const PreparedInput &in, const VnniSlice &slice, int t0, float *y, int ldy,
                      std::integer_sequence<int, Smaller...>)
{
    const int left = in.count - t0;
    ((left == Smaller + 1 ? vnniBlock<Smaller + 1>(m, in, slice, t0, y, ldy) : void()), ...);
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
            vnniTail(m, in, slice, t, y, ldy, std::make_integer_sequence<int, VnniTokens - 1>{});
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

} // namespace

void addVnniKernels(KernelTable &table)
{
    table.matvecSteps = matvecRowsVnni;
    table.matmulSteps = matmulRowsVnni;
}

} // namespace lm

#endif
