#include "lm/Transformer.h"

#include "lm/ForwardBuffers.h"
#include "lm/ThreadPool.h"
#include "lm/VectorMath.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

// The 16-float values of VectorMath.h pass through always-inlined functions only.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace lm {

namespace {

// One token's products are cut into several tasks a thread, each still a run of neighbouring rows
// of some kilobytes (read as one stream): a thread that finishes its own takes what another has
// not started, so one the system puts aside holds up a loop with one small task.
constexpr int TasksPerThreadForOneToken = 8;

struct LinearJob
{
    const Linear *linear;
    float *out; // input count x rows
};

// Multiplies the prepared input by several matrices of the same input size in one parallel loop,
// so that small matrices (k and v of grouped-query attention) share the threads with large ones.
void runLinears(std::initializer_list<LinearJob> jobs, const PreparedInput &in)
{
    struct Task
    {
        const LinearJob *job;
        int rowBegin, rowEnd;
    };
    std::vector<Task> tasks;
    ThreadPool &pool = ThreadPool::shared();
    size_t totalWork = 0;
    for (const LinearJob &job : jobs)
        totalWork += size_t(job.linear->rows()) * job.linear->cols() * in.count;
    // Below this much work a parallel loop costs more than it saves.
    const bool single = totalWork < (size_t(1) << 16);
    for (const LinearJob &job : jobs) {
        const int rows = job.linear->rows();
        int chunk = rows;
        if (!single) {
            const int wanted = pool.width() * (in.count == 1 ? TasksPerThreadForOneToken : 2);
            const size_t share = std::max<size_t>(1, size_t(job.linear->rows()) * job.linear->cols() * in.count *
                                                         wanted / std::max<size_t>(1, totalWork));
            chunk = int(std::max<size_t>(16, (size_t(rows) + share - 1) / share));
            // Whole blocks of the batched kernels' rows.
            const int align = in.count == 1 ? 4 : 32;
            chunk = (chunk + align - 1) / align * align;
        }
        for (int r = 0; r < rows; r += chunk)
            tasks.push_back({&job, r, std::min(rows, r + chunk)});
    }
    pool.parallelFor(int(tasks.size()), [&](int i) {
        const Task &task = tasks[size_t(i)];
        const MatrixView &view = task.job->linear->view();
        if (in.count == 1)
            matvecRows(view, in, 0, task.job->out + task.rowBegin, task.rowBegin, task.rowEnd);
        else
            matmulRows(view, in, task.job->out + task.rowBegin, view.rows, task.rowBegin, task.rowEnd);
    });
    for (const LinearJob &job : jobs) {
        const std::vector<float> &bias = job.linear->bias();
        if (bias.empty())
            continue;
        for (int t = 0; t < in.count; ++t) {
            float *row = job.out + size_t(t) * bias.size();
            for (size_t r = 0; r < bias.size(); ++r)
                row[r] += bias[r];
        }
    }
}

float geluTanh(float x);
float silu(float x);
void gatedActivation(const float *g, const float *u, int n, bool gelu, float *out);

// The gated feed-forward's first half: gate and up rows of the same range are computed by one task
// into a buffer of its own, which then applies the activation to them and lays them out as the
// down projection's input `next` (made by layoutInput over `activated`), so no pass over the whole
// intermediate runs alone and the products of the whole batch are never held at once. `gate` and
// `up` may be one fused matrix, the up rows starting at `upOffset`.
void runGatedProjection(const Linear &gateLinear, const Linear &upLinear, int upOffset, int inter, bool gelu,
                        const PreparedInput &in, float *activated, PreparedInput &next)
{
    ThreadPool &pool = ThreadPool::shared();
    const size_t work = size_t(inter) * 2 * gateLinear.cols() * in.count;
    // Ranges on whole groups and runs of 32, as the laid-out input wants.
    const int group = std::max(1, next.groupSize);
    const int align = group % 32 == 0 ? group : 32 % group == 0 ? 32 : group * 32;
    int chunk = inter;
    if (work >= (size_t(1) << 16)) {
        const int wanted = pool.width() * (in.count == 1 ? TasksPerThreadForOneToken : 2);
        chunk = std::max(16, (inter + wanted - 1) / wanted);
        chunk = (chunk + align - 1) / align * align;
    }
    const bool fillInTasks = chunk % align == 0 || chunk >= inter;
    const int tasks = (inter + chunk - 1) / chunk;
    pool.parallelFor(tasks, [&](int task) {
        const int a = task * chunk, b = std::min(inter, a + chunk);
        const int width = b - a;
        // One token's products are small and made for every token generated: a buffer kept by
        // the thread. A batch's are freed again.
        thread_local std::vector<float> single;
        std::vector<float> batch;
        std::vector<float> &products = in.count == 1 ? single : batch;
        products.resize(size_t(2) * in.count * width);
        float *g = products.data();
        float *u = g + size_t(in.count) * width;
        if (in.count == 1) {
            matvecRows(gateLinear.view(), in, 0, g, a, b);
            matvecRows(upLinear.view(), in, 0, u, upOffset + a, upOffset + b);
        } else {
            matmulRows(gateLinear.view(), in, g, width, a, b);
            matmulRows(upLinear.view(), in, u, width, upOffset + a, upOffset + b);
        }
        for (int t = 0; t < in.count; ++t)
            gatedActivation(g + size_t(t) * width, u + size_t(t) * width, width, gelu,
                            activated + size_t(t) * inter + a);
        if (fillInTasks)
            fillInput(next, 0, in.count, a, b);
    });
    if (!fillInTasks)
        fillInput(next, 0, in.count, 0, inter);
}

// Runs body(t) for every token: inline for one, on the pool for several.
template <typename Body>
void eachToken(int count, const Body &body)
{
    if (count == 1)
        body(0);
    else
        ThreadPool::shared().parallelFor(count, [&](int t) { body(t); });
}

__attribute__((target_clones("avx512f", "avx2", "default"))) void rmsNormRow(const float *v, const float *weight,
                                                                                float offset, float eps, int n,
                                                                                float *out)
{
    double sum = 0;
#pragma omp simd reduction(+ : sum)
    for (int i = 0; i < n; ++i)
        sum += double(v[i]) * v[i];
    const float inv = float(1.0 / std::sqrt(sum / n + eps));
#pragma omp simd
    for (int i = 0; i < n; ++i)
        out[i] = v[i] * inv * (offset + weight[i]);
}

__attribute__((target_clones("avx512f", "avx2", "default"))) void addRow(float *h, const float *x, int n)
{
#pragma omp simd
    for (int i = 0; i < n; ++i)
        h[i] += x[i];
}

float geluTanh(float x)
{
    const float c = 0.7978845608028654f; // sqrt(2 / pi)
    return 0.5f * x * (1.0f + std::tanh(c * (x + 0.044715f * x * x * x)));
}

float silu(float x)
{
    return x / (1.0f + std::exp(-x));
}

// out[i] = act(g[i]) * u[i] for i in [0, n), act SiLU or GELU in its tanh form; `out` may be `g`.
__attribute__((target_clones("avx512f", "avx2", "default"))) void gatedActivation(const float *g, const float *u,
                                                                                     int n, bool gelu, float *out)
{
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const Floats16 x = loadFloats16(g + i);
        Floats16 a;
        if (gelu) {
            // 0.5 x (1 + tanh y) = x - x / (e^2y + 1)
            const Floats16 y = 0.7978845608028654f * (x + 0.044715f * x * x * x);
            a = x - x / (exp16(2.0f * y) + 1.0f);
        } else {
            a = x / (1.0f + exp16(-x));
        }
        storeFloats16(out + i, a * loadFloats16(u + i));
    }
    for (; i < n; ++i)
        out[i] = (gelu ? geluTanh(g[i]) : silu(g[i])) * u[i];
}

