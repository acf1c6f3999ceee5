#pragma once

#include "lm/HugePageAllocator.h"
#include "lm/SafeTensorsFile.h"

#include <cstdint>
#include <vector>

// Matrix kernels of the runtime: products of weight matrices (4-bit affine groups or plain
// f16/bf16/f32) with float vectors, dequantising on the fly. The SIMD paths are picked at run time
// from what the processor offers; the scalar path is the reference they must agree with.
namespace lm {

// Avx512Vnni multiplies with 16-bit integer dot products; Amx adds the tile unit's 8-bit products
// for batches (the input's 16-bit steps as a high and a low byte, so the sums stay exact).
enum class KernelLevel { Scalar = 0, Avx2 = 1, Avx512 = 2, Avx512Vnni = 3, Amx = 4 };

KernelLevel detectedKernelLevel();
KernelLevel kernelLevel();
// Limits the kernels to `level` (never above what the processor offers); for tests and measurements.
void setKernelLevel(KernelLevel level);
const char *kernelLevelName(KernelLevel level);

// W[rows][cols] as stored in the weights file. Quantised: `q` holds rows x cols/8 little-endian
// words, element j of a row at bits 4*(j%8) of word j/8; `scales` and `biases` hold rows x
// cols/groupSize 16-bit floats; W[o][j] = scale * q + bias of j's group. All pointers may be unaligned.
struct MatrixView
{
    int rows = 0;
    int cols = 0;
    bool quantized = false;
    const uint8_t *q = nullptr;
    const uint8_t *scales = nullptr;
    const uint8_t *biases = nullptr;
    bool bf16Params = false; // scales and biases are bfloat16 (else float16)
    int groupSize = 64;
    const uint8_t *dense = nullptr;
    DType dtype = DType::F32;
};

// Input vectors laid out once for all matrices that read them: the SIMD kernels want each run of
// 32 values as its 16 even then its 16 odd elements (the order of the packed nibbles), and the
// quantised product wants the sum of each group. For the integer batched product each group is
// also held as 16-bit integers in steps of its largest magnitude / 32767 (rounding moves a value
// by at most half a step, about 1.5e-5 of that magnitude).
struct PreparedInput
{
    const float *x = nullptr; // count x cols, as given
    int count = 0;
    int cols = 0;
    int groupSize = 0;
    WorkBuffer<float> permuted; // empty when the scalar path reads x
    WorkBuffer<float> groupSums;
    WorkBuffer<int16_t> steps;     // count x cols; empty unless an integer product reads it
    WorkBuffer<float> stepSizes;   // count x groups
    // For one vector the steps of each run of 64 are its 32 even then its 32 odd elements.
    bool splitPairs = false;
    // For the tile product (instead of `steps`): each step as high * 256 + low, the high byte
    // signed and the low one unsigned, laid out as tiles of 16 tokens x 64 columns one after
    // another. The tokens (here and in stepSizes and groupSums) run to the next multiple of 16,
    // the extra ones zero.
    WorkBuffer<int8_t> highSteps;
    WorkBuffer<uint8_t> lowSteps;
};

void prepareInput(const float *x, int count, int cols, int groupSize, PreparedInput &out);

// The same in parts, for callers that produce the input in column ranges on several threads:
// layoutInput sizes `out` for x, then fillInput lays out tokens [tokenBegin, tokenEnd) and columns
// [colBegin, colEnd). A range must start and end on a multiple of 32 and of the group size (or
// at cols); ranges of different calls may run at once.
void layoutInput(const float *x, int count, int cols, int groupSize, PreparedInput &out);
void fillInput(PreparedInput &out, int tokenBegin, int tokenEnd, int colBegin, int colEnd);

// y[row - rowBegin] for rows in [rowBegin, rowEnd) times input vector `index`.
void matvecRows(const MatrixView &m, const PreparedInput &in, int index, float *y, int rowBegin, int rowEnd);

// y[t * ldy + row - rowBegin] for all input vectors t and rows in [rowBegin, rowEnd).
void matmulRows(const MatrixView &m, const PreparedInput &in, float *y, int ldy, int rowBegin, int rowEnd);

// One row of W as floats (the embedding lookup).
void dequantizeRow(const MatrixView &m, int row, float *out);

// n floats to 16-bit floats (to nearest, ties to even) and back.
void floatsToHalves(const float *in, int n, uint16_t *out);
void halvesToFloats(const uint16_t *in, int n, float *out);

} // namespace lm
