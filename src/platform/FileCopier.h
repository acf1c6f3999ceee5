#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>

// The copy engine under the file operations: copies files, symbolic links (as links) and
// folder trees with the kernel's fast paths (FICLONE reflinks, copy_file_range, sendfile),
// keeping holes of sparse files and hard links between files of one copied tree. Permissions,
// ownership, extended attributes and times are kept where the target file system allows, as
// `cp -a` does: a file system that refuses them (FAT, many network shares) still gets the data.
// Also the rename, exchange and removal primitives the operations are built from.
//
// Paths are the file system's own bytes, so names that are not valid UTF-8 are reached exactly;
// the QString forms are for names that are.
// Failures are thrown as PlatformError.
class FileCopier
{
public:
    enum class Outcome { Copied, Cancelled };

    struct Options {
        Options() = default;
        Options(const std::atomic<bool> *cancelled, bool removePartialOnFailure)
            : cancelled(cancelled), removePartialOnFailure(removePartialOnFailure)
        {
        }
        // Tested before every entry of a folder and between chunks of a large file. A copy given
        // one also ends at Quit (ProgramQuit), as if it were set.
        const std::atomic<bool> *cancelled = nullptr;
        // On failure, remove everything this copy created (otherwise only the file being written).
        bool removePartialOnFailure = false;
        // Called with the source path of every entry once it is copied, folders after their contents.
        // A callback, not a signal: it runs on the copying thread, inside the copy.
        std::function<void(const QByteArray &source)> onCopied;
        // Called between chunks of a file with how many of its bytes are copied so far, so that
        // a large file shows movement before onCopied; on the copying thread too.
        std::function<void(qint64 bytes)> onFileData;
    };

    // An entry a move left at its source: `error` is 0 for an entry that appeared or changed
    // while the move ran (so it was never copied), otherwise the errno of its failed removal.
    struct Leftover {
        QByteArray path;
        int error = 0;
    };

    // Copies the item at `source` (a final symbolic link is copied as a link) to `target`,
    // which must not exist yet (error 516 when it does; nothing is touched then). A cancelled
    // copy removes what it created. The source is only ever read.
    static Outcome copy(const QByteArray &source, const QByteArray &target, const Options &options);
    static Outcome copy(const QString &source, const QString &target, const Options &options)
    {
        return copy(QFile::encodeName(source), QFile::encodeName(target), options);
    }
    static Outcome copy(const QString &source, const QString &target) { return copy(source, target, Options()); }

    // A move to another file system: the whole copy first (a failed or cancelled copy leaves the
    // source untouched and removes the partial target), then the source is removed entry by entry,
    // and only the entries that were copied as they are now. What stays is listed in `leftovers`.
    static Outcome moveAcross(const QByteArray &source, const QByteArray &target, const Options &options,
                              QList<Leftover> *leftovers);

    // Removes an item and, for a folder, everything below it. Links are removed, never followed.
    static void removeItem(const QByteArray &path);
    static void removeItem(const QString &path) { removeItem(QFile::encodeName(path)); }
    // Sum of the sizes of everything below `path` that is not a folder; 0 when it cannot be listed.
    static qint64 treeSize(const QByteArray &path);

    // rename that never replaces; returns 0 or errno (EEXIST when the target is taken, EXDEV across file systems).
    static int renameNoReplace(const QByteArray &from, const QByteArray &to);
    // Swaps two existing items atomically; returns 0 or errno (EINVAL where the file system cannot).
    static int exchange(const QByteArray &a, const QByteArray &b);

    // Whether anything, even a dangling link, occupies `path`.
    static bool exists(const QByteArray &path);
    static bool exists(const QString &path) { return exists(QFile::encodeName(path)); }
    // Whether the item `a` (itself, not a link's target) and the folder `b` live on the same
    // file system (st_dev); false when either cannot be read.
    static bool sameDevice(const QByteArray &a, const QByteArray &b);
    static bool sameDevice(const QString &a, const QString &b)
    {
        return sameDevice(QFile::encodeName(a), QFile::encodeName(b));
    }
};
