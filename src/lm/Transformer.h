#pragma once

#include "lm/KVCache.h"
#include "lm/Linear.h"
#include "lm/ModelConfig.h"
#include "lm/RotaryEmbedding.h"
#include "lm/WeightStore.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lm {

// The decoder of one of the supported families, its weights in the mapped files of a model folder.
// Read-only once loaded: any number of generations may run on it at once, each with its own cache.
class Transformer
{
public:
    static std::unique_ptr<Transformer> load(const std::filesystem::path &modelDir, std::string &error);

    const ModelConfig &config() const { return m_config; }
    // Bytes of weights read to produce one token.
    size_t bytesPerToken() const { return m_bytesPerToken; }
    size_t weightFileBytes() const { return m_weights->totalBytes(); }

    // A cache for a generation of up to `length` positions (at most the model's context).
    std::unique_ptr<KVCache> makeCache(int length) const;

    // Runs `count` tokens at the cache's next positions and appends them to it. `logits` receives
    // vocabSize values for the last token, or for every token when `allLogits`. `factorLength`,
    // when longer than the sequence after this pass, is the length that picks length-dependent
    // rotary factors (a prompt run in batches passes its whole length).
    bool forward(const int32_t *tokens, int count, KVCache &cache, std::vector<float> &logits, bool allLogits,
                 std::string &error, int factorLength = 0) const;
    // How many of the first `common` positions held in `cache` a sequence of `length` positions
    // may keep: those made with the rotary factors that its own pass would use.
    int reusablePositions(const KVCache &cache, int common, int length) const;

private:
    // One layer's weights, by role. The output norms are empty unless the family norms the
    // attention's and the feed-forward's outputs; a fused projection sits in `q` (query, key and
    // value rows) or `gate` (gate and up rows), `k`, `v` or `up` then unused.
    struct Layer
    {
        std::vector<float> attentionNorm, attentionOutputNorm, feedForwardNorm, feedForwardOutputNorm;
        Linear q, k, v, o;
        Linear gate, up, down;
        bool slidingWindow = false;
    };

    Transformer() = default;
    bool loadWeights(std::string &error);
    bool run(const int32_t *tokens, int count, KVCache &cache, std::vector<float> &logits, bool allLogits,
             int factorLength, std::string &error) const;
    // One vector of hiddenSize values; `out` may be `x`.
    void rmsNorm(const float *x, const std::vector<float> &weight, float *out) const;
    void attention(const float *q, int count, int start, const KVCache &cache, int layer, bool sliding,
                   float *out) const;

    ModelConfig m_config;
    std::unique_ptr<WeightStore> m_weights;
    std::optional<RotaryEmbedding> m_rope;
    Linear m_embedding;
    Linear m_lmHead; // unused when the embeddings are tied
    std::vector<float> m_finalNorm;
    std::vector<Layer> m_layers;
    size_t m_bytesPerToken = 0;
};

} // namespace lm
