#pragma once

#include <QString>

// Where a repository lies: its root (the working folder, or the repository folder of a bare
// one), the ".git" entry under the root when there is one (else the root), and whether it is bare.
struct RepositoryInfo
{
    QString rootPath;
    QString gitPath;
    bool isBare = false;
};
