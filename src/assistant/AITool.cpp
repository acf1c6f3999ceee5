/*
 * Converts a tool parameter's type to its schema text and back through a single table, so both
 * directions agree; a new ParameterType needs its own row there to be covered by either.
 */
#include "assistant/AITool.h"

#include "platform/EnumText.h"

namespace {

using ParameterType = AITool::AIToolParameter::ParameterType;

// As JSON Schema names the types.
constexpr EnumText<ParameterType> typeTexts[] = {
    {ParameterType::String, "string"},
    {ParameterType::Integer, "integer"},
    {ParameterType::Boolean, "boolean"},
    {ParameterType::Array, "array"},
};

} // namespace

QString AITool::AIToolParameter::rawValue(ParameterType type)
{
    return textOf(typeTexts, type);
}

std::optional<AITool::AIToolParameter::ParameterType> AITool::AIToolParameter::typeFromRaw(const QString &raw)
{
    return valueOfText(typeTexts, raw);
}
