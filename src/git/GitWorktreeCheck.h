#pragma once

#include "git/GitFileStatus.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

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
// user's own driver may clean it back to the indexed content), as is an index with conflicts.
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

private:
    std::mutex m_mutex;
    git_repository *m_repository = nullptr;
    git_index *m_index = nullptr;
};
