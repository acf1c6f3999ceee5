/*
 * Multiplies 4-bit weight rows by one prepared input vector, eight floats per register, and
 * converts arrays between floats and halves. addAvx2Kernels puts the three entry points into the
 * caller's table; the rest stays local. For each row the scales and biases are widened to floats,
 * the codes are multiplied with the reordered input, and each bias is applied through its group's
 * precomputed input sum. The input must therefore be laid out and summed before the product runs.
 */
#include "lm/KernelTable.h"

// The AVX2 kernels: one vector times 4-bit rows, 16-bit float conversions.
#if defined(__x86_64__)

namespace lm {

namespace {

LM_AVX2 void convertParams256(const MatrixView &m, const uint8_t *src, int count, float *out)
{
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * i));
        // A bfloat16 is the upper half of a float, so shifting it up 16 bits completes the
        // conversion: 0x3f80 becomes 0x3f800000, which is 1.0.
        const __m256 f = m.bf16Params ? _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(h), 16))
                                      : _mm256_cvtph_ps(h);
        _mm256_storeu_ps(out + i, f);
    }
    for (; i < count; ++i)
        out[i] = paramAt(m, src, size_t(i));
}

// ---- AVX2 ----

LM_AVX2 inline float hsum256(__m256 v)
{
    const __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 h = _mm_add_ps(s, _mm_movehl_ps(s, s));
    return _mm_cvtss_f32(_mm_add_ss(h, _mm_movehdup_ps(h)));
}

// Needs groupSize to be a multiple of 32 and cols a multiple of groupSize, since no leftover
// columns are handled. With 128 columns in groups of 64, a row has 2 groups of 2 chunks and 64
// bytes of codes.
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
                // The 16-bit shift drags bits in from the neighbouring byte, and the mask clears
                // them. Byte 0xa3 gives 3 for the even column and 10 for the odd one.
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
            // The scale is common to the group, so it multiplies the finished sums of q * x once
            // instead of every weight.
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

LM_AVX2 void floatsToHalves256(const float *in, int n, uint16_t *out)
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    // Fewer than eight values are left here, converted singly so that nothing past n is read or
    // written.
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

// Leaves the batched entries as they are; addAvx512Kernels, if called later on the same table,
// replaces all three set here.
void addAvx2Kernels(KernelTable &table)
{
    table.matvecPermuted = matvecRows256;
    table.floatsToHalves = floatsToHalves256;
    table.halvesToFloats = halvesToFloats256;
}

} // namespace lm

#endif
