#pragma once

#include "git/GitFileStatus.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

struct git_repository;
struct git_index;

// Checks the working tree below one folder against the index, in this process, through a
// libgit2 handle of its own whose index stays loaded between checks (libgit2 reads the index
// file again only when it changed). It answers the working side of a status only: which files
// differ from the index, which are missing, and what is untracked (a wholly untracked folder as
// one path ending in "/"). What the index holds against HEAD is not its concern.
//
// It runs no program whatever the repository's configuration says: libgit2 has no file-system
// monitor hook and no external filter drivers, and the index is never written. A file whose
// attributes name a filter driver and that looks changed is left to the git program (the
// user's own driver may clean it back to the indexed content), as is an index with conflicts
// and entries marked assumed unchanged, outside a sparse checkout or intended to be added.
// One check at a time per object; any thread.
class GitWorktreeCheck
{
public:
    struct Change {
        QByteArray path; // relative to the working directory, as the file system's bytes
        GitFileStatus working; // modified, deleted, typeChanged or untracked
    };
    enum class Outcome { answered, cancelled, needsGit };
    using CancelCheck = std::function<bool()>;

    // Opens the repository at `workingDirectory` (no search upwards). Throws LibGit2Error.
    explicit GitWorktreeCheck(const QString &workingDirectory);
    ~GitWorktreeCheck();
    GitWorktreeCheck(const GitWorktreeCheck &) = delete;
    GitWorktreeCheck &operator=(const GitWorktreeCheck &) = delete;

    // HEAD's commit and the branch it names (none when detached), as they are now; none for the
    // commit before the first commit or when HEAD cannot be read.
    struct Head {
        std::optional<QString> commitHash;
        std::optional<QString> branch;
    };
    Head head();
    // Reads the index file again when it changed since it was last read. Throws LibGit2Error.
    void loadIndex();

    // The changes below `relativeFolder` (bytes relative to the working directory, empty for
    // the whole tree), sorted as git lists them: tracked paths, then untracked ones, each by
    // their bytes. `isCancelled` is asked between files; true ends the check (cancelled).
    // Throws LibGit2Error when libgit2 fails.
    Outcome check(const QByteArray &relativeFolder, const CancelCheck &isCancelled, QList<Change> &changes);

    // The changes of the whole working tree, untracked files one by one (as git lists them with
    // all untracked files), sorted as `check` sorts them. The tree is cut into at most
    // `threads` groups of paths holding about as many index entries each (a folder holding
    // more than its share is cut into its own entries), and each group is checked on a thread
    // of its own through a libgit2 handle of its own against the one loaded index. Every group
    // is asked `isCancelled` between files, from its own thread.
    Outcome checkWhole(int threads, const CancelCheck &isCancelled, QList<Change> &changes);

    // The groups of paths (relative to the working directory, as bytes) that `checkWhole`
    // checks side by side: between them they hold every path of the tree once, and every path
    // on disk or in the index lies below exactly one of them.
    QList<QList<QByteArray>> wholeTreeGroups(int threads);

private:
    QList<QList<QByteArray>> groupsLocked(int threads);

    std::mutex m_mutex;
    QByteArray m_workingDirectory;
    git_repository *m_repository = nullptr;
    git_index *m_index = nullptr;
    // The handles the groups of a whole check use, opened when first needed.
    std::vector<git_repository *> m_helpers;
};
