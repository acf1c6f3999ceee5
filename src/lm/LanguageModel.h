#pragma once

#include "lm/ChatTemplate.h"
#include "lm/Generation.h"
#include "lm/ModelConfig.h"
#include "lm/Tokenizer.h"
#include "lm/Transformer.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lm {

// A loaded model folder: the decoder and its weights, the tokenizer and the chat template. Its
// operations are const and keep no state between calls (a caller keeps a generation's cache for
// the next), so generations may run side by side.
class LanguageModel
{
public:
    struct Output
    {
        std::vector<int32_t> tokens; // generated, without the end-of-sequence token
        std::string text;            // the tokens decoded, special tokens left out
        StopReason reason = StopReason::Error;
        int promptTokens = 0;
        int reusedTokens = 0;
        double promptSeconds = 0;
        double generateSeconds = 0;
    };

    // Reads config.json, the weights, tokenizer.json and tokenizer_config.json of `dir`.
    static std::unique_ptr<LanguageModel> load(const std::filesystem::path &dir, std::string &error);

    const ModelConfig &config() const { return m_transformer->config(); }
    const Transformer &transformer() const { return *m_transformer; }
    const Tokenizer &tokenizer() const { return *m_tokenizer; }
    const ChatTemplate &chatTemplate() const { return *m_template; }

    // The messages through the chat template, with the cue for the assistant's turn, as tokens.
    bool prepare(const std::vector<ChatTemplate::Message> &messages, std::vector<int32_t> &tokens,
                 std::string &error) const;

    // Ids that end a reply: the config's end-of-sequence ids, the tokenizer's EOS token and the
    // template's end-of-turn tokens.
    const std::vector<int32_t> &stopIds() const { return m_stopIds; }

    // Generates after `prompt` until a stop id, `maxTokens`, the callback's stop or the context's
    // end; `kept`, when given, is the cache a chat's earlier generation left (see generateTokens).
    bool generate(const std::vector<int32_t> &prompt, const GenerationParameters &parameters,
                  const TokenCallback &onToken, Output &output, std::string &error,
                  const StopCheck &shouldStop = {}, PromptCache *kept = nullptr) const;
    // prepare + generate.
    bool generate(const std::vector<ChatTemplate::Message> &messages, const GenerationParameters &parameters,
                  const TokenCallback &onToken, Output &output, std::string &error,
                  const StopCheck &shouldStop = {}, PromptCache *kept = nullptr) const;

private:
    LanguageModel() = default;

    std::unique_ptr<Transformer> m_transformer;
    std::unique_ptr<Tokenizer> m_tokenizer;
    std::unique_ptr<ChatTemplate> m_template;
    std::vector<int32_t> m_stopIds;
};

} // namespace lm
