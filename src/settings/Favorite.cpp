/*
 * Builds new favourites and compares them by all their fields. Creation times are cut to whole
 * seconds in UTC, so a date read back from storage still compares equal.
 */
#include "settings/Favorite.h"

namespace {

QDateTime nowInWholeSeconds()
{
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
}

} // namespace

Favorite Favorite::make(const QUrl &url, const QString &name, std::optional<QUuid> groupId)
{
    return Favorite{QUuid::createUuid(), url, name, nowInWholeSeconds(), groupId};
}

bool Favorite::operator==(const Favorite &other) const
{
    return id == other.id && url == other.url && name == other.name && dateAdded == other.dateAdded
        && groupId == other.groupId;
}
