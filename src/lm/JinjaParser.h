#pragma once

#include "lm/JinjaSyntax.h"

#include <memory>
#include <string>

namespace lm::jinja {

// The template's syntax tree. A name the built-ins' table does not hold (a filter, test, function
// or method) is refused here, so nothing of such a template ever runs. Throws TemplateError.
std::unique_ptr<JinjaTemplate::Node> parseTemplate(const std::string &source);

} // namespace lm::jinja
