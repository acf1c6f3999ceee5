#include "assistant/AITool.h"

QString AITool::AIToolParameter::rawValue(ParameterType type)
{
    switch (type) {
    case ParameterType::String:
        return QStringLiteral("string");
    case ParameterType::Integer:
        return QStringLiteral("integer");
    case ParameterType::Boolean:
        return QStringLiteral("boolean");
    case ParameterType::Array:
        return QStringLiteral("array");
    }
    return QString();
}

std::optional<AITool::AIToolParameter::ParameterType> AITool::AIToolParameter::typeFromRaw(const QString &raw)
{
    for (ParameterType type : {ParameterType::String, ParameterType::Integer, ParameterType::Boolean, ParameterType::Array}) {
        if (rawValue(type) == raw)
            return type;
    }
    return std::nullopt;
}
