#include "lm/Sampler.h"

#include "lm/ThreadPool.h"
#include "lm/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <numeric>

// The 16-float values of VectorMath.h pass through always-inlined functions only.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace lm {

namespace {

// A vocabulary is cut into this many pieces a thread when it is large enough to be worth sharing.
constexpr int ParallelFrom = 32768;
// As many whatever the threads at hand: the sums over the pieces, and so the draws, must not
// change with a caller's narrowing.
constexpr int Pieces = 16;

struct Largest
{
    float value = -INFINITY;
    int32_t index = -1;
};

// The largest of logits[begin, end) and where it first occurs (NaN never counts).
__attribute__((target_clones("avx512f", "avx2", "default"))) Largest largestIn(const float *logits, int begin, int end)
{
    // Two runs of eight lanes (a selection over 16 would be taken apart lane by lane in the AVX2 clone).
    Floats8 best[2] = {Floats8{} - INFINITY, Floats8{} - INFINITY};
    Ints8 where[2] = {Ints8{} - 1, Ints8{} - 1};
    const Ints8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
    int i = begin;
    for (; i + 16 <= end; i += 16) {
        for (int h = 0; h < 2; ++h) {
            Floats8 v;
            std::memcpy(&v, logits + i + 8 * h, sizeof v);
            const Ints8 larger = v > best[h];
            best[h] = larger ? v : best[h];
            where[h] = larger ? lane + (i + 8 * h) : where[h];
        }
    }
    Largest result;
    for (int l = 0; l < 16; ++l) {
        const float value = best[l / 8][l % 8];
        const int32_t at = where[l / 8][l % 8];
        if (at >= 0 && (value > result.value || (value == result.value && at < result.index))) {
            result.value = value;
            result.index = at;
        }
    }
    for (; i < end; ++i) {
        if (logits[i] > result.value || (result.index < 0 && logits[i] == result.value)) {
            result.value = logits[i];
            result.index = i;
        }
    }
    return result;
}

// probabilities[i] = exp((logits[i] - top) * scale) for i in [begin, end); returns their sum.
__attribute__((target_clones("avx512f", "avx2", "default"))) double scaledExponentials(const float *logits, int begin,
                                                                                        int end, float top, float scale,
                                                                                        float *probabilities)
{
    Floats16 sums = {};
    double total = 0;
    int i = begin;
    for (; i + 16 <= end; i += 16) {
        const Floats16 p = exp16((loadFloats16(logits + i) - top) * scale);
        storeFloats16(probabilities + i, p);
        sums += p;
    }
    for (int l = 0; l < 16; ++l)
        total += sums[l];
    for (; i < end; ++i) {
        probabilities[i] = std::exp((logits[i] - top) * scale);
        total += probabilities[i];
    }
    return total;
}

// Runs piece(p, begin, end) over [0, count) in pieces, on the pool when the range is large.
template <typename Piece>
int inPieces(int count, const Piece &piece)
{
    ThreadPool &pool = ThreadPool::shared();
    const int pieces = count >= ParallelFrom ? Pieces : 1;
    pool.parallelFor(pieces, [&](int p) {
        piece(p, int(int64_t(count) * p / pieces), int(int64_t(count) * (p + 1) / pieces));
    });
    return pieces;
}

} // namespace

Sampler::Sampler(float temperature, float topP, uint64_t seed)
    : m_temperature(std::isfinite(temperature) ? temperature : 0.0f),
      m_topP(std::isfinite(topP) && topP > 0 && topP < 1 ? topP : 1.0f),
      m_state(seed * 0x9e3779b97f4a7c15ull + 0x2545f4914f6cdd1dull)
{
}

double Sampler::uniform()
{
    uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return double(z >> 11) * (1.0 / 9007199254740992.0);
}

int32_t Sampler::sample(const float *logits, int count)
{
    if (count <= 0)
        return -1;
    // A vocabulary of a hundred thousand logits, read once per token: in vectors, and for a large
    // one in pieces on the pool (each thread mostly reads the logits it has just written).
    std::vector<Largest> largest(Pieces);
    const int pieces = inPieces(count, [&](int p, int begin, int end) { largest[size_t(p)] = largestIn(logits, begin, end); });
    int32_t best = 0;
    float top = -INFINITY;
    for (int p = 0; p < pieces; ++p) {
        const Largest &l = largest[size_t(p)];
        if (l.index >= 0 && l.value > top) {
            top = l.value;
            best = l.index;
        }
    }
    if (m_temperature <= 0 || !std::isfinite(top))
        return best;
    m_probabilities.resize(size_t(count));
    std::vector<double> sums(static_cast<size_t>(pieces));
    inPieces(count, [&](int p, int begin, int end) {
        sums[size_t(p)] = scaledExponentials(logits, begin, end, top, 1.0f / m_temperature, m_probabilities.data());
    });
    double total = 0;
    for (double s : sums)
        total += s;
    if (!(total > 0) || !std::isfinite(total))
        return best;
    // The nucleus: the most likely tokens whose probabilities reach top-p. Sorting a large
    // vocabulary per token is costly: the tokens at least a thousandth as likely as the most
    // likely one are sorted first, which is the whole nucleus whenever they hold its mass (the
    // ones left out are all less likely than any of them); otherwise every token is a candidate,
    // and a growing head is sorted until it covers the mass.
    int candidates = count;
    if (m_topP < 1) {
        const auto byProbability = [this](int32_t a, int32_t b) {
            return m_probabilities[size_t(a)] > m_probabilities[size_t(b)];
        };
        m_order.clear();
        double likelyMass = 0;
        for (int i = 0; i < count; ++i) {
            if (m_probabilities[size_t(i)] >= 1e-3f) {
                m_order.push_back(i);
                likelyMass += m_probabilities[size_t(i)];
            }
        }
        int sortable = int(m_order.size());
        if (likelyMass < m_topP * total) {
            m_order.resize(size_t(count));
            std::iota(m_order.begin(), m_order.end(), 0);
            sortable = count;
        }
        for (int head = std::min(sortable, 64);; head = std::min(sortable, head * 8)) {
            std::partial_sort(m_order.begin(), m_order.begin() + head, m_order.begin() + sortable, byProbability);
            double mass = 0;
            int needed = 0;
            while (needed < head && mass < m_topP * total)
                mass += m_probabilities[size_t(m_order[size_t(needed++)])];
            if (mass >= m_topP * total || head == sortable) {
                candidates = needed;
                total = mass;
                break;
            }
        }
        double r = uniform() * total;
        for (int i = 0; i < candidates; ++i) {
            r -= m_probabilities[size_t(m_order[size_t(i)])];
            if (r < 0)
                return m_order[size_t(i)];
        }
        return m_order[size_t(candidates - 1)];
    }
    double r = uniform() * total;
    for (int i = 0; i < count; ++i) {
        r -= m_probabilities[size_t(i)];
        if (r < 0)
            return i;
    }
    return best;
}

} // namespace lm
