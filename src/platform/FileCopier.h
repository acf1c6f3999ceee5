#pragma once

#include <QString>

#include <atomic>

// The copy engine under the file operations: copies files, symbolic links (as links) and
// folder trees with the kernel's fast paths (FICLONE reflinks, copy_file_range, sendfile),
// keeping permissions, ownership where allowed, extended attributes and times. Also the
// rename, exchange and removal primitives the operations are built from.
// Failures are thrown as PlatformError.
class FileCopier
{
public:
    enum class Outcome { Copied, Cancelled };

    struct Options {
        // Tested before every entry of a folder and between chunks of a large file.
        const std::atomic<bool> *cancelled = nullptr;
        // On failure, remove everything this copy created (otherwise only the file being written).
        bool removePartialOnFailure = false;
    };

    // Copies the item at `source` (a final symbolic link is copied as a link) to `target`,
    // which must not exist yet (error 516 when it does; nothing is touched then). A cancelled
    // copy removes what it created. The source is only ever read.
    static Outcome copy(const QString &source, const QString &target, const Options &options);
    static Outcome copy(const QString &source, const QString &target) { return copy(source, target, Options()); }

    // Removes an item and, for a folder, everything below it. Links are removed, never followed.
    static void removeItem(const QString &path);
    // Sum of the sizes of everything below `path` that is not a folder; 0 when it cannot be listed.
    static qint64 treeSize(const QString &path);

    // rename that never replaces; returns 0 or errno (EEXIST when the target is taken, EXDEV across file systems).
    static int renameNoReplace(const QString &from, const QString &to);
    // Swaps two existing items atomically; returns 0 or errno (EINVAL where the file system cannot).
    static int exchange(const QString &a, const QString &b);

    // Whether anything, even a dangling link, occupies `path`.
    static bool exists(const QString &path);
    // Whether the item `a` (itself, not a link's target) and the folder `b` live on the same
    // file system (st_dev); false when either cannot be read.
    static bool sameDevice(const QString &a, const QString &b);
};
