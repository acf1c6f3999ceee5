#pragma once

#include <cstdint>
#include <cstring>

// Sixteen floats as one value, and the few functions of them the runtime needs in its inner loops.
// Written with the compiler's vector extension, so that each caller (compiled for AVX-512, AVX2 or
// plain SSE by its target clones) gets the widest registers it has; always inlined for that reason,
// so the warning about passing vectors wider than the base target's registers (an ABI question only
// for real calls) does not apply.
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

typedef float Floats8 __attribute__((vector_size(32)));
typedef int32_t Ints8 __attribute__((vector_size(32)));

// Comparisons and selections are made in two runs of eight lanes: GCC takes a selection over 16
// lanes apart lane by lane when the processor's vectors hold eight (the AVX2 clones), while in
// halves it is two instructions there and a split and a join more with AVX-512.
template <typename F>
LM_INLINE Floats16 inHalves(Floats16 a, Floats16 b, F f)
{
    const Floats8 low = f(__builtin_shufflevector(a, a, 0, 1, 2, 3, 4, 5, 6, 7),
                          __builtin_shufflevector(b, b, 0, 1, 2, 3, 4, 5, 6, 7));
    const Floats8 high = f(__builtin_shufflevector(a, a, 8, 9, 10, 11, 12, 13, 14, 15),
                           __builtin_shufflevector(b, b, 8, 9, 10, 11, 12, 13, 14, 15));
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// a > b ? a : b and a < b ? a : b in each lane (so b where either is NaN).
LM_INLINE Floats16 max16(Floats16 a, Floats16 b)
{
    return inHalves(a, b, [](Floats8 x, Floats8 y) { return x > y ? x : y; });
}

LM_INLINE Floats16 min16(Floats16 a, Floats16 b)
{
    return inHalves(a, b, [](Floats8 x, Floats8 y) { return x < y ? x : y; });
}

// e^x within two units in the last place: x = n ln 2 + r with |r| <= ln 2 / 2, e^r from its
// polynomial, 2^n put in the exponent. Below -87.3 the result is 0, above 88.7 it is the largest
// power reached (callers divide by it or add 1 to it); NaN stays NaN.
LM_INLINE Floats16 exp16(Floats16 x)
{
    const Floats16 high = min16(Floats16{} + 88.3762626647949f, x);
    const Floats16 y = max16(Floats16{} - 87.3365447504f, high);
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
    // Below the range: 0. NaN input: NaN, carried through every step above.
    return inHalves(x, result, [](Floats8 v, Floats8 e) { return v < -87.3365447504f ? Floats8{} : e; });
}

namespace detail {

// Two vectors each holding 16 / (2m) values as m-lane runs, combined into one holding all of them
// as runs of m / 2 lanes: a's values first, then b's, each run the sum of its two halves.
template <int M>
LM_INLINE Floats16 foldRuns(Floats16 a, Floats16 b)
{
    constexpr int H = M / 2;
    // Output lane o of the first half takes a's run o / H, of the second half b's (lanes 16 on).
    const Ints16 low = {
#define LM_LANE(o) ((o) < 8 ? 0 : 16) + ((o) % 8) / H * M + (o) % H
        LM_LANE(0),  LM_LANE(1),  LM_LANE(2),  LM_LANE(3),  LM_LANE(4),  LM_LANE(5),  LM_LANE(6),  LM_LANE(7),
        LM_LANE(8),  LM_LANE(9),  LM_LANE(10), LM_LANE(11), LM_LANE(12), LM_LANE(13), LM_LANE(14), LM_LANE(15),
#undef LM_LANE
    };
    return __builtin_shuffle(a, b, low) + __builtin_shuffle(a, b, low + H);
}

} // namespace detail

// Lane j of the result is the sum of the 16 lanes of v[j]: sixteen sums across vectors in 15
// shuffle-and-add steps instead of a chain of adds per vector.
LM_INLINE Floats16 laneSums(const Floats16 *v)
{
    Floats16 two[8], four[4], eight[2];
    for (int i = 0; i < 8; ++i)
        two[i] = detail::foldRuns<16>(v[2 * i], v[2 * i + 1]);
    for (int i = 0; i < 4; ++i)
        four[i] = detail::foldRuns<8>(two[2 * i], two[2 * i + 1]);
    for (int i = 0; i < 2; ++i)
        eight[i] = detail::foldRuns<4>(four[2 * i], four[2 * i + 1]);
    return detail::foldRuns<2>(eight[0], eight[1]);
}

} // namespace lm

#pragma GCC diagnostic pop
