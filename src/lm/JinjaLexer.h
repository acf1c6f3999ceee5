#pragma once

#include "lm/JinjaSyntax.h"

#include <string>
#include <vector>

namespace lm::jinja {

// The template's source cut into text, {{ expression }} and {% statement %} segments, with the
// settings model hubs render chat templates with (blocks trimmed, whitespace control honoured),
// and the expressions inside them cut into tokens.
struct Segment {
    enum Kind { Text, Expression, Statement } kind;
    std::string text;
};

std::vector<Segment> splitSource(const std::string &source);
std::vector<Token> tokenize(const std::string &expression);
bool isSpaceChar(char c);

} // namespace lm::jinja
