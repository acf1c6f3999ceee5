#pragma once

#include "git/GitFileStatus.h"

#include <QString>
#include <QUrl>

// One changed path of a repository: its path relative to the working directory and both sides of its state.
struct GitFileStatusEntry {
    QString path;
    QUrl url;
    GitFileStatus indexStatus;
    GitFileStatus workingStatus;
};
