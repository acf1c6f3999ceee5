#include "git/GitRefNameCheck.h"

#include <QStringList>

namespace GitRefNameCheck {

std::optional<QString> problem(const QString &name, const QString &refType)
{
    if (name.isEmpty())
        return refType + QStringLiteral(" name is required");
    if (name.startsWith(u'.') || name.startsWith(u'-'))
        return QStringLiteral("Cannot start with '.' or '-'");
    if (name.endsWith(QLatin1String(".lock")))
        return QStringLiteral("Cannot end with '.lock'");
    if (name.contains(QLatin1String("..")))
        return QStringLiteral("Cannot contain '..'");
    if (name.contains(QLatin1String("@{")))
        return QStringLiteral("Cannot contain '@{'");
    // All eight are ASCII, so a UTF-16 unit compare sees every scalar that could match.
    static const QString forbidden = QStringLiteral(" ~^:?*[\\");
    for (const QChar c : name) {
        if (forbidden.contains(c))
            return QStringLiteral("Contains invalid characters (space, ~, ^, :, ?, *, [, \\)");
    }
    if (name.contains(QLatin1String("//")))
        return QStringLiteral("Cannot contain '//'");
    if (name.startsWith(u'/') || name.endsWith(u'/'))
        return QStringLiteral("Cannot start or end with '/'");

    // What git refuses beyond the table above.
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("Cannot contain control characters");
    }
    if (name.endsWith(u'.'))
        return QStringLiteral("Cannot end with '.'");
    // Git takes HEAD for the current commit wherever a name may stand.
    if (name == QLatin1String("HEAD"))
        return QStringLiteral("Cannot be 'HEAD'");
    for (const QString &part : name.split(u'/')) {
        if (part.startsWith(u'.'))
            return QStringLiteral("No part of the name can start with '.'");
        if (part.endsWith(QLatin1String(".lock")))
            return QStringLiteral("No part of the name can end with '.lock'");
    }
    return std::nullopt;
}

} // namespace GitRefNameCheck
