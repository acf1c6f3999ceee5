#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lm/KVCache.h"

#include <memory>

namespace lm {

class Transformer;

struct GenerationParameters
{
    int maxTokens = 256;
    float temperature = 0.6f;
    float topP = 1.0f;
    uint64_t seed = 0;
    // Prompt tokens per batch: enough to keep the batched kernels' blocks full, few enough that a
    // batch's intermediate values stay in the caches and add little to the memory used.
    int prefillStep = 256;
};

enum class StopReason { EndOfSequence, MaxTokens, Callback, ContextFull, Error };

struct GenerationResult
{
    std::vector<int32_t> tokens; // without the end-of-sequence token
    StopReason reason = StopReason::Error;
    std::string error;
    int promptTokens = 0;
    int reusedTokens = 0; // of the prompt, found in the kept cache and not run again
    double promptSeconds = 0;
    double generateSeconds = 0;
    // Of generateSeconds, the time loops waited for a task held by a thread the system put aside.
    double stalledSeconds = 0;
    // Threads the one-token steps ran on: the fewest, the most and the mean over the steps.
    int fewestThreads = 0, mostThreads = 0;
    double meanThreads = 0;
};

// Called after each new token with all tokens generated so far; answering false stops.
using TokenCallback = std::function<bool(const std::vector<int32_t> &tokens)>;
// Asked between the prompt's batches (a long prompt takes seconds); answering true stops.
using StopCheck = std::function<bool()>;

// What a generation leaves for the next one on the same model: its cache and the tokens the cache
// holds. A chat's next prompt starts with the same tokens (the system text, the earlier turns), so
// only the tokens after their longest common prefix run again.
struct PromptCache
{
    std::vector<int32_t> tokens;
    std::unique_ptr<KVCache> cache;
};

// Generates tokens after `prompt`: the prompt in batches, then one token at a time, until an id of
// `stopIds` comes (not included), `maxTokens` tokens were made, the callback answers false or the
// stop check true (StopReason::Callback), or the context is full. With `kept`, the prompt's
// common prefix with the kept tokens is taken from the kept cache, and the generation's own cache
// is left there for the next.
GenerationResult generateTokens(const Transformer &model, const std::vector<int32_t> &prompt,
                                const GenerationParameters &parameters, const std::vector<int32_t> &stopIds,
                                const TokenCallback &onToken, const StopCheck &shouldStop = {},
                                PromptCache *kept = nullptr);

} // namespace lm
