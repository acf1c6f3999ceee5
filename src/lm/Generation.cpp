#include "lm/Generation.h"

#include "lm/Sampler.h"
#include "lm/ThreadPool.h"
#include "lm/ThreadWidthChooser.h"
#include "lm/Transformer.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace lm {

namespace {

using Clock = std::chrono::steady_clock;

// The prompt after its first `result.reusedTokens` tokens (already in `cache`), then the new tokens.
void run(const Transformer &model, const std::vector<int32_t> &prompt, const GenerationParameters &parameters,
         const std::vector<int32_t> &stopIds, const TokenCallback &onToken, const StopCheck &shouldStop,
         KVCache &cache, GenerationResult &result)
{
    const int maxTokens = std::max(0, parameters.maxTokens);
    std::vector<float> logits;
    const auto promptStart = Clock::now();
    const int step = std::max(1, parameters.prefillStep);
    for (size_t begin = size_t(result.reusedTokens); begin < prompt.size(); begin += size_t(step)) {
        if (shouldStop && shouldStop()) {
            result.reason = StopReason::Callback;
            return;
        }
        const int count = int(std::min(prompt.size() - begin, size_t(step)));
        if (!model.forward(prompt.data() + begin, count, cache, logits, false, result.error, int(prompt.size())))
            return;
    }
    const auto generateStart = Clock::now();
    result.promptSeconds = std::chrono::duration<double>(generateStart - promptStart).count();
    // Each step reads every weight once: as many threads as the memory feeds and the machine has
    // cores for at the moment. The first steps run on the memory-bound width while they count the
    // other programs' threads ready to run (a count taken just after the prompt's pass, on every
    // thread, cost a busy machine about 5 %); the steps after them go on with the cores those
    // leave free, chosen again after each step from how long its loops waited.
    ThreadPool &pool = ThreadPool::shared();
    ThreadWidthChooser chooser(pool.narrowestMemoryBoundWidth(), pool.memoryBoundWidth(),
                               pool.widestMemoryBoundWidth(), ThreadPool::processorCount());
    std::optional<ThreadPool::Narrowing> narrowing;
    narrowing.emplace(pool, chooser.width());
    auto stepStart = Clock::now();
    double stalledAtStep = ThreadPool::stalledSeconds();
    long widthSum = 0, steps = 0;
    const double stalledBefore = ThreadPool::stalledSeconds();
    Sampler sampler(parameters.temperature, parameters.topP, parameters.seed);
    const int vocab = model.config().vocabSize;
    result.reason = StopReason::MaxTokens;
    while (int(result.tokens.size()) < maxTokens) {
        const int32_t token = sampler.sample(logits.data(), vocab);
        if (std::find(stopIds.begin(), stopIds.end(), token) != stopIds.end()) {
            result.reason = StopReason::EndOfSequence;
            break;
        }
        result.tokens.push_back(token);
        if (onToken && !onToken(result.tokens)) {
            result.reason = StopReason::Callback;
            break;
        }
        if (int(result.tokens.size()) >= maxTokens)
            break;
        if (cache.length() >= cache.capacity()) {
            result.reason = StopReason::ContextFull;
            break;
        }
        if (steps > 0) {
            const auto now = Clock::now();
            const double stalled = ThreadPool::stalledSeconds();
            const int before = chooser.width();
            int others = -1;
            if (chooser.countsOthers()) {
                const int ready = ThreadPool::threadsReadyToRun();
                others = ready < 0 ? -1 : std::max(0, ready - before);
            }
            chooser.update(std::chrono::duration<double>(now - stepStart).count(), stalled - stalledAtStep, others);
            if (chooser.width() != before) {
                narrowing.reset();
                narrowing.emplace(pool, chooser.width());
            }
        }
        stepStart = Clock::now();
        stalledAtStep = ThreadPool::stalledSeconds();
        const int width = chooser.width();
        result.fewestThreads = steps == 0 ? width : std::min(result.fewestThreads, width);
        result.mostThreads = std::max(result.mostThreads, width);
        widthSum += width;
        ++steps;
        if (!model.forward(&token, 1, cache, logits, false, result.error)) {
            result.reason = StopReason::Error;
            break;
        }
    }
    result.generateSeconds = std::chrono::duration<double>(Clock::now() - generateStart).count();
    result.stalledSeconds = ThreadPool::stalledSeconds() - stalledBefore;
    result.meanThreads = steps > 0 ? double(widthSum) / double(steps) : 0;
}

} // namespace

GenerationResult generateTokens(const Transformer &model, const std::vector<int32_t> &prompt,
                                const GenerationParameters &parameters, const std::vector<int32_t> &stopIds,
                                const TokenCallback &onToken, const StopCheck &shouldStop, PromptCache *kept)
{
    GenerationResult result;
    result.promptTokens = int(prompt.size());
    const int context = model.config().maxPositionEmbeddings;
    if (prompt.empty()) {
        result.error = "the prompt is empty";
        return result;
    }
    if (int64_t(prompt.size()) >= context) {
        result.error = "the prompt of " + std::to_string(prompt.size()) +
                       " tokens does not fit the model's context of " + std::to_string(context) + " tokens";
        return result;
    }
    const int capacity = int(std::min<int64_t>(context, int64_t(prompt.size()) + std::max(0, parameters.maxTokens)));
    std::unique_ptr<KVCache> cache;
    if (kept && kept->cache) {
        // The last prompt token always runs: its logits give the first new token.
        const size_t most = std::min(kept->tokens.size(), prompt.size() - 1);
        const size_t common =
            size_t(std::mismatch(prompt.begin(), prompt.begin() + most, kept->tokens.begin()).first - prompt.begin());
        const int reusable = model.reusablePositions(*kept->cache, int(common), int(prompt.size()));
        if (reusable > 0) {
            cache = std::move(kept->cache);
            cache->setLength(reusable);
            cache->setCapacity(capacity);
            // Another chat may share only the system text with the one before.
            cache->trim();
            result.reusedTokens = reusable;
        }
        kept->cache.reset();
        kept->tokens.clear();
    }
    if (!cache)
        cache = model.makeCache(capacity);
    run(model, prompt, parameters, stopIds, onToken, shouldStop, *cache, result);
    // Whatever ended the generation, what the cache holds is left for the next.
    if (kept) {
        kept->tokens = prompt;
        kept->tokens.insert(kept->tokens.end(), result.tokens.begin(), result.tokens.end());
        kept->tokens.resize(std::min(kept->tokens.size(), size_t(cache->length())));
        kept->cache = std::move(cache);
    }
    return result;
}

} // namespace lm
