#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lm {

class JinjaTemplate;

// A model's chat template from tokenizer_config.json, rendered by our own small Jinja engine
// (JinjaTemplate). Only the template language is interpreted; nothing else in the file is run.
class ChatTemplate {
public:
    struct Message {
        std::string role;
        std::string content;
    };

    ~ChatTemplate();
    ChatTemplate(const ChatTemplate &) = delete;
    ChatTemplate &operator=(const ChatTemplate &) = delete;

    // `chat_template` may be a string or a list of {name, template} (the one named "default" is
    // used); without one, a chat_template.jinja beside the file is read. Constructs the engine does
    // not know are refused here, with an error naming them.
    static std::unique_ptr<ChatTemplate> fromTokenizerConfig(const std::filesystem::path &tokenizerConfigJson,
                                                             std::string &error);
    static std::unique_ptr<ChatTemplate> fromSource(const std::string &templateText, const std::string &bosToken,
                                                    const std::string &eosToken, std::string &error);

    // Fails with the template's own raise_exception message, or an error naming what went wrong.
    // The text already holds the BOS token where the family wants one: tokenise it with
    // Tokenizer::encode(text, /*addSpecialTokens=*/false), or the prompt starts with two.
    bool render(const std::vector<Message> &messages, bool addGenerationPrompt, std::string &out,
                std::string &error) const;

    // As render, for encoding with Tokenizer::encodeMarked: in each message's content every
    // `controlTokens` text (Tokenizer::specialTokenTexts) gets Tokenizer::literalMark in front, so
    // it stays text; the template's own markers stay control tokens.
    bool renderMarked(const std::vector<Message> &messages, bool addGenerationPrompt,
                      const std::vector<std::string> &controlTokens, std::string &out, std::string &error) const;

    std::string bosToken() const;
    std::string eosToken() const;
    // The tokens that end an assistant turn: the EOS token and the family's turn markers that the
    // template writes ("<|eot_id|>", "<|im_end|>", "<|end|>", "<end_of_turn>", ...).
    std::vector<std::string> endOfTurnTokens() const;

    // The clock behind the templates' strftime_now(); the local time unless set (tests fix it).
    void setClock(std::function<std::tm()> clock);

private:
    ChatTemplate();
    std::unique_ptr<JinjaTemplate> m_template;
    std::string m_source;
    std::string m_bos;
    std::string m_eos;
    std::function<std::tm()> m_clock;
};

} // namespace lm
