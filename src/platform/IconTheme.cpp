#include "platform/IconTheme.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

// The freedesktop places of icon themes, for platforms that name none of their own.
QStringList standardSearchPaths()
{
    QStringList paths{QDir::homePath() + QStringLiteral("/.icons")};
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
    paths.append(dataHome + QStringLiteral("/icons"));
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        paths.append(dir + QStringLiteral("/icons"));
    return paths;
}

} // namespace

namespace IconTheme {

void installFallback()
{
    QStringList searchPaths = QIcon::themeSearchPaths();
    for (const QString &path : standardSearchPaths()) {
        if (!searchPaths.contains(path) && QFileInfo(path).isDir())
            searchPaths.append(path);
    }
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setFallbackThemeName(fallbackThemeName);
    const QString current = QIcon::themeName();
    if (current.isEmpty() || current == QLatin1String("hicolor"))
        QIcon::setThemeName(fallbackThemeName);
}

bool has(const QString &name)
{
    if (name.isEmpty() || !QIcon::hasThemeIcon(name))
        return false;
    return !QIcon::fromTheme(name).availableSizes().isEmpty();
}

QIcon symbolic(const QString &name)
{
    const QString symbolicName = name + QStringLiteral("-symbolic");
    return has(symbolicName) ? QIcon::fromTheme(symbolicName) : QIcon();
}

QIcon preferSymbolic(const QString &name)
{
    const QIcon icon = symbolic(name);
    if (!icon.isNull())
        return icon;
    return has(name) ? QIcon::fromTheme(name) : QIcon();
}

} // namespace IconTheme
