#include "lm/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#pragma GCC diagnostic ignored "-Wpsabi"

using namespace lm;

// The vector exponential against the library's over its whole range, and at the edges the
// activations and the soft maximum rely on: 0 far below, finite far above, NaN kept.
TEST(VectorMath, ExponentialMatchesTheLibrary)
{
    float worst = 0;
    for (float x = -87.0f; x < 88.0f; x += 0.0137f) {
        Floats16 v = {};
        for (int i = 0; i < 16; ++i)
            v[i] = x + float(i) * 1e-4f;
        const Floats16 e = exp16(v);
        for (int i = 0; i < 16; ++i) {
            const float expected = std::exp(v[i]);
            worst = std::max(worst, std::abs(e[i] - expected) / expected);
        }
    }
    EXPECT_LT(worst, 3e-7f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float edges[] = {-INFINITY, -1000.0f, -88.0f, 0.0f, 1.0f, 89.0f, 1000.0f, INFINITY, nan};
    Floats16 v = {};
    for (int i = 0; i < 9; ++i)
        v[i] = edges[i];
    const Floats16 e = exp16(v);
    EXPECT_EQ(e[0], 0.0f);
    EXPECT_EQ(e[1], 0.0f);
    EXPECT_EQ(e[2], 0.0f);
    EXPECT_EQ(e[3], 1.0f);
    EXPECT_NEAR(e[4], 2.7182817f, 3e-7f);
    for (int i = 5; i < 8; ++i)
        EXPECT_TRUE(std::isfinite(e[i]) && e[i] > 1e38f) << edges[i];
    EXPECT_TRUE(std::isnan(e[8]));
}

// Each lane of the sums is its own vector's total: distinct powers of two per vector and lane, so
// a lane taken from the wrong vector or lost shows in the result.
TEST(VectorMath, LaneSumsAddUpEachVector)
{
    Floats16 v[16];
    float expected[16] = {};
    for (int j = 0; j < 16; ++j) {
        for (int i = 0; i < 16; ++i) {
            v[j][i] = std::ldexp(1.0f, i) * float(j + 1) + (i == j ? 0.5f : 0.0f);
            expected[j] += v[j][i];
        }
    }
    const Floats16 sums = laneSums(v);
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ(sums[j], expected[j]) << "vector " << j;
}
