#include "settings/Workspace.h"

namespace {

QDateTime nowInWholeSeconds()
{
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
}

} // namespace

Workspace Workspace::make(const QString &name, const WorkspaceState &state)
{
    const QDateTime now = nowInWholeSeconds();
    return Workspace{QUuid::createUuid(), name, state, now, now};
}

bool Workspace::operator==(const Workspace &other) const
{
    return id == other.id && name == other.name && state == other.state && dateCreated == other.dateCreated
        && dateModified == other.dateModified;
}
