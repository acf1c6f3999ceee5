#pragma once

#include <QByteArray>
#include <QList>

#include <any>
#include <atomic>
#include <functional>

// Walk of a folder tree with openat/getdents64. Symbolic links are reported but never followed,
// so link loops cannot trap it; unreadable folders are passed over.
//
// A walk runs depth-first on the calling thread and hands whole sub-trees to at most
// MaxHelpers helper threads only while one of them is idle: folders below a folder are opened
// relative to it, and no lock is taken per folder. More threads than that mostly wait on the
// kernel's locks for one another and burn CPU for little gain in time.
class TreeWalker
{
public:
    static constexpr int MaxHelpers = 7;

    struct Entry {
        int dirfd;                      // the folder holding the entry, open for *at() calls
        const QByteArray &dirPath;      // that folder's path, ending in "/"
        const char *name;
        unsigned char type;             // DT_* type, resolved with fstatat when the file system does not say
        // Position in a depth-first pre-order walk: the folder's position followed by the
        // entry's index; comparing positions lexicographically gives the pre-order.
        const QList<qsizetype> &folderPosition;
        qsizetype index;
        // Free for the visitor, kept while the entries of this one folder are visited.
        std::any &folderState;
    };
    // Called from several threads at once, but for the entries of one folder in order on one thread.
    using Visitor = std::function<void(const Entry &)>;

    struct Options {
        // Hidden entries (dot names and names in a folder's ".hidden") are neither reported nor entered.
        bool skipHidden = false;
        // Folders of another file system than the root's (mount points) are reported but not
        // entered, and a root on a pseudo file system (see isPseudoFileSystem) is not walked at all.
        bool stayOnFileSystem = false;
    };

    // Walks everything below `root` (the root itself is not reported) and returns once every
    // folder is done. Returns false when the root cannot be opened as a folder. Stops early
    // once `cancelled` becomes true. Safe to call from any thread, a pool's included.
    static bool walk(const QByteArray &root, const Options &options, const Visitor &visit,
                     const std::atomic<bool> *cancelled = nullptr);

    // Whether the folder open as `fd` lies on a file system of the kernel's own making (proc,
    // sysfs, devtmpfs, cgroup and the like), whose files are no one's data.
    static bool isPseudoFileSystem(int fd);
};
