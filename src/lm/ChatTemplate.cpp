#include "lm/ChatTemplate.h"

#include "lm/JinjaTemplate.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lm {

namespace {

// Special tokens are written either as plain text or as an added-token object with "content".
std::string tokenContent(const QJsonValue &v)
{
    if (v.isString())
        return v.toString().toStdString();
    if (v.isObject())
        return v.toObject().value("content").toString().toStdString();
    return {};
}

} // namespace

ChatTemplate::ChatTemplate() = default;
ChatTemplate::~ChatTemplate() = default;

std::unique_ptr<ChatTemplate> ChatTemplate::fromTokenizerConfig(const std::filesystem::path &tokenizerConfigJson,
                                                                std::string &error)
{
    QFile file(QString::fromStdString(tokenizerConfigJson.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot read " + tokenizerConfigJson.string() + ": " + file.errorString().toStdString();
        return nullptr;
    }
    if (file.size() > (64ll << 20)) {
        error = tokenizerConfigJson.string() + " is too large";
        return nullptr;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    const std::string name = tokenizerConfigJson.filename().string();
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        error = name + ": not valid JSON (" + parseError.errorString().toStdString() + ")";
        return nullptr;
    }
    const QJsonObject root = doc.object();
    std::string source;
    const QJsonValue chatTemplate = root.value("chat_template");
    if (chatTemplate.isString()) {
        source = chatTemplate.toString().toStdString();
    } else if (chatTemplate.isArray()) {
        bool found = false;
        for (const QJsonValue &entry : chatTemplate.toArray()) {
            const QJsonObject o = entry.toObject();
            if (o.value("name").toString() == "default" && o.value("template").isString()) {
                source = o.value("template").toString().toStdString();
                found = true;
                break;
            }
        }
        if (!found) {
            error = name + ": no chat template named \"default\"";
            return nullptr;
        }
    } else if (chatTemplate.isUndefined() || chatTemplate.isNull()) {
        // Newer uploads keep the template in a file of its own beside the configuration.
        QFile jinja(QString::fromStdString((tokenizerConfigJson.parent_path() / "chat_template.jinja").string()));
        if (!jinja.open(QIODevice::ReadOnly) || jinja.size() > (16ll << 20)) {
            error = name + " has no chat template";
            return nullptr;
        }
        source = jinja.readAll().toStdString();
    } else {
        error = name + ": the chat template is neither text nor a list of named templates";
        return nullptr;
    }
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
    std::unique_ptr<ChatTemplate> t(new ChatTemplate());
    t->m_template = std::move(parsed);
    t->m_source = templateText;
    t->m_bos = bosToken;
    t->m_eos = eosToken;
    return t;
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
    m_clock = std::move(clock);
}

} // namespace lm