// out[0, hd) = sum over j in [0, n) of p[j * pStride] * values[j * hd, + hd), in chunks of W
// values kept in registers over the whole sum (an accumulator in memory would wait for its own
// store on every position). Inlined into each caller, so that it is compiled for the caller's processor.

template <int W>
LM_INLINE void weightedSumChunks(const float *p, size_t pStride, const float *values, int n, int hd, float *out)
{
    if constexpr (W % 16 == 0) {
        constexpr int K = W / 16;
        for (int d0 = 0; d0 < hd; d0 += W) {
            Floats16 acc[K] = {};
            for (int j = 0; j < n; ++j) {
                const float pj = p[size_t(j) * pStride];
                const float *vv = values + size_t(j) * hd + d0;
                for (int k = 0; k < K; ++k) {
                    Floats16 v;
                    std::memcpy(&v, vv + 16 * k, sizeof v);
                    acc[k] += pj * v;
                }
            }
            std::memcpy(out + d0, acc, sizeof acc);
        }
    } else {
        std::fill(out, out + hd, 0.0f);
        for (int j = 0; j < n; ++j) {
            const float pj = p[size_t(j) * pStride];
            for (int d = 0; d < hd; ++d)
                out[d] += pj * values[size_t(j) * hd + d];
        }
    }
}

