#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

// One favourite folder of the sidebar.
struct Favorite {
    QUuid id;
    QUrl url;
    QString name;
    QDateTime dateAdded;
    std::optional<QUuid> groupId; // none: ungrouped

    // A new favourite with a fresh id, added now. Dates are whole seconds, as they are stored.
    static Favorite make(const QUrl &url, const QString &name, std::optional<QUuid> groupId = std::nullopt);

    bool operator==(const Favorite &other) const;
};
