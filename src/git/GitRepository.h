#pragma once

#include "git/GitBranch.h"
#include "git/GitCommit.h"
#include "git/GitFileStatusEntry.h"
#include "git/GitRemote.h"
#include "git/GitRepositoryStatus.h"
#include "git/GitTag.h"
#include "git/RepositoryInfo.h"
#include "git/RepositoryState.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <memory>
#include <mutex>
#include <optional>

struct git_repository;

// The program's handle on one open repository: an open libgit2 repository and the questions
// asked of it most often. Every answer is read afresh from libgit2 or the repository folder.
//
// Shared by all its holders (std::shared_ptr) and released with the last one. Each object holds
// one initialisation of libgit2. libgit2 must not use one repository handle from two threads at
// once: every call on the handle, ours and other components', goes through handle(), which holds
// the object's lock for as long as the Handle lives. Never keep a Handle while the git program
// runs. Failing queries throw LibGit2Error (code, class, message).
class GitRepository
{
public:
    // The libgit2 handle with the object's lock held.
    class Handle
    {
    public:
        git_repository *get() const { return m_repository; }
        operator git_repository *() const { return m_repository; }

    private:
        friend class GitRepository;
        Handle(std::recursive_mutex &mutex, git_repository *repository) : m_lock(mutex), m_repository(repository) {}
        std::unique_lock<std::recursive_mutex> m_lock;
        git_repository *m_repository;
    };

    static constexpr double cacheValidityDuration = 300;

    // Opens the repository whose root is exactly `path` (no search upwards): a working folder,
    // a bare repository folder or a folder whose ".git" file links elsewhere. Throws LibGit2Error.
    static std::shared_ptr<GitRepository> open(const QString &path);
    // Creates a repository at `path` (missing folders included) and opens it. Throws LibGit2Error.
    static std::shared_ptr<GitRepository> init(const QString &path, bool bare);
    ~GitRepository();
    GitRepository(const GitRepository &) = delete;
    GitRepository &operator=(const GitRepository &) = delete;

    // Discovery: the program's own test of what a repository root is, only by existence of entries.
    static bool isGitDirectory(const QString &folder);
    // The nearest root at or above `start` (an absolute path; a file is passed over), never "/";
    // a folder whose name holds U+FFFD (the text of bytes that are not UTF-8) is not one.
    static std::optional<QString> findRepositoryRoot(const QString &start);
    static std::optional<RepositoryInfo> discover(const QString &path);

    QUuid id() const { return m_id; }
    Handle handle() const { return Handle(m_mutex, m_repository); }

    // The working folder without a trailing "/", spelled as the folder was opened; throws
    // LibGit2Error "Failed to get working directory" for a bare repository.
    QString workingDirectory() const;
    // libgit2's repository path: the ".git" folder (or a bare repository's folder), ending in "/".
    // It names the repository: the status cache and notifications key on it.
    QString gitDirectory() const;
    bool isBare() const;
    // What an alert says about a failure described as `description`: the description, and when
    // it is the missing working folder of a bare repository, what that is and what can be done.
    static QString explainedFailure(const QString &description);
    static inline const QString noWorkingDirectory = QStringLiteral("Failed to get working directory");

    QList<GitBranch> localBranches() const;
    QList<GitBranch> remoteBranches() const;
    // Absent on a detached or unborn HEAD; throws when HEAD exists but cannot be read.
    std::optional<QString> currentBranch() const;
    QList<GitRemote> remotes() const;
    // Absent before the first commit; throws when HEAD's commit cannot be read.
    std::optional<GitCommit> headCommit() const;
    // Throws when the status list cannot be built (a bare repository, a corrupt index).
    GitRepositoryStatus status() const;
    QList<GitFileStatusEntry> statusEntries() const;
    RepositoryState repositoryState() const;
    // Up to `limit` commits reachable from HEAD, newest first (by commit time), with their
    // parents; empty on an unborn HEAD or any failure. For short lists such as the status bar's
    // recent commits; the history service reads longer logs with the git program.
    QList<GitCommit> recentCommits(int limit) const;
    // Empties the cache slots. No query reads them: answers are always fresh.
    void invalidateCache();

    // Two objects opened on the same repository are equal.
    friend bool operator==(const GitRepository &a, const GitRepository &b)
    {
        return a.gitDirectory() == b.gitDirectory();
    }

private:
    GitRepository(git_repository *repository, const QString &openedPath);
    QList<GitBranch> listBranches(bool remote) const;

    mutable std::recursive_mutex m_mutex;
    git_repository *m_repository;
    QUuid m_id;
    QString m_workingDirectory; // empty for a bare repository
    QString m_gitDirectory;
    std::optional<QString> m_currentBranch;
    std::optional<QList<GitBranch>> m_branches;
    std::optional<QList<GitRemote>> m_remotes;
    std::optional<QList<GitTag>> m_tags;
    std::optional<QDateTime> m_cacheTimestamp;
};

using GitRepositoryPtr = std::shared_ptr<GitRepository>;
Q_DECLARE_METATYPE(GitRepositoryPtr)
