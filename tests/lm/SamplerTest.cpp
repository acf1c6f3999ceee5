#include "lm/Sampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <vector>

using namespace lm;

namespace {

// The nucleus as the definition gives it: tokens by falling probability until their mass
// reaches top-p of the whole (ties broken by index, so equal tokens can only widen it).
std::set<int32_t> nucleusOf(const std::vector<float> &logits, float temperature, float topP)
{
    const float top = *std::max_element(logits.begin(), logits.end());
    std::vector<double> p(logits.size());
    double total = 0;
    for (size_t i = 0; i < logits.size(); ++i)
        total += p[i] = std::exp(double(logits[i] - top) / temperature);
    std::vector<int32_t> order(logits.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return p[size_t(a)] > p[size_t(b)]; });
    std::set<int32_t> nucleus;
    double mass = 0;
    for (int32_t i : order) {
        if (mass >= topP * total && p[size_t(i)] < p[size_t(*nucleus.rbegin())])
            break;
        nucleus.insert(i);
        mass += p[size_t(i)];
    }
    return nucleus;
}

} // namespace

// Greedy picks the first of the largest logits, in small vocabularies and in large ones that are
// searched in pieces, with NaNs and infinities about.
TEST(Sampler, GreedyTakesTheFirstLargestLogit)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        int size;
        std::vector<std::pair<int, float>> set; // index, value over a background of -1
        int32_t expected;
    };
    const Case cases[] = {
        {5, {{3, 2.0f}}, 3},
        {17, {{16, 4.0f}, {2, 4.0f}}, 2},
        {128256, {{128255, 9.0f}}, 128255},
        {128256, {{90000, 7.5f}, {4000, 7.5f}, {120000, 7.5f}}, 4000},
        {100003, {{0, 3.0f}, {5, nan}, {70000, nan}, {99999, 3.5f}}, 99999},
        {65536, {{12, -INFINITY}, {40000, INFINITY}, {40001, INFINITY}}, 40000},
        {40, {}, 0},
    };
    for (const Case &c : cases) {
        std::vector<float> logits(size_t(c.size), -1.0f);
        for (const auto &[index, value] : c.set)
            logits[size_t(index)] = value;
        Sampler sampler(0.0f, 1.0f, 7);
        EXPECT_EQ(sampler.sample(logits.data(), c.size), c.expected) << "vocabulary of " << c.size;
    }
}

// Draws at a temperature follow the scaled distribution, over a vocabulary large enough to be
// scaled in pieces; with top-p they stay inside the nucleus, whether it is made of a few likely
// tokens or of most of a flat vocabulary.
TEST(Sampler, DrawsFollowTheTemperatureAndStayInTheNucleus)
{
    std::vector<float> logits(50000, -30.0f);
    logits[7] = std::log(3.0f);
    logits[41000] = 0.0f;
    Sampler plain(1.0f, 1.0f, 11);
    int sevens = 0, others = 0;
    const int draws = 20000;
    for (int i = 0; i < draws; ++i) {
        const int32_t token = plain.sample(logits.data(), int(logits.size()));
        sevens += token == 7;
        others += token != 7 && token != 41000;
    }
    EXPECT_NEAR(double(sevens) / draws, 0.75, 0.02);
    EXPECT_EQ(others, 0);

    struct Case
    {
        const char *what;
        std::vector<float> logits;
        float temperature, topP;
    };
    std::vector<float> peaked(60000, -12.0f), flat(60000, 0.5f), faint(60000);
    for (int i = 0; i < 6; ++i)
        peaked[size_t(i * 9001)] = 4.0f - float(i) * 0.7f;
    // Two likely tokens and many faint ones that together hold most of the mass: the nucleus
    // reaches far among the faint ones, in order of their (distinct) probabilities.
    for (size_t i = 0; i < faint.size(); ++i)
        faint[i] = std::log(9e-4f) - float(i) * 1e-5f;
    faint[30] = faint[59000] = 0.0f;
    const Case cases[] = {{"peaked", peaked, 0.7f, 0.9f}, {"flat", flat, 0.7f, 0.9f}, {"faint", faint, 1.0f, 0.5f}};
    for (const Case &c : cases) {
        const std::set<int32_t> nucleus = nucleusOf(c.logits, c.temperature, c.topP);
        Sampler sampler(c.temperature, c.topP, 5);
        std::map<int32_t, int> seen;
        for (int i = 0; i < 100; ++i)
            ++seen[sampler.sample(c.logits.data(), int(c.logits.size()))];
        for (const auto &[token, times] : seen)
            EXPECT_TRUE(nucleus.count(token)) << c.what << ": token " << token << " drawn " << times << " times";
        EXPECT_GT(seen.size(), std::min<size_t>(nucleus.size(), 5) - 1) << c.what;
    }
}