LM_INLINE void weightedSum(const float *p, size_t pStride, const float *values, int n, int hd, float *out)
{
    if (hd % 64 == 0)
        weightedSumChunks<64>(p, pStride, values, n, hd, out);
    else if (hd % 32 == 0)
        weightedSumChunks<32>(p, pStride, values, n, hd, out);
    else if (hd % 16 == 0)
        weightedSumChunks<16>(p, pStride, values, n, hd, out);
    else
        weightedSumChunks<1>(p, pStride, values, n, hd, out);
}

// Attention of `heads` query heads (headDim apart in `q`) over `n` positions of one key-value
// head: for each head the largest score, the sum of exp(score - largest) and the output weighted by
// those terms, not yet divided by the sum. `scores` has room for heads x n values.
__attribute__((target_clones("avx512f", "avx2", "default"))) void
attendRange(const float *q, int heads, int hd, const float *keys, const float *values, int n, float scale, float cap,
            float *scores, float *best, float *sum, float *acc)
{
    for (int g = 0; g < heads; ++g)
        best[g] = -INFINITY;
    int j = 0;
    if (hd % 16 == 0) {
        // Sixteen positions at a time: each position's products summed in vectors, then the
        // sixteen vectors summed across at once.
        for (; j + 16 <= n; j += 16) {
            for (int g = 0; g < heads; ++g) {
                const float *qg = q + size_t(g) * hd;
                Floats16 parts[16];
                for (int l = 0; l < 16; ++l) {
                    const float *kv = keys + size_t(j + l) * hd;
                    Floats16 sum = loadFloats16(qg) * loadFloats16(kv);
                    for (int d = 16; d < hd; d += 16)
                        sum += loadFloats16(qg + d) * loadFloats16(kv + d);
                    parts[l] = sum;
                }
                Floats16 dots = laneSums(parts) * scale;
                float *out = scores + size_t(g) * n + j;
                storeFloats16(out, dots);
                float largest = best[g];
                for (int l = 0; l < 16; ++l) {
                    if (cap > 0)
                        out[l] = std::tanh(out[l] / cap) * cap;
                    largest = std::max(largest, out[l]);
                }
                best[g] = largest;
            }
        }
    }
    for (; j < n; ++j) {
        const float *kv = keys + size_t(j) * hd;
        for (int g = 0; g < heads; ++g) {
            const float *qg = q + size_t(g) * hd;
            float dot = 0;
#pragma omp simd reduction(+ : dot)
            for (int d = 0; d < hd; ++d)
                dot += qg[d] * kv[d];
            dot *= scale;
            if (cap > 0)
                dot = std::tanh(dot / cap) * cap;
            scores[size_t(g) * n + j] = dot;
            best[g] = std::max(best[g], dot);
        }
    }
    for (int g = 0; g < heads; ++g) {
        float *sg = scores + size_t(g) * n;
        Floats16 totals = {};
        int j = 0;
        for (; j + 16 <= n; j += 16) {
            const Floats16 e = exp16(loadFloats16(sg + j) - best[g]);
            storeFloats16(sg + j, e);
            totals += e;
        }
        float total = 0;
        for (int l = 0; l < 16; ++l)
            total += totals[l];
        for (; j < n; ++j) {
            sg[j] = std::exp(sg[j] - best[g]);
            total += sg[j];
        }
        sum[g] = total;
    }
    for (int g = 0; g < heads; ++g)
        weightedSum(scores + size_t(g) * n, 1, values, n, hd, acc + size_t(g) * hd);
}

