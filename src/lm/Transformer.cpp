#include "lm/Transformer.h"

#include "lm/ThreadPool.h"

#include <algorithm>
#include <cmath>

namespace lm {

namespace {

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
            const int wanted = pool.threadCount() * (in.count == 1 ? 4 : 2);
            const size_t share = std::max<size_t>(1, size_t(job.linear->rows()) * job.linear->cols() * in.count *
                                                         wanted / std::max<size_t>(1, totalWork));
            chunk = int(std::max<size_t>(16, (size_t(rows) + share - 1) / share));
            chunk = (chunk + 3) / 4 * 4;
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
            matmulRows(view, in, task.job->out, view.rows, task.rowBegin, task.rowEnd);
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

// The gated feed-forward's first half: gate and up rows of the same range are computed by one task,
// which then applies the activation to them, so no pass over the whole intermediate runs alone.
// `gate` and `up` may be one fused matrix, the up rows starting at `upOffset`.
void runGatedProjection(const Linear &gateLinear, const Linear &upLinear, int upOffset, int inter, bool gelu,
                        const PreparedInput &in, float *gate, float *up)
{
    ThreadPool &pool = ThreadPool::shared();
    const size_t work = size_t(inter) * 2 * gateLinear.cols() * in.count;
    int chunk = inter;
    if (work >= (size_t(1) << 16)) {
        const int wanted = pool.threadCount() * (in.count == 1 ? 4 : 2);
        chunk = std::max(16, (inter + wanted - 1) / wanted);
        chunk = (chunk + 3) / 4 * 4;
    }
    const int tasks = (inter + chunk - 1) / chunk;
    // Fused gate_up: the whole product lands in `gate` (count x 2 inter) and is split afterwards.
    const bool fused = &gateLinear == &upLinear;
    const int ldy = fused ? 2 * inter : inter;
    pool.parallelFor(tasks, [&](int task) {
        const int a = task * chunk, b = std::min(inter, a + chunk);
        if (in.count == 1) {
            matvecRows(gateLinear.view(), in, 0, gate + a, a, b);
            matvecRows(upLinear.view(), in, 0, (fused ? gate + upOffset : up) + a, upOffset + a, upOffset + b);
        } else {
            matmulRows(gateLinear.view(), in, gate, ldy, a, b);
            matmulRows(upLinear.view(), in, fused ? gate : up, ldy, upOffset + a, upOffset + b);
        }
        for (int t = 0; t < in.count; ++t) {
            float *g = gate + size_t(t) * ldy;
            const float *u = fused ? g + upOffset : up + size_t(t) * ldy;
            for (int i = a; i < b; ++i)
                g[i] = (gelu ? geluTanh(g[i]) : silu(g[i])) * u[i];
        }
    });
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
    const WeightStore &w = *m_weights;
    const bool gemma = c.family == ModelFamily::Gemma2;
    const bool phi = c.family == ModelFamily::Phi3;
    const int qSize = c.numHeads * c.headDim;
    const int kvSize = c.numKvHeads * c.headDim;
    if (!m_embedding.load(w, "model.embed_tokens", c.vocabSize, c.hiddenSize, c, false, error))
        return false;
    size_t bytes = 0;
    if (c.tieWordEmbeddings) {
        bytes += m_embedding.bytesRead();
    } else {
        if (!m_lmHead.load(w, "lm_head", c.vocabSize, c.hiddenSize, c, false, error))
            return false;
        bytes += m_lmHead.bytesRead();
    }
    if (!loadVector(w, "model.norm.weight", c.hiddenSize, m_finalNorm, error))
        return false;
    m_layers.resize(size_t(c.numLayers));
    for (int i = 0; i < c.numLayers; ++i) {
        Layer &layer = m_layers[size_t(i)];
        const std::string p = "model.layers." + std::to_string(i) + ".";
        if (!loadVector(w, p + "input_layernorm.weight", c.hiddenSize, layer.inputNorm, error) ||
            !loadVector(w, p + "post_attention_layernorm.weight", c.hiddenSize, layer.postAttentionNorm, error))
            return false;
        if (gemma && (!loadVector(w, p + "pre_feedforward_layernorm.weight", c.hiddenSize, layer.preFeedForwardNorm,
                                  error) ||
                      !loadVector(w, p + "post_feedforward_layernorm.weight", c.hiddenSize,
                                  layer.postFeedForwardNorm, error)))
            return false;
        const bool qkvBias = c.family == ModelFamily::Qwen2;
        if (phi) {
            if (!layer.qkv.load(w, p + "self_attn.qkv_proj", qSize + 2 * kvSize, c.hiddenSize, c, false, error) ||
                !layer.gateUp.load(w, p + "mlp.gate_up_proj", 2 * c.intermediateSize, c.hiddenSize, c, false, error))
                return false;
            bytes += layer.qkv.bytesRead() + layer.gateUp.bytesRead();
        } else {
            if (!layer.q.load(w, p + "self_attn.q_proj", qSize, c.hiddenSize, c, qkvBias, error) ||
                !layer.k.load(w, p + "self_attn.k_proj", kvSize, c.hiddenSize, c, qkvBias, error) ||
                !layer.v.load(w, p + "self_attn.v_proj", kvSize, c.hiddenSize, c, qkvBias, error) ||
                !layer.gate.load(w, p + "mlp.gate_proj", c.intermediateSize, c.hiddenSize, c, false, error) ||
                !layer.up.load(w, p + "mlp.up_proj", c.intermediateSize, c.hiddenSize, c, false, error))
                return false;
            bytes += layer.q.bytesRead() + layer.k.bytesRead() + layer.v.bytesRead() + layer.gate.bytesRead() +
                     layer.up.bytesRead();
        }
        if (!layer.o.load(w, p + "self_attn.o_proj", c.hiddenSize, qSize, c, false, error) ||
            !layer.down.load(w, p + "mlp.down_proj", c.hiddenSize, c.intermediateSize, c, false, error))
            return false;
        bytes += layer.o.bytesRead() + layer.down.bytesRead();
        // Gemma 2 alternates: even layers see a sliding window, odd layers the whole context.
        layer.slidingWindow = gemma && c.slidingWindow > 0 && i % 2 == 0;
    }
    m_bytesPerToken = bytes;
    return true;
}

std::unique_ptr<KVCache> Transformer::makeCache(int length) const
{
    const int capacity = std::clamp(length, 1, m_config.maxPositionEmbeddings);
    const bool longFactors = m_config.ropeScaling == RopeScalingType::LongRope &&
                             capacity > m_config.originalMaxPositionEmbeddings;
    return std::make_unique<KVCache>(m_config.numLayers, m_config.numKvHeads, m_config.headDim, capacity, longFactors);
}

void Transformer::rmsNorm(const float *x, const std::vector<float> &weight, float *out, int count) const
{
    const int n = m_config.hiddenSize;
    const float offset = m_config.family == ModelFamily::Gemma2 ? 1.0f : 0.0f;
    for (int t = 0; t < count; ++t) {
        const float *v = x + size_t(t) * n;
        float *o = out + size_t(t) * n;
        double sum = 0;
        for (int i = 0; i < n; ++i)
            sum += double(v[i]) * v[i];
        const float inv = float(1.0 / std::sqrt(sum / n + m_config.rmsNormEps));
        for (int i = 0; i < n; ++i)
            o[i] = v[i] * inv * (offset + weight[size_t(i)]);
    }
}

void Transformer::attention(const float *q, int count, int start, const KVCache &cache, int layer, bool sliding,
                            float *out) const
{
    const ModelConfig &c = m_config;
    const int hd = c.headDim;
    const int perKv = c.numHeads / c.numKvHeads;
    const int kvRow = c.numKvHeads * hd;
    const float scale = c.queryPreAttnScalar > 0 ? 1.0f / std::sqrt(c.queryPreAttnScalar) : 1.0f / std::sqrt(float(hd));
    const float cap = c.attnLogitSoftcap;
    const size_t work = size_t(count) * c.numHeads * size_t(start + count) * hd;
    auto task = [&](int index) {
        const int i = index / c.numHeads;
        const int h = index % c.numHeads;
        const int pos = start + i;
        const int kvh = h / perKv;
        const int first = sliding ? std::max(0, pos - c.slidingWindow + 1) : 0;
        const float *qv = q + (size_t(i) * c.numHeads + h) * hd;
        thread_local std::vector<float> scores;
        scores.resize(size_t(pos - first + 1));
        float best = -INFINITY;
        for (int j = first; j <= pos; ++j) {
            const float *kv = cache.keys(layer, j) + size_t(kvh) * hd;
            float dot = 0;
#pragma omp simd reduction(+ : dot)
            for (int d = 0; d < hd; ++d)
                dot += qv[d] * kv[d];
            dot *= scale;
            if (cap > 0)
                dot = std::tanh(dot / cap) * cap;
            scores[size_t(j - first)] = dot;
            best = std::max(best, dot);
        }
        float total = 0;
        for (float &s : scores) {
            s = std::exp(s - best);
            total += s;
        }
        float *o = out + (size_t(i) * c.numHeads + h) * hd;
        std::fill(o, o + hd, 0.0f);
        for (int j = first; j <= pos; ++j) {
            const float p = scores[size_t(j - first)] / total;
            const float *vv = cache.values(layer, j) + size_t(kvh) * hd;
            for (int d = 0; d < hd; ++d)
                o[d] += p * vv[d];
        }
        (void)kvRow;
    };
    const int tasks = count * c.numHeads;
    if (work < (size_t(1) << 15)) {
        for (int i = 0; i < tasks; ++i)
            task(i);
    } else {
        ThreadPool::shared().parallelFor(tasks, task);
    }
}

bool Transformer::forward(const int32_t *tokens, int count, KVCache &cache, std::vector<float> &logits,
                          bool allLogits, std::string &error) const
{
    try {
        return run(tokens, count, cache, logits, allLogits, error);
    } catch (const std::bad_alloc &) {
        error = "not enough memory to run the model";
        return false;
    }
}

bool Transformer::run(const int32_t *tokens, int count, KVCache &cache, std::vector<float> &logits, bool allLogits,
                      std::string &error) const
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
    const bool gemma = c.family == ModelFamily::Gemma2;
    const bool phi = c.family == ModelFamily::Phi3;
    const size_t cn = size_t(count);
    cache.reserve(start + count);

