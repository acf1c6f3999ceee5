/*
 * Picks the first icon name of the location's type that the theme has, else "folder".
 */
#include "settings/CloudStorageLocation.h"

QIcon CloudStorageLocation::icon() const
{
    for (const QString &name : CloudStorageTypes::themeIconNames(type)) {
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return QIcon::fromTheme(QStringLiteral("folder"));
}
