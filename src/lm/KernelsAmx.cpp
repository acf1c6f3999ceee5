#include "lm/KernelTable.h"

#include <algorithm>

// The AMX kernel: batches on the tile unit with 8-bit products.
#if defined(__x86_64__)

namespace lm {

namespace {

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

} // namespace

void addAmxKernels(KernelTable &table)
{
    table.matmulTiles = matmulRowsAmx;
}

} // namespace lm

#endif
