#pragma once

#include "gitviews/GitChangeLists.h"

#include <QString>
#include <QStringList>

#include <optional>

// Everything the "Git Changes" window shows of a repository, read in one go away from the GUI
// thread. With `error` set only that text is meant to be shown; the rest stays empty.
struct GitStatusSnapshot
{
    std::optional<QString> error;
    QString branchLine;
    GitChangeLists lists;
    // Paths changed by the commits that the upstream does not have yet.
    QStringList unpushedFiles;
    bool hasPendingPush = false;
};
