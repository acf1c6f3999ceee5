#pragma once

#include "lm/Half.h"
#include "lm/Kernels.h"

#include <cstdint>

#if defined(__x86_64__)
// GCC 12's AVX-512 headers fill "undefined" vectors from themselves, which its own
// uninitialised-use warnings then report at every inlined use.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wpsabi"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#endif

// The matrix kernels' dispatch table, private to them: each instruction set's kernels are in a
// file of their own (KernelsAvx2.cpp, KernelsAvx512.cpp, KernelsVnni.cpp, KernelsAmx.cpp) and
// enter the table of every level that has that set; Kernels.cpp reads the table of the chosen
// level and runs its scalar code where an entry is empty.
namespace lm {

struct KernelTable
{
    using MatrixVector = void (*)(const MatrixView &m, const float *xp, const float *sums, float *y, int rowBegin,
                                  int rowEnd);
    using StepsVector = void (*)(const MatrixView &m, const PreparedInput &in, float *y, int rowBegin, int rowEnd);
    using MatrixBatch = void (*)(const MatrixView &m, const PreparedInput &in, float *y, int ldy, int rowBegin,
                                 int rowEnd);

    MatrixVector matvecPermuted = nullptr; // one vector in the permuted layout with its group sums
    StepsVector matvecSteps = nullptr;     // one vector as 16-bit steps in split pairs
    MatrixBatch matmulPermuted = nullptr;  // a batch in the permuted layout
    MatrixBatch matmulSteps = nullptr;     // a batch as 16-bit steps
    MatrixBatch matmulTiles = nullptr;     // a batch as the tile unit's high and low bytes
    void (*floatsToHalves)(const float *in, int n, uint16_t *out) = nullptr;
    void (*halvesToFloats)(const uint16_t *in, int n, float *out) = nullptr;
};

// Each adds its set's kernels over those of the sets below it.
void addAvx2Kernels(KernelTable &table);
void addAvx512Kernels(KernelTable &table);
void addVnniKernels(KernelTable &table);
void addAmxKernels(KernelTable &table);

inline float paramAt(const MatrixView &m, const uint8_t *base, size_t index)
{
    const uint16_t h = loadU16(base + 2 * index);
    return m.bf16Params ? bf16ToFloat(h) : f16ToFloat(h);
}

#if defined(__x86_64__)
#define LM_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx2,fma,f16c")))
#define LM_AVX2 __attribute__((target("avx2,fma,f16c")))
#define LM_VNNI __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vnni,avx2,fma,f16c")))

// Scales and biases of `count` groups as floats (the AVX-512, VNNI and tile kernels share it).
LM_AVX512 void convertParams512(const MatrixView &m, const uint8_t *src, int count, float *out);
#endif

} // namespace lm