// Attention of up to 16 queries that share one key-value head, one per lane: `qT` holds them
// transposed (headDim x 16, already scaled), so each cached key is multiplied with all of them at
// once. Lane l sees positions [from[l], to[l]) within [begin, end) and writes its output to out[l].
// `keys` and `values` start at position `begin`; `scores` has room for (end - begin) x 16 values.
__attribute__((target_clones("avx512f", "avx2", "default"))) void
attendLanes(const float *qT, int lanes, const int *from, const int *to, int begin, int end, int hd,
            const float *keys, const float *values, float cap, float *scores, float *const *out)
{
    // Eight positions at a time: eight independent sums (enough to cover the multiply-add's
    // latency) share each load of the queries; then four, then one.
    int j = begin;
    for (; j + 8 <= end; j += 8) {
        const float *k0 = keys + size_t(j - begin) * hd;
        Floats16 a[8] = {};
        for (int d = 0; d < hd; ++d) {
            const Floats16 qd = loadFloats16(qT + size_t(d) * 16);
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i)
                a[i] += qd * k0[size_t(i) * hd + d];
        }
        float *row = scores + size_t(j - begin) * 16;
        for (int i = 0; i < 8; ++i)
            storeFloats16(row + 16 * i, a[i]);
    }
    for (; j + 4 <= end; j += 4) {
        const float *k0 = keys + size_t(j - begin) * hd;
        Floats16 a0 = {}, a1 = {}, a2 = {}, a3 = {};
        for (int d = 0; d < hd; ++d) {
            Floats16 qd;
            std::memcpy(&qd, qT + size_t(d) * 16, sizeof qd);
            a0 += qd * k0[d];
            a1 += qd * k0[hd + d];
            a2 += qd * k0[2 * hd + d];
            a3 += qd * k0[3 * hd + d];
        }
        float *row = scores + size_t(j - begin) * 16;
        std::memcpy(row, &a0, sizeof a0);
        std::memcpy(row + 16, &a1, sizeof a1);
        std::memcpy(row + 32, &a2, sizeof a2);
        std::memcpy(row + 48, &a3, sizeof a3);
    }
    for (; j < end; ++j) {
        const float *kj = keys + size_t(j - begin) * hd;
        Floats16 a = {};
        for (int d = 0; d < hd; ++d) {
            Floats16 qd;
            std::memcpy(&qd, qT + size_t(d) * 16, sizeof qd);
            a += qd * kj[d];
        }
        std::memcpy(scores + size_t(j - begin) * 16, &a, sizeof a);
    }
    // The soft maximum of all lanes at once, position by position. A lane's positions outside its
    // range [from, to) score minus infinity (so they weigh nothing), the unused lanes zero; the
    // loops then need no per-lane conditions (which the compiler would take apart lane by lane).
    for (int j = begin; j < end; ++j) {
        float *row = scores + size_t(j - begin) * 16;
        if (cap > 0) {
            // cap * tanh(s / cap), tanh z = 1 - 2 / (e^2z + 1)
            const Floats16 s = loadFloats16(row);
            storeFloats16(row, cap - 2.0f * cap / (exp16(s * (2.0f / cap)) + 1.0f));
        }
    }
    for (int l = 0; l < 16; ++l) {
        const int a = l < lanes ? from[l] : end, b = l < lanes ? to[l] : end;
        const float outside = l < lanes ? -INFINITY : 0.0f;
        for (int j = begin; j < a; ++j)
            scores[size_t(j - begin) * 16 + l] = outside;
        for (int j = b; j < end; ++j)
            scores[size_t(j - begin) * 16 + l] = outside;
    }
    Floats16 best = Floats16{} - INFINITY;
    for (int j = begin; j < end; ++j)
        best = max16(best, loadFloats16(scores + size_t(j - begin) * 16));
    Floats16 totals = {};
    for (int j = begin; j < end; ++j) {
        float *row = scores + size_t(j - begin) * 16;
        const Floats16 e = exp16(loadFloats16(row) - best);
        storeFloats16(row, e);
        totals += e;
    }
    const Floats16 inverse = 1.0f / totals;
    if (hd % 16 == 0) {
        // The weighted sums of the values for all lanes at once, 16 dimensions at a time, so that
        // each value is read once for all lanes instead of once per lane (a long history does
        // not fit the first cache, and sixteen passes over it would wait on the second).
        for (int d0 = 0; d0 < hd; d0 += 16) {
            Floats16 acc[16] = {};
            for (int j = begin; j < end; ++j) {
                const Floats16 p = loadFloats16(scores + size_t(j - begin) * 16);
                const float *v = values + size_t(j - begin) * hd + d0;
#pragma GCC unroll 16
                for (int d = 0; d < 16; ++d)
                    acc[d] += p * v[d];
            }
            for (int d = 0; d < 16; ++d)
                acc[d] *= inverse;
            for (int l = 0; l < lanes; ++l) {
                for (int d = 0; d < 16; ++d)
                    out[l][d0 + d] = acc[d][l];
            }
        }
        return;
    }
    for (int l = 0; l < lanes; ++l) {
        float *o = out[l];
        weightedSum(scores + size_t(from[l] - begin) * 16 + l, 16, values + size_t(from[l] - begin) * hd, to[l] - from[l], hd,
                    o);
#pragma omp simd
        for (int d = 0; d < hd; ++d)
            o[d] *= inverse[l];
    }
}

} // namespace

std::unique_ptr<Transformer> Transformer::load(const std::filesystem::path &modelDir, std::string &error)
{
    std::unique_ptr<Transformer> model(new Transformer);
    auto config = ModelConfig::fromFile(modelDir / "config.json", error);
    if (!config)
        return nullptr;
    model->m_config = *config;
    model->m_weights = WeightStore::open(modelDir, error);
    if (!model->m_weights)
        return nullptr;
    if (!model->loadWeights(error))
        return nullptr;
    model->m_rope.emplace(model->m_config);
    return model;
}

