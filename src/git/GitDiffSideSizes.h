#pragma once

#include "git/GitRepository.h"

#include <QByteArray>

#include <optional>

// The sizes in bytes of one file's two sides in a diff, read without loading either side: the
// object database's header for a blob, the file system for the working file. A viewer decides
// with them whether a diff is worth computing at all before it spends seconds on one.
struct GitDiffSideSizes
{
    std::optional<qint64> oldSize; // none when that side does not exist
    std::optional<qint64> newSize;

    qint64 larger() const { return std::max(oldSize.value_or(0), newSize.value_or(0)); }

    // The index entry (stage 0) against the file in the working tree; `path` is relative to the
    // working folder, as the file system's bytes. Throws GitError operationFailed("diff") when
    // the repository cannot be read.
    static GitDiffSideSizes workingTree(const QByteArray &path, const GitRepository &repository);
    // HEAD's version against the index entry.
    static GitDiffSideSizes staged(const QByteArray &path, const GitRepository &repository);

    friend bool operator==(const GitDiffSideSizes &, const GitDiffSideSizes &) = default;
};
