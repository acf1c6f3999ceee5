/*
 * Multiplies 4-bit weight rows by one input vector or by a batch, sixteen floats per register, and
 * converts between floats and halves. addAvx512Kernels publishes the entry points in the table. A
 * batch runs from matmulRows512, which cuts tokens and rows into blocks and widens the rows'
 * scales and biases, through tokensKernel512, which picks the token width, to microKernel512,
 * which does the arithmetic. Both products read the reordered input, but only the one-vector
 * product needs the group sums, because the batch folds the bias into its weights.
 */
#include "lm/KernelTable.h"

#include <algorithm>

// The AVX-512 kernels: one vector and batches times 4-bit rows, 16-bit float conversions.
#if defined(__x86_64__)

namespace lm {

namespace {

// ---- AVX-512 ----
//
// The batched product makes each group's sixteen possible weights, scale * q + bias for
// q = 0..15, a table of one register; a permute then turns the low four bits of each 32-bit lane
// into its weight directly, with no integer-to-float conversion and no separate scale and bias steps.

LM_AVX512 inline __m512 groupTable512(float scale, float bias)
{
    // With scale 0.5 and bias -4 the entries run from -4 for q = 0 to 3.5 for q = 15.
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
    // One buffer per thread, so rows of the same matrix can be computed on several threads at
    // once. It holds a row's scales followed directly by its biases and is refilled for each row.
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
                // Low nibbles are the even columns and high nibbles the odd ones, matching the
                // input's run of 16 even then 16 odd values. Pairing them the other way round
                // would multiply weights with the wrong columns.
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
        // Groups beyond the last full sixteen: with 20 groups the loop above takes 16 and this one
        // 4.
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
    // With R = T = 4 the inner loops keep 16 sums, 4 tables, 8 weight vectors and 2 input vectors
    // live, 30 of the 32 vector registers. Larger values would push sums out to memory.
    const int groups = m.cols / m.groupSize;
    const int chunks = m.groupSize / 32;
    __m512 acc[R][T];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 8
        for (int t = 0; t < T; ++t)
            acc[r][t] = _mm512_setzero_ps();
    // The two offsets move in step, 16 bytes of codes for 32 input floats, and serve all R rows
    // and T vectors.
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
                // The permute looks only at the low four bits of each lane, so the even code needs
                // no mask although the odd code still sits above it. For byte 0xa3 this picks
                // entry 3, and the shifted copy below picks entry 10.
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

// Runs R rows over tokens [tokenBegin, tokenEnd), four at a time and then singly. `sc` and `bi`
// must already hold the parameters of these rows. `row` finds the codes in the matrix while
// `outRow` is the place in y, which starts at the caller's first row, so the two differ whenever a
// task does not begin at row 0.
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
    // A block holds at most 64 tokens and otherwise about 256 KiB of floats, rounded down to a
    // multiple of 4 but never below 4. With 3072 columns, 65536 / 3072 gives 21, hence 20. The
    // multiple of 4 leaves single tokens only to the last block.
    for (int t0 = 0; t0 < in.count; t0 += tokenBlock) {
        const int t1 = std::min(in.count, t0 + tokenBlock);
        int row = rowBegin;
        for (; row + R <= rowEnd; row += R) {
            // The buffer has room for four rows only, so the parameters are converted anew for
            // every block of tokens.
            for (int r = 0; r < R; ++r) {
                const size_t paramOffset = size_t(row + r) * groups * 2;
                convertParams512(m, m.scales + paramOffset, groups, sc[r]);
                convertParams512(m, m.biases + paramOffset, groups, bi[r]);
            }
            tokensKernel512<R>(m, in, sc, bi, row, row - rowBegin, t0, t1, y, ldy);
        }
        // Up to three rows remain, done one by one with the first pair of parameter arrays. Ten
        // rows make two passes of four and two of one.
        for (; row < rowEnd; ++row) {
            const size_t paramOffset = size_t(row) * groups * 2;
            convertParams512(m, m.scales + paramOffset, groups, sc[0]);
            convertParams512(m, m.biases + paramOffset, groups, bi[0]);
            tokensKernel512<1>(m, in, sc, bi, row, row - rowBegin, t0, t1, y, ldy);
        }
    }
}

LM_AVX512 void floatsToHalves512(const float *in, int n, uint16_t *out)
{
    int i = 0;
    for (; i + 16 <= n; i += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i),
                            _mm512_cvtps_ph(_mm512_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    // The last n % 16 values go through the scalar conversion, so n need not be a multiple of 16.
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

} // namespace

// Kept outside the unnamed namespace because the AMX kernel calls it too. `src` may be unaligned
// and holds `count` 16-bit values. Exactly `count` floats are written, which lets callers place
// the biases right behind the scales without one overwriting the other.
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

// Overwrites these four entries whatever they held before, and leaves matmulTiles, which
// addAmxKernels sets, untouched.
void addAvx512Kernels(KernelTable &table)
{
    table.matvecPermuted = matvecRows512;
    table.matmulPermuted = matmulRows512;
    table.floatsToHalves = floatsToHalves512;
    table.halvesToFloats = halvesToFloats512;
}

} // namespace lm

#endif
