#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The clickable components of a folder's path: the root, then each folder down to the folder itself.
class PathBarComponents
{
public:
    struct Component {
        QString title;
        QUrl url;
        friend bool operator==(const Component &, const Component &) = default;
    };

    // Empty without a folder or for a location that is not a local file.
    static QList<Component> forUrl(const std::optional<QUrl> &folder);
};
