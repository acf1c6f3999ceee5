#pragma once

#include <QString>

// One submodule of a repository; the submodule service builds it.
struct GitSubmodule
{
    QString name;
    QString path; // the working folder with the submodule's path appended
    QString url;  // as written in .gitmodules
    QString commitHash;
    bool isInitialized = false;
    bool hasLocalChanges = false;

    friend bool operator==(const GitSubmodule &, const GitSubmodule &) = default;
};
