#pragma once

#include "git/GitFileStatus.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QUrl>

// One changed path of a repository: its path relative to the working directory and both sides of its state.
//
// File names are bytes: a name that is not valid UTF-8 ("bad\xff.txt") decodes to the same text as
// another real name ("bad\u{FFFD}.txt"). `path` is for showing and for matching text; whatever acts on
// the file (staging, discarding, ignoring, diffs) uses `exactPath()`, which the status reader fills from
// git's own bytes, and `url`, which keeps such bytes percent-encoded (see NativePath).
struct GitFileStatusEntry {
    QString path; // "/" between components, decoded for display
    QUrl url;     // the working directory with the path appended (NativePath::toUrl of the bytes)
    GitFileStatus indexStatus;
    GitFileStatus workingStatus;
    QByteArray nativePath; // the path relative to the working directory as the file system's bytes

    // The bytes to hand to git: `nativePath`, or `path` encoded for an entry built from text (or
    // one whose `path` was changed after it was read).
    QByteArray exactPath() const
    {
        if (!nativePath.isEmpty() && QFile::decodeName(nativePath) == path)
            return nativePath;
        return QFile::encodeName(path);
    }

    friend bool operator==(const GitFileStatusEntry &, const GitFileStatusEntry &) = default;
};
