/*
 * Builds new groups with a fresh id and compares them by all their fields, with times cut to whole
 * seconds so that stored dates still match.
 */
#include "settings/FavoriteGroup.h"

namespace {

QDateTime nowInWholeSeconds()
{
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
}

} // namespace

FavoriteGroup FavoriteGroup::make(const QString &name)
{
    return FavoriteGroup{QUuid::createUuid(), name, nowInWholeSeconds()};
}

bool FavoriteGroup::operator==(const FavoriteGroup &other) const
{
    return id == other.id && name == other.name && dateCreated == other.dateCreated;
}
