#include "assistant/AIToolArgumentRules.h"

namespace AIToolArgumentRules {

std::optional<QString> text(const AIToolArguments &arguments, const QString &name)
{
    const auto found = arguments.constFind(name);
    if (found == arguments.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<qint64> integer(const AIToolArguments &arguments, const QString &name)
{
    const std::optional<QString> value = text(arguments, name);
    if (!value || value->isEmpty())
        return std::nullopt;
    qsizetype start = (value->startsWith(QLatin1Char('+')) || value->startsWith(QLatin1Char('-'))) ? 1 : 0;
    if (start == value->size())
        return std::nullopt;
    for (qsizetype i = start; i < value->size(); ++i) {
        const QChar c = value->at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 number = (value->startsWith(QLatin1Char('+')) ? value->mid(1) : *value).toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

std::optional<bool> boolean(const AIToolArguments &arguments, const QString &name)
{
    const std::optional<QString> value = text(arguments, name);
    if (value == QLatin1String("true"))
        return true;
    if (value == QLatin1String("false"))
        return false;
    return std::nullopt;
}

} // namespace AIToolArgumentRules
