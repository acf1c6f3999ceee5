/*
 * Loads a model's chat template and renders conversations with it. fromTokenizerConfig finds the
 * template text and the BOS and EOS tokens, then passes them to fromSource, which parses the text
 * once; an object therefore exists only with a parsed template, and render relies on that.
 * renderMarked changes the message contents before calling render, so control-token text typed by
 * a user can be told from the markers the template writes. The source text is kept because
 * endOfTurnTokens searches it.
 */
#include "lm/ChatTemplate.h"

#include "lm/JinjaTemplate.h"

#include "lm/JsonReader.h"
#include "lm/Tokenizer.h"

#include <array>

#include <fstream>
#include <sstream>

namespace lm {

namespace {

// Special tokens are written either as plain text or as an added-token object with "content".
std::string tokenContent(const JsonReader::Value &v)
{
    if (v.isString())
        return v.string();
    return v.value("content").string();
}

// The content with Tokenizer::literalMark before each control token's text and before each
// mark character already there (which then stands for itself).
std::string markedContent(const std::string &content, const std::vector<std::string> &controlTokens)
{
    // A filter by first byte: the comparison with every control token runs only where one of them,
    // or the mark, could begin.
    std::array<bool, 256> firstByte{};
    firstByte[static_cast<unsigned char>(Tokenizer::literalMark[0])] = true;
    for (const std::string &t : controlTokens)
        if (!t.empty())
            firstByte[static_cast<unsigned char>(t[0])] = true;
    std::string out;
    out.reserve(content.size());
    for (size_t i = 0; i < content.size(); ++i) {
        if (firstByte[static_cast<unsigned char>(content[i])]) {
            bool starts = content.compare(i, Tokenizer::literalMark.size(), Tokenizer::literalMark) == 0;
            for (size_t k = 0; k < controlTokens.size() && !starts; ++k)
                starts = !controlTokens[k].empty() && content.compare(i, controlTokens[k].size(), controlTokens[k]) == 0;
            if (starts)
                out += Tokenizer::literalMark;
        }
        // Only one byte is copied per step, even after a match, so a control token that begins
        // inside another one gets its own mark too.
        out += content[i];
    }
    return out;
}

} // namespace

ChatTemplate::ChatTemplate() = default;
// Defined here, where JinjaTemplate is a complete type, because the unique_ptr member has to
// delete it.
ChatTemplate::~ChatTemplate() = default;

std::unique_ptr<ChatTemplate> ChatTemplate::fromTokenizerConfig(const std::filesystem::path &tokenizerConfigJson,
                                                                std::string &error)
{
    const std::string name = tokenizerConfigJson.filename().string();
    JsonReader reader;
    if (!reader.readFile(tokenizerConfigJson, size_t(64) << 20, error)) {
        // Only this kind of error gets the file name put in front; the reader's other messages
        // pass through unchanged.
        if (error.rfind("not valid JSON", 0) == 0)
            error = name + ": " + error;
        return nullptr;
    }
    const JsonReader::Value root = reader.root();
    if (!root.isObject()) {
        error = name + ": not valid JSON (not an object)";
        return nullptr;
    }
    std::string source;
    const JsonReader::Value chatTemplate = root.value("chat_template");
    if (chatTemplate.isString()) {
        source = chatTemplate.string();
    } else if (chatTemplate.isArray()) {
        bool found = false;
        for (const JsonReader::Value &entry : chatTemplate.items()) {
            // The first "default" entry whose template is text wins; a "default" entry without
            // text is passed over.
            if (entry.value("name").stringView() == "default" && entry.value("template").isString()) {
                source = entry.value("template").string();
                found = true;
                break;
            }
        }
        if (!found) {
            error = name + ": no chat template named \"default\"";
            return nullptr;
        }
    } else if (chatTemplate.isMissingOrNull()) {
        // Newer uploads keep the template in a file of its own beside the configuration.
        const std::filesystem::path jinjaPath = tokenizerConfigJson.parent_path() / "chat_template.jinja";
        std::error_code ec;
        const auto size = std::filesystem::file_size(jinjaPath, ec);
        std::ifstream jinja(jinjaPath, std::ios::binary);
        // A file that does not exist sets ec and ends here as well, so a missing, unreadable or
        // over 16 MiB template gives the same error.
        if (ec || size > (16u << 20) || !jinja) {
            error = name + " has no chat template";
            return nullptr;
        }
        std::ostringstream text;
        text << jinja.rdbuf();
        source = text.str();
    } else {
        error = name + ": the chat template is neither text nor a list of named templates";
        return nullptr;
    }
    // A parse failure ends up with both prefixes, as in "tokenizer_config.json: chat template:
    // ...", even when the text came from the .jinja file.
    auto result = fromSource(source, tokenContent(root.value("bos_token")), tokenContent(root.value("eos_token")), error);
    if (!result)
        error = name + ": " + error;
    return result;
}

std::unique_ptr<ChatTemplate> ChatTemplate::fromSource(const std::string &templateText, const std::string &bosToken,
                                                       const std::string &eosToken, std::string &error)
{
    std::string parseError;
    auto parsed = JinjaTemplate::parse(templateText, parseError);
    if (!parsed) {
        error = "chat template: " + parseError;
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<ChatTemplate> t(new ChatTemplate());
    t->m_template = std::move(parsed);
    t->m_source = templateText;
    t->m_bos = bosToken;
    t->m_eos = eosToken;
    return t;
}

bool ChatTemplate::renderMarked(const std::vector<Message> &messages, bool addGenerationPrompt,
                                const std::vector<std::string> &controlTokens, std::string &out,
                                std::string &error) const
{
    // Works on a copy, and only the contents are marked: the roles reach the template as given.
    std::vector<Message> marked = messages;
    for (Message &m : marked)
        m.content = markedContent(m.content, controlTokens);
    return render(marked, addGenerationPrompt, out, error);
}

bool ChatTemplate::render(const std::vector<Message> &messages, bool addGenerationPrompt, std::string &out,
                          std::string &error) const
{
    JinjaValue list = JinjaValue::list();
    for (const Message &m : messages) {
        JinjaValue message = JinjaValue::dict();
        message.mapping().set("role", JinjaValue(m.role));
        message.mapping().set("content", JinjaValue(m.content));
        list.items().push_back(std::move(message));
    }
    JinjaTemplate::Context context;
    // These four names are all the variables a template gets here, so one that tests for others,
    // such as "tools", has to cope with them being undefined.
    context.variables = {
        {"messages", list},
        {"add_generation_prompt", JinjaValue(addGenerationPrompt)},
        {"bos_token", JinjaValue(m_bos)},
        {"eos_token", JinjaValue(m_eos)},
    };
    context.clock = m_clock;
    return m_template->render(context, out, error);
}

std::string ChatTemplate::bosToken() const
{
    return m_bos;
}

std::string ChatTemplate::eosToken() const
{
    return m_eos;
}

std::vector<std::string> ChatTemplate::endOfTurnTokens() const
{
    // EOS comes first, then each known marker that occurs in the template source. With EOS
    // "<|eot_id|>" and a template that writes "<|eot_id|>" and "<|eom_id|>", the result is those
    // two, without a second "<|eot_id|>".
    std::vector<std::string> tokens;
    if (!m_eos.empty())
        tokens.push_back(m_eos);
    static const char *const markers[] = {"<|eot_id|>", "<|eom_id|>", "<|im_end|>", "<|end|>", "<end_of_turn>",
                                          "<|endoftext|>", "</s>"};
    for (const char *marker : markers)
        if (m_source.find(marker) != std::string::npos && marker != m_eos)
            tokens.emplace_back(marker);
    return tokens;
}

void ChatTemplate::setClock(std::function<std::tm()> clock)
{
    // render reads the clock on each call, so a change applies from the next render on.
    m_clock = std::move(clock);
}

} // namespace lm
