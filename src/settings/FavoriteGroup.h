#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

// A named group of favourites; a favourite belongs to it through its `groupId`.
struct FavoriteGroup {
    QUuid id;
    QString name;
    QDateTime dateCreated;

    // A new group with a fresh id, created now. Dates are whole seconds, as they are stored.
    static FavoriteGroup make(const QString &name);

    bool operator==(const FavoriteGroup &other) const;
};
