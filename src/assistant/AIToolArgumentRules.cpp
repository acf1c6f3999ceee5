/*
 * Reads typed values out of a tool call's text arguments and checks names meant for Git. integer
 * and boolean both go through text and answer nothing for a missing or malformed value alike, so a
 * handler that must tell these apart has to ask text as well.
 */
#include "assistant/AIToolArgumentRules.h"

#include "git/GitRefNameCheck.h"
#include "platform/BlankTrimming.h"

namespace AIToolArgumentRules {

// A name present with an empty value gives an empty text, not nothing.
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
    // Only one sign and the digits 0 to 9 pass, because toLongLong alone would also accept
    // surrounding spaces. "+7" is converted as "7" and "-7" as it stands; "+", " 7" and "7.0" give
    // nothing.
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
    // Digits beyond the 64-bit range, such as 9223372036854775808, fail here.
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

std::optional<QString> refusedRefName(const QString &name, const QString &refType)
{
    // Capitalised for the check's own wording: "branch" is passed as "Branch".
    std::optional<QString> problem = GitRefNameCheck::problem(name, refType.left(1).toUpper() + refType.mid(1));
    // A name git accepts, but which a push reads as "force this update".
    if (!problem && name.startsWith(QLatin1Char('+')))
        problem = QStringLiteral("Cannot start with '+'");
    if (!problem)
        return std::nullopt;
    return QStringLiteral("Refused: \"%1\" is not a valid %2 name (%3).").arg(name, refType, *problem);
}

QStringList listItems(const QString &list)
{
    // " a, ,b" gives "a" and "b"; an item cannot itself contain a comma.
    QStringList items;
    for (const QString &item : list.split(QLatin1Char(','))) {
        const QString trimmed = trimSpacesAndTabs(item);
        if (!trimmed.isEmpty())
            items.append(trimmed);
    }
    return items;
}

} // namespace AIToolArgumentRules
