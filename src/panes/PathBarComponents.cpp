#include "panes/PathBarComponents.h"

#include <QDir>

QList<PathBarComponents::Component> PathBarComponents::forUrl(const std::optional<QUrl> &folder)
{
    if (!folder || !folder->isLocalFile())
        return {};
    const QString path = QDir::cleanPath(folder->toLocalFile());
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    QList<Component> components{{QStringLiteral("/"), QUrl::fromLocalFile(QStringLiteral("/"))}};
    QString prefix;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        prefix += QLatin1Char('/') + part;
        components.append({part, QUrl::fromLocalFile(prefix)});
    }
    return components;
}
