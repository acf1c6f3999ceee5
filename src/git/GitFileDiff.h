#pragma once

#include "git/GitDiffHunk.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

enum class GitFileDiffStatus { added, deleted, modified, renamed, copied, untracked, typeChanged, unmodified, conflicted };

// "A", "D", "M", "R", "C", "?", "T", " ", "U"; and back (none for any other text).
QString gitFileDiffStatusRawValue(GitFileDiffStatus status);
std::optional<GitFileDiffStatus> gitFileDiffStatusFromRawValue(const QString &raw);

// One changed file of a diff.
struct GitFileDiff
{
    QString path;                   // new side, relative to the working folder, decoded for showing
    std::optional<QString> oldPath; // only for renames and copies
    // The same two paths as the file system's bytes, where the diff came from git's own bytes
    // (a name that is not valid UTF-8 decodes to the text of another real name). Empty for a
    // diff built from text.
    QByteArray nativePath;
    QByteArray oldNativePath;
    GitFileDiffStatus status = GitFileDiffStatus::modified;
    QList<GitDiffHunk> hunks;       // empty for a binary file or a change without text
    bool isBinary = false;
    int similarity = 0;
    // The file modes of both sides (0 for a side that does not exist), so that a patch of an
    // added or deleted file, or of one whose mode changed, says so.
    quint32 oldMode = 0;
    quint32 newMode = 0;

    // The bytes to hand to git: the native path, or the text encoded for a diff built from text
    // (or one whose `path` was changed after it was read).
    QByteArray exactPath() const;
    QByteArray exactOldPath() const; // the old side's; the new side's without a rename or copy

    friend bool operator==(const GitFileDiff &, const GitFileDiff &) = default;
};