bool Transformer::loadWeights(std::string &error)
{
    const ModelConfig &c = m_config;
    const ModelFamilyTraits &family = c.traits();
    const TensorNames &names = family.names;
    const WeightStore &w = *m_weights;
    const int qSize = c.numHeads * c.headDim;
    const int kvSize = c.numKvHeads * c.headDim;
    if (!m_embedding.load(w, names.embedding, c.vocabSize, c.hiddenSize, c, false, error))
        return false;
    size_t bytes = 0;
    if (c.tieWordEmbeddings) {
        bytes += m_embedding.bytesRead();
    } else {
        if (!m_lmHead.load(w, names.outputHead, c.vocabSize, c.hiddenSize, c, false, error))
            return false;
        bytes += m_lmHead.bytesRead();
    }
    if (!loadVector(w, names.finalNorm, c.hiddenSize, m_finalNorm, error))
        return false;
    m_layers.resize(size_t(c.numLayers));
    for (int i = 0; i < c.numLayers; ++i) {
        Layer &layer = m_layers[size_t(i)];
        const std::string p = names.layerPrefix + std::to_string(i) + ".";
        auto norm = [&](const char *name, std::vector<float> &out) {
            return loadVector(w, p + name, c.hiddenSize, out, error);
        };
        auto matrix = [&](Linear &linear, const char *name, int rows, int cols, bool bias) {
            if (!linear.load(w, p + name, rows, cols, c, bias, error))
                return false;
            bytes += linear.bytesRead();
            return true;
        };
        if (!norm(names.inputNorm, layer.attentionNorm) ||
            (family.sandwichNorms
                 ? !norm(names.postAttentionNorm, layer.attentionOutputNorm) ||
                       !norm(names.preFeedForwardNorm, layer.feedForwardNorm) ||
                       !norm(names.postFeedForwardNorm, layer.feedForwardOutputNorm)
                 : !norm(names.postAttentionNorm, layer.feedForwardNorm)))
            return false;
        const bool bias = family.qkvBias;
        if (family.fusedQkv ? !matrix(layer.q, names.fusedQkv, qSize + 2 * kvSize, c.hiddenSize, bias)
                            : !matrix(layer.q, names.query, qSize, c.hiddenSize, bias) ||
                                  !matrix(layer.k, names.key, kvSize, c.hiddenSize, bias) ||
                                  !matrix(layer.v, names.value, kvSize, c.hiddenSize, bias))
            return false;
        if (family.fusedGateUp ? !matrix(layer.gate, names.fusedGateUp, 2 * c.intermediateSize, c.hiddenSize, false)
                               : !matrix(layer.gate, names.gate, c.intermediateSize, c.hiddenSize, false) ||
                                     !matrix(layer.up, names.up, c.intermediateSize, c.hiddenSize, false))
            return false;
        if (!matrix(layer.o, names.output, c.hiddenSize, qSize, false) ||
            !matrix(layer.down, names.down, c.hiddenSize, c.intermediateSize, false))
            return false;
        layer.slidingWindow = c.slidingWindow > 0 && family.slides(i);
    }
    m_bytesPerToken = bytes;
    return true;
}

std::unique_ptr<KVCache> Transformer::makeCache(int length) const
{
    const int capacity = std::clamp(length, 1, m_config.maxPositionEmbeddings);
    return std::make_unique<KVCache>(m_config.numLayers, m_config.numKvHeads, m_config.headDim, capacity);
}

int Transformer::reusablePositions(const KVCache &cache, int common, int length) const
{
    common = std::min(common, cache.length());
    if (m_rope->usesLongFactors(length))
        return cache.longFactorsFrom() == 0 ? common : 0;
    return std::min(common, cache.longFactorsFrom());
}

void Transformer::rmsNorm(const float *x, const std::vector<float> &weight, float *out) const
{
    rmsNormRow(x, weight.data(), m_config.traits().normOffset, m_config.rmsNormEps, m_config.hiddenSize, out);
}

