/*
 * Assembles a model folder into one object and runs text generation on it. Loading builds the
 * transformer, the tokenizer and the chat template in turn, then merges the stop ids that all
 * three supply. A chat request is rendered to marked text, encoded to tokens and passed to
 * generateTokens, whose result is copied out and decoded. Failures return null or false with a
 * message in `error`.
 */
#include "lm/LanguageModel.h"

#include <algorithm>

namespace lm {

std::unique_ptr<LanguageModel> LanguageModel::load(const std::filesystem::path &dir, std::string &error)
{
    // The constructor is private, which rules out std::make_unique here. Each early return below
    // frees whatever was loaded so far.
    std::unique_ptr<LanguageModel> model(new LanguageModel);
    model->m_transformer = Transformer::load(dir, error);
    if (!model->m_transformer)
        return nullptr;
    model->m_tokenizer = Tokenizer::fromFile(dir / "tokenizer.json", error);
    if (!model->m_tokenizer)
        return nullptr;
    model->m_template = ChatTemplate::fromTokenizerConfig(dir / "tokenizer_config.json", error);
    if (!model->m_template)
        return nullptr;
    // config() reads through m_transformer, so this has to follow the transformer's load. A
    // tokenizer smaller than the model's vocabulary is accepted.
    const int vocab = model->config().vocabSize;
    if (model->m_tokenizer->vocabSize() > vocab) {
        error = "the tokenizer has " + std::to_string(model->m_tokenizer->vocabSize()) +
                " tokens, more than the model's vocabulary of " + std::to_string(vocab);
        return nullptr;
    }
    std::vector<int32_t> &stops = model->m_stopIds;
    for (int id : model->config().eosTokenIds)
        stops.push_back(id);
    std::vector<std::string> names = model->m_template->endOfTurnTokens();
    names.push_back(model->m_template->eosToken());
    for (const std::string &name : names) {
        // An empty name is never looked up, and a name with a negative id is skipped rather than
        // failing the load.
        const int32_t id = name.empty() ? -1 : model->m_tokenizer->tokenId(name);
        if (id >= 0)
            stops.push_back(id);
    }
    // std::unique drops only neighbouring duplicates, hence the sort: 7, 2, 7 becomes 2, 7, 7 and
    // then 2, 7.
    std::sort(stops.begin(), stops.end());
    stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
    return model;
}

bool LanguageModel::prepare(const std::vector<ChatTemplate::Message> &messages, std::vector<int32_t> &tokens,
                            std::string &error) const
{
    std::string text;
    // Message texts stay text: a special token's string inside one is not a control token.
    if (!m_template->renderMarked(messages, true, m_tokenizer->specialTokenTexts(), text, error))
        return false;
    // The template writes the BOS token itself where the family wants one.
    tokens = m_tokenizer->encodeMarked(text, false);
    if (tokens.empty()) {
        error = "the chat template rendered an empty prompt";
        return false;
    }
    return true;
}

bool LanguageModel::generate(const std::vector<int32_t> &prompt, const GenerationParameters &parameters,
                             const TokenCallback &onToken, Output &output, std::string &error,
                             const StopCheck &shouldStop, PromptCache *kept) const
{
    GenerationResult result =
        generateTokens(*m_transformer, prompt, parameters, m_stopIds, onToken, shouldStop, kept);
    // The output is filled before the reason is checked, so after an error the caller still gets
    // the tokens and text produced until then.
    output.tokens = std::move(result.tokens);
    output.reason = result.reason;
    output.promptTokens = result.promptTokens;
    output.reusedTokens = result.reusedTokens;
    output.promptSeconds = result.promptSeconds;
    output.generateSeconds = result.generateSeconds;
    output.text = m_tokenizer->decode(output.tokens, true);
    if (result.reason == StopReason::Error) {
        error = result.error;
        return false;
    }
    return true;
}

bool LanguageModel::generate(const std::vector<ChatTemplate::Message> &messages,
                             const GenerationParameters &parameters, const TokenCallback &onToken, Output &output,
                             std::string &error, const StopCheck &shouldStop, PromptCache *kept) const
{
    std::vector<int32_t> prompt;
    // When this fails, `output` is left as the caller passed it.
    if (!prepare(messages, prompt, error))
        return false;
    return generate(prompt, parameters, onToken, output, error, shouldStop, kept);
}

} // namespace lm