    std::vector<float> h(cn * n), xn(cn * n), tmp(cn * n);
    for (int i = 0; i < count; ++i)
        dequantizeRow(m_embedding.view(), tokens[i], h.data() + size_t(i) * n);
    if (gemma) {
        const float normaliser = std::sqrt(float(n));
        for (float &v : h)
            v *= normaliser;
    }
    std::vector<float> q(cn * qSize), k(cn * kvSize), v(cn * kvSize), attn(cn * qSize);
    std::vector<float> fused;
    std::vector<float> gate(cn * c.intermediateSize), up(cn * c.intermediateSize);
    PreparedInput in;

    for (int l = 0; l < c.numLayers; ++l) {
        const Layer &layer = m_layers[size_t(l)];
        rmsNorm(h.data(), layer.inputNorm, xn.data(), count);
        prepareInput(xn.data(), count, n, c.groupSize, in);
        if (phi) {
            fused.resize(cn * (qSize + 2 * kvSize));
            runLinears({{&layer.qkv, fused.data()}}, in);
            for (size_t t = 0; t < cn; ++t) {
                const float *row = fused.data() + t * (qSize + 2 * kvSize);
                std::copy(row, row + qSize, q.data() + t * qSize);
                std::copy(row + qSize, row + qSize + kvSize, k.data() + t * kvSize);
                std::copy(row + qSize + kvSize, row + qSize + 2 * kvSize, v.data() + t * kvSize);
            }
        } else {
            runLinears({{&layer.q, q.data()}, {&layer.k, k.data()}, {&layer.v, v.data()}}, in);
        }
        for (int i = 0; i < count; ++i) {
            m_rope->apply(q.data() + size_t(i) * qSize, c.numHeads, start + i, cache.longRopeFactors());
            m_rope->apply(k.data() + size_t(i) * kvSize, c.numKvHeads, start + i, cache.longRopeFactors());
            std::copy_n(k.data() + size_t(i) * kvSize, kvSize, cache.keys(l, start + i));
            std::copy_n(v.data() + size_t(i) * kvSize, kvSize, cache.values(l, start + i));
        }
        attention(q.data(), count, start, cache, l, layer.slidingWindow, attn.data());
        prepareInput(attn.data(), count, qSize, c.groupSize, in);
        runLinears({{&layer.o, tmp.data()}}, in);
        if (gemma)
            rmsNorm(tmp.data(), layer.postAttentionNorm, tmp.data(), count);
        for (size_t i = 0; i < h.size(); ++i)
            h[i] += tmp[i];

        rmsNorm(h.data(), gemma ? layer.preFeedForwardNorm : layer.postAttentionNorm, xn.data(), count);
        prepareInput(xn.data(), count, n, c.groupSize, in);
        const int inter = c.intermediateSize;
        if (phi) {
            fused.resize(cn * 2 * inter);
            runGatedProjection(layer.gateUp, layer.gateUp, inter, inter, false, in, fused.data(), nullptr);
            for (size_t t = 0; t < cn; ++t)
                std::copy_n(fused.data() + t * 2 * inter, inter, gate.data() + t * inter);
        } else {
            runGatedProjection(layer.gate, layer.up, 0, inter, gemma, in, gate.data(), up.data());
        }
        prepareInput(gate.data(), count, inter, c.groupSize, in);
        runLinears({{&layer.down, tmp.data()}}, in);
        if (gemma)
            rmsNorm(tmp.data(), layer.postFeedForwardNorm, tmp.data(), count);
        for (size_t i = 0; i < h.size(); ++i)
            h[i] += tmp[i];
    }
    cache.setLength(start + count);

    const int outCount = allLogits ? count : 1;
    const float *last = h.data() + size_t(count - outCount) * n;
    rmsNorm(last, m_finalNorm, xn.data(), outCount);
    prepareInput(xn.data(), outCount, n, c.groupSize, in);
    logits.resize(size_t(outCount) * c.vocabSize);
    runLinears({{c.tieWordEmbeddings ? &m_embedding : &m_lmHead, logits.data()}}, in);
    if (c.finalLogitSoftcap > 0) {
        const float cap = c.finalLogitSoftcap;
        for (float &x : logits)
            x = std::tanh(x / cap) * cap;
    }
    return true;
}

} // namespace lm
