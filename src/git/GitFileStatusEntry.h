#pragma once

#include "git/GitFileStatus.h"

#include <QString>
#include <QUrl>

// One changed path of a repository: its path relative to the working directory and both sides of its state.
struct GitFileStatusEntry {
    QString path; // "/" between components
    QUrl url;     // the working directory with `path` appended
    GitFileStatus indexStatus;
    GitFileStatus workingStatus;

    friend bool operator==(const GitFileStatusEntry &, const GitFileStatusEntry &) = default;
};
