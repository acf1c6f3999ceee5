#include "lm/JinjaTemplate.h"

#include "lm/JinjaParser.h"
#include "lm/JinjaRenderer.h"

namespace lm {

JinjaTemplate::JinjaTemplate(std::unique_ptr<Node> root) : m_root(std::move(root)) {}
JinjaTemplate::~JinjaTemplate() = default;

std::unique_ptr<JinjaTemplate> JinjaTemplate::parse(const std::string &source, std::string &error)
{
    try {
        // As Jinja does by default, one newline at the very end of the template is not output.
        std::string text = source;
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
        }
        return std::unique_ptr<JinjaTemplate>(new JinjaTemplate(jinja::parseTemplate(text)));
    } catch (const std::exception &e) {
        error = e.what();
        return nullptr;
    }
}

bool JinjaTemplate::render(const Context &context, std::string &out, std::string &error) const
{
    std::string text;
    try {
        jinja::JinjaRenderer renderer(context, text);
        const jinja::Flow flow = renderer.exec(*m_root);
        if (flow != jinja::Flow::Normal)
            throw jinja::TemplateError("'break' or 'continue' outside a loop");
    } catch (const std::exception &e) {
        // Template errors, and values the language cannot hold (nested too deeply, a namespace
        // written as JSON).
        error = e.what();
        return false;
    }
    out = std::move(text);
    return true;
}

} // namespace lm