void Transformer::attention(const float *q, int count, int start, const KVCache &cache, int layer, bool sliding,
                            float *out) const
{
    const ModelConfig &c = m_config;
    const int hd = c.headDim;
    const int perKv = c.numHeads / c.numKvHeads;
    const float scale = c.queryPreAttnScalar > 0 ? 1.0f / std::sqrt(c.queryPreAttnScalar) : 1.0f / std::sqrt(float(hd));
    const float cap = c.attnLogitSoftcap;
    ThreadPool &pool = ThreadPool::shared();
    // A task takes one token and one key-value head with the query heads that share it, so each
    // cached key and value is read once for all of them. When there are fewer such pairs than
    // threads (one new token), each pair's positions are split into chunks whose partial results
    // the last chunk to finish merges.
    const int pairs = count * c.numKvHeads;
    const int longest = start + count;
    // One token's chunks by the width its passes run on by default, not by the width of the
    // moment: the chunks' partial sums must not change with a caller's narrowing.
    const int spread = count == 1 ? pool.memoryBoundWidth() : pool.width();
    int chunks = 1;
    if (pairs < 2 * spread)
        chunks = std::clamp(2 * spread / pairs, 1, std::max(1, longest / 64));
    const size_t partialSize = size_t(hd) + 2; // maximum, sum, unnormalised output
    std::vector<float> partials(chunks > 1 ? size_t(count) * c.numHeads * chunks * partialSize : 0);
    std::unique_ptr<std::atomic<int>[]> pending(chunks > 1 ? new std::atomic<int>[size_t(pairs)] : nullptr);
    for (int i = 0; chunks > 1 && i < pairs; ++i)
        pending[size_t(i)].store(chunks, std::memory_order_relaxed);

    // A batch: tasks of 16 / perKv tokens and one key-value head, their queries side by side, the
    // blocks of the latest tokens (the longest) first.
    const int perBlock = std::max(1, 16 / perKv);
    const int blocks = (count + perBlock - 1) / perBlock;
    auto blockTask = [&](int index) {
        const int kvh = index % c.numKvHeads;
        const int block = blocks - 1 - index / c.numKvHeads;
        const int i0 = block * perBlock, i1 = std::min(count, i0 + perBlock);
        thread_local std::vector<float> qT, scores, history;
        qT.assign(size_t(hd) * 16, 0.0f);
        int from[16], to[16];
        float *outs[16];
        int lanes = 0;
        for (int i = i0; i < i1; ++i) {
            const int pos = start + i;
            const int first = sliding ? std::max(0, pos - c.slidingWindow + 1) : 0;
            for (int g = 0; g < perKv; ++g, ++lanes) {
                const int h = kvh * perKv + g;
                const float *qv = q + (size_t(i) * c.numHeads + h) * hd;
                for (int d = 0; d < hd; ++d)
                    qT[size_t(d) * 16 + lanes] = qv[d] * scale;
                from[lanes] = first;
                to[lanes] = pos + 1;
                outs[lanes] = out + (size_t(i) * c.numHeads + h) * hd;
            }
        }
        const int begin = *std::min_element(from, from + lanes), end = start + i1;
        scores.resize(size_t(end - begin) * 16);
        const float *keys = cache.readHistory(layer, kvh, begin, end, history);
        attendLanes(qT.data(), lanes, from, to, begin, end, hd, keys, keys + size_t(end - begin) * hd, cap,
                    scores.data(), outs);
    };
    if (count > 1 && chunks == 1 && perKv <= 16) {
        pool.parallelFor(blocks * c.numKvHeads, blockTask);
        return;
    }

    auto task = [&](int index) {
        const int chunk = index % chunks;
        const int pair = index / chunks;
        const int i = pair / c.numKvHeads;
        const int kvh = pair % c.numKvHeads;
        const int pos = start + i;
        const int first = sliding ? std::max(0, pos - c.slidingWindow + 1) : 0;
        const int span = pos + 1 - first;
        const int lo = first + int(int64_t(span) * chunk / chunks);
        const int hi = first + int(int64_t(span) * (chunk + 1) / chunks);
        const int n = hi - lo;
        const float *qv = q + (size_t(i) * c.numHeads + size_t(kvh) * perKv) * hd;
        thread_local std::vector<float> buffer, history;
        const float *keys = cache.readHistory(layer, kvh, lo, hi, history);
        const float *values = keys + size_t(n) * hd;
        buffer.resize(size_t(perKv) * (std::max(n, 1) + hd + 2));
        float *scores = buffer.data();
        float *acc = scores + size_t(perKv) * std::max(n, 1);
        float *best = acc + size_t(perKv) * hd;
        float *sum = best + perKv;
        attendRange(qv, perKv, hd, keys, values, n, scale, cap, scores, best, sum,
                    acc);
        if (chunks == 1) {
            for (int g = 0; g < perKv; ++g) {
                float *o = out + (size_t(i) * c.numHeads + size_t(kvh) * perKv + g) * hd;
                const float inv = 1.0f / sum[g];
                for (int d = 0; d < hd; ++d)
                    o[d] = acc[size_t(g) * hd + d] * inv;
            }
            return;
        }
        for (int g = 0; g < perKv; ++g) {
            const int h = kvh * perKv + g;
            float *part = partials.data() + ((size_t(i) * c.numHeads + h) * chunks + chunk) * partialSize;
            part[0] = best[g];
            part[1] = sum[g];
            std::copy_n(acc + size_t(g) * hd, hd, part + 2);
        }
        if (pending[size_t(pair)].fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        // The last chunk of this pair: merge the chunks' results, each rescaled to the largest maximum.
        for (int g = 0; g < perKv; ++g) {
            const int h = kvh * perKv + g;
            const float *parts = partials.data() + (size_t(i) * c.numHeads + h) * chunks * partialSize;
            float top = -INFINITY;
            for (int k = 0; k < chunks; ++k)
                top = std::max(top, parts[size_t(k) * partialSize]);
            float *o = out + (size_t(i) * c.numHeads + h) * hd;
            std::fill(o, o + hd, 0.0f);
            float total = 0;
            for (int k = 0; k < chunks; ++k) {
                const float *part = parts + size_t(k) * partialSize;
                if (part[1] == 0)
                    continue; // an empty chunk
                const float weight = std::exp(part[0] - top);
                total += weight * part[1];
                for (int d = 0; d < hd; ++d)
                    o[d] += weight * part[2 + d];
            }
            const float inv = 1.0f / total;
            for (int d = 0; d < hd; ++d)
                o[d] *= inv;
        }
    };
    const int tasks = pairs * chunks;
    const size_t work = size_t(count) * c.numHeads * size_t(longest) * hd;
    if (work < (size_t(1) << 15)) {
        for (int i = 0; i < tasks; ++i)
            task(i);
    } else {
        pool.parallelFor(tasks, task);
    }
}

bool Transformer::forward(const int32_t *tokens, int count, KVCache &cache, std::vector<float> &logits,
                          bool allLogits, std::string &error, int factorLength) const
{
    try {
        return run(tokens, count, cache, logits, allLogits, factorLength, error);
    } catch (const std::bad_alloc &) {
        error = "not enough memory to run the model";
        return false;
    }
}

bool Transformer::run(const int32_t *tokens, int count, KVCache &cache, std::vector<float> &logits, bool allLogits,
                      int factorLength, std::string &error) const
{
    const ModelConfig &c = m_config;
    if (count <= 0) {
        error = "no tokens to process";
        return false;
    }
    const int start = cache.length();
    if (count > cache.capacity() - start) {
        error = "the sequence of " + std::to_string(start + count) + " tokens is longer than the context of " +
                std::to_string(cache.capacity()) + " tokens";
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (tokens[i] < 0 || tokens[i] >= c.vocabSize) {
            error = "token id " + std::to_string(tokens[i]) + " is out of range (vocabulary of " +
                    std::to_string(c.vocabSize) + ")";
            return false;
        }
    }
    const int n = c.hiddenSize;
    const int qSize = c.numHeads * c.headDim;
    const int kvSize = c.numKvHeads * c.headDim;
    const ModelFamilyTraits &family = c.traits();
    const size_t cn = size_t(count);
    cache.reserve(start + count);
    // One token's pass reads every weight once: as many threads as the memory feeds, unless the
    // caller chose the width itself.
    std::optional<ThreadPool::Narrowing> narrowing;
    if (count == 1 && !ThreadPool::shared().isNarrowed())
        narrowing.emplace(ThreadPool::shared(), ThreadPool::shared().memoryBoundWidth());

    ForwardBuffers &work = cache.buffers();
    // Every element of these is written before it is read.
    WorkBuffer<float> &h = work.h, &xn = work.xn, &tmp = work.tmp;
    h.resize(cn * n);
    xn.resize(cn * n);
    tmp.resize(cn * n);
    const float normaliser = std::sqrt(float(n));
    eachToken(count, [&](int i) {
        float *row = h.data() + size_t(i) * n;
        dequantizeRow(m_embedding.view(), tokens[i], row);
        if (family.scaleEmbedding) {
            for (int j = 0; j < n; ++j)
                row[j] *= normaliser;
        }
    });
    WorkBuffer<float> &q = work.q, &k = work.k, &v = work.v, &attn = work.attn;
    q.resize(cn * qSize);
    k.resize(cn * kvSize);
    v.resize(cn * kvSize);
    attn.resize(cn * qSize);
    WorkBuffer<float> &fused = work.fused;
    const int inter = c.intermediateSize;
    WorkBuffer<float> &activated = work.activated;
    activated.resize(cn * inter);
    PreparedInput &in = work.in, &downIn = work.downIn;
    WorkBuffer<float> &angles = work.angles;
    angles.resize(cn * c.headDim);
    // Phi-3's factor set follows the sequence's length at the end of the pass (the prompt's
    // batches all decide by the whole prompt, as its one pass would); keys already held keep the
    // set they were made with, as in the published model.
    const bool longFactors = m_rope->usesLongFactors(std::max(start + count, factorLength));
    if (longFactors)
        cache.markLongFactorsFrom(start);
    eachToken(count, [&](int i) {
        m_rope->angles(start + i, longFactors, angles.data() + size_t(i) * c.headDim);
    });
    // The feed-forward's output joins the residual stream at the start of the next layer's first
    // per-token pass, or after the last layer.
    auto addFeedForward = [&](const Layer &layer, int t) {
        float *out = tmp.data() + size_t(t) * n;
        if (!layer.feedForwardOutputNorm.empty())
            rmsNorm(out, layer.feedForwardOutputNorm, out);
        addRow(h.data() + size_t(t) * n, out, n);
    };

    for (int l = 0; l < c.numLayers; ++l) {
        const Layer &layer = m_layers[size_t(l)];
        layoutInput(xn.data(), count, n, c.groupSize, in);
        eachToken(count, [&](int t) {
            if (l > 0)
                addFeedForward(m_layers[size_t(l - 1)], t);
            rmsNorm(h.data() + size_t(t) * n, layer.attentionNorm, xn.data() + size_t(t) * n);
            fillInput(in, t, t + 1, 0, n);
        });
        if (family.fusedQkv) {
            fused.resize(cn * (qSize + 2 * kvSize));
            runLinears({{&layer.q, fused.data()}}, in);
        } else {
            runLinears({{&layer.q, q.data()}, {&layer.k, k.data()}, {&layer.v, v.data()}}, in);
        }
        eachToken(count, [&](int i) {
            float *qi = q.data() + size_t(i) * qSize;
            float *ki = k.data() + size_t(i) * kvSize;
            const float *vi = v.data() + size_t(i) * kvSize;
            if (family.fusedQkv) {
                const float *row = fused.data() + size_t(i) * (qSize + 2 * kvSize);
                std::copy_n(row, qSize, qi);
                std::copy_n(row + qSize, kvSize, ki);
                vi = row + qSize + kvSize;
            }
            const float *table = angles.data() + size_t(i) * c.headDim;
            m_rope->rotate(qi, c.numHeads, table);
            m_rope->rotate(ki, c.numKvHeads, table);
            for (int kvh = 0; kvh < c.numKvHeads; ++kvh) {
                cache.store(l, kvh, start + i, ki + size_t(kvh) * c.headDim, vi + size_t(kvh) * c.headDim);
            }
        });
        attention(q.data(), count, start, cache, l, layer.slidingWindow, attn.data());
        layoutInput(attn.data(), count, qSize, c.groupSize, in);
        eachToken(count, [&](int t) { fillInput(in, t, t + 1, 0, qSize); });
        runLinears({{&layer.o, tmp.data()}}, in);

        layoutInput(xn.data(), count, n, c.groupSize, in);
        eachToken(count, [&](int t) {
            float *out = tmp.data() + size_t(t) * n;
            if (!layer.attentionOutputNorm.empty())
                rmsNorm(out, layer.attentionOutputNorm, out);
            float *ht = h.data() + size_t(t) * n;
            addRow(ht, out, n);
            rmsNorm(ht, layer.feedForwardNorm, xn.data() + size_t(t) * n);
            fillInput(in, t, t + 1, 0, n);
        });
        layoutInput(activated.data(), count, inter, c.groupSize, downIn);
        const bool gelu = c.activation == Activation::GeluTanh;
        if (family.fusedGateUp)
            runGatedProjection(layer.gate, layer.gate, inter, inter, gelu, in, activated.data(), downIn);
        else
            runGatedProjection(layer.gate, layer.up, 0, inter, gelu, in, activated.data(), downIn);
        runLinears({{&layer.down, tmp.data()}}, downIn);
    }
    eachToken(count, [&](int t) { addFeedForward(m_layers.back(), t); });
    cache.setLength(start + count);

    const int outCount = allLogits ? count : 1;
    const float *last = h.data() + size_t(count - outCount) * n;
    layoutInput(xn.data(), outCount, n, c.groupSize, in);
    eachToken(outCount, [&](int t) {
        rmsNorm(last + size_t(t) * n, m_finalNorm, xn.data() + size_t(t) * n);
        fillInput(in, t, t + 1, 0, n);
    });
    logits.resize(size_t(outCount) * c.vocabSize);
    runLinears({{c.tieWordEmbeddings ? &m_embedding : &m_lmHead, logits.data()}}, in);
    if (c.finalLogitSoftcap > 0) {
        const float cap = c.finalLogitSoftcap;
        for (float &x : logits)
            x = std::tanh(x / cap) * cap;
    }
    // Weights holding NaN or infinities give logits that are not numbers: sampling them would
    // yield token 0 again and again. A valid model never comes near float's range here.
    if (!std::all_of(logits.begin(), logits.end(), [](float x) { return std::isfinite(x); })) {
        error = "the model's files are damaged: its output is not a finite number";
        return false;
    }
    return true;
}

} // namespace lm
