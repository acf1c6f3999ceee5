#pragma once

#include <QByteArray>
#include <QList>

#include <any>
#include <atomic>
#include <functional>

// Walk of a folder tree with openat/getdents64, one task per folder on the global thread
// pool. Symbolic links are reported but never followed, so link loops cannot trap it;
// unreadable folders are passed over.
class TreeWalker
{
public:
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
    };

    // Walks everything below `root` (the root itself is not reported) and returns once every
    // folder is done. Returns false when the root cannot be opened as a folder. Stops early
    // once `cancelled` becomes true. Waits for pool tasks, so never call it from one.
    static bool walk(const QByteArray &root, const Options &options, const Visitor &visit,
                     const std::atomic<bool> *cancelled = nullptr);
};
