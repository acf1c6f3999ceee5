#pragma once

#include <cstdint>
#include <cstring>

// Sixteen floats as one value, and the few functions of them the runtime needs in its inner loops.
// Written with the compiler's vector extension, so that each caller (compiled for AVX-512, AVX2 or
// plain SSE by its target clones) gets the widest registers it has; always inlined for that reason.
// Always inlined, so the warning about passing vectors wider than the base target's registers
// (an ABI question only for real calls) does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace lm {

typedef float Floats16 __attribute__((vector_size(64)));
typedef int32_t Ints16 __attribute__((vector_size(64)));

#define LM_INLINE inline __attribute__((always_inline))

LM_INLINE Floats16 loadFloats16(const float *p)
{
    Floats16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

LM_INLINE void storeFloats16(float *p, Floats16 v)
{
    std::memcpy(p, &v, sizeof v);
}

// e^x within two units in the last place: x = n ln 2 + r with |r| <= ln 2 / 2, e^r from its
// polynomial, 2^n put in the exponent. Below -87.3 the result is 0, above 88.7 it is the largest
// power reached (callers divide by it or add 1 to it); NaN stays NaN.
LM_INLINE Floats16 exp16(Floats16 x)
{
    const Floats16 high = x > 88.3762626647949f ? Floats16{} + 88.3762626647949f : x;
    const Floats16 y = high < -87.3365447504f ? Floats16{} - 87.3365447504f : high;
    // Rounded to the nearest integer by adding and removing 1.5 * 2^23.
    const Floats16 n = (y * 1.44269504088896341f + 12582912.0f) - 12582912.0f;
    const Floats16 r = (y - n * 0.693359375f) + n * 2.12194440e-4f;
    Floats16 p = r * 1.9875691500e-4f + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * r * r + r + 1.0f;
    const Ints16 bits = (__builtin_convertvector(n, Ints16) + 127) << 23;
    Floats16 scale;
    std::memcpy(&scale, &bits, sizeof scale);
    const Floats16 result = p * scale;
    // Below the range: 0. NaN input: NaN (every comparison with it is false).
    const Floats16 zeroed = x < -87.3365447504f ? Floats16{} : result;
    return x == x ? zeroed : x;
}

} // namespace lm

#pragma GCC diagnostic pop
