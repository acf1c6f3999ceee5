#pragma once

#include "settings/WorkspaceState.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

// A named, saved snapshot of the main window's panes and layout.
struct Workspace {
    QUuid id;
    QString name;
    WorkspaceState state;
    QDateTime dateCreated;
    QDateTime dateModified;

    // A new workspace with a fresh id; both dates are now, in whole seconds as they are stored.
    static Workspace make(const QString &name, const WorkspaceState &state);

    bool operator==(const Workspace &other) const;
};
