#include "panes/PathBarComponents.h"

#include "platform/NativePath.h"

QList<PathBarComponents::Component> PathBarComponents::forUrl(const std::optional<QUrl> &folder)
{
    if (!folder || !folder->isLocalFile())
        return {};
    // Bytes end to end: a folder whose name is not UTF-8 keeps its own URL and shows as escapes.
    const QByteArray path = NativePath::fromUrl(*folder);
    if (!path.startsWith('/'))
        return {};
    QList<Component> components{{QStringLiteral("/"), QUrl::fromLocalFile(QStringLiteral("/"))}};
    QByteArray prefix;
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty())
            continue;
        prefix += '/' + part;
        components.append({NativePath::visibleName(part), NativePath::toUrl(prefix)});
    }
    return components;
}
