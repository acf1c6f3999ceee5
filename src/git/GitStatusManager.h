#pragma once

#include "git/GitDiffHunk.h"
#include "git/GitFileDiff.h"
#include "git/GitFileStatusEntry.h"
#include "git/GitRepository.h"
#include "git/GitRepositoryStatus.h"
#include "git/GitStatusReader.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

// The one service through which the program reads a repository's status and stages or unstages
// whole files. The summary status is cached per repository (keyed by its Git directory, so two
// objects on one repository share an entry) for 30 s; every staging operation and every
// history- or tree-changing operation of the command layer drops the entry. Per-file questions
// never use the cache. Runs on the caller's thread; throws GitError.
//
// Staging posts "GitStatusManager.statusChanged" (object: the manager) with "repository" (the
// GitRepositoryPtr), "repositoryPath" (its Git directory without the trailing "/") and "action".
// Observers recognise their repository by comparing Git directories.
class GitStatusManager
{
public:
    static inline const QString statusChangedNotification = QStringLiteral("GitStatusManager.statusChanged");
    static constexpr double cacheValidityDuration = 30.0;
    // Seconds on a monotonic clock; tests inject their own.
    using Clock = std::function<double()>;

    explicit GitStatusManager(Clock clock = {});
    static GitStatusManager &shared();

    // The summary, from the cache while younger than 30 s.
    GitRepositoryStatus getStatus(const GitRepository &repository);
    // The summary computed now (and cached). For checks that must not act on stale state,
    // such as the command layer's uncommitted-changes precondition.
    GitRepositoryStatus freshStatus(const GitRepository &repository);
    // Every entry, untracked files one by one (a read also refreshes the cached summary).
    QList<GitFileStatusEntry> statusEntries(const GitRepository &repository);
    // The entries below one folder of the working tree (its path relative to the working
    // directory, empty for the root), a wholly untracked folder as one entry "name/": what a
    // pane showing that folder needs, at the cost of that folder alone. The answer also brings
    // the cached summary's entries for that folder up to date, so the figures shown beside the
    // folder follow it without a read of their own. None when `isCancelled` ended the read.
    // Throws GitError operationFailed("status", ...) as GitStatusReader::read.
    std::optional<GitStatusReader::Result> folderStatus(const GitRepository &repository, const QString &relativeFolder,
                                                        const GitCommandRunner::CancelCheck &isCancelled = {});
    // The cached summary whatever its age, or none; never reads.
    std::optional<GitRepositoryStatus> cachedStatus(const GitRepository &repository);
    // Time a status read may take before git is ended and the read fails.
    void setReadTimeLimit(double seconds) { m_readTimeLimit = seconds; }
    // The summary of a read: the branch, HEAD and upstream distance as git reported them, and
    // each file counted once per kind: staged (a change in the index), modified (a change in
    // the working tree), untracked, in conflict.
    static GitRepositoryStatus summarize(const GitStatusReader::Result &read, RepositoryState state);
    // The entry whose path is the file's path relative to the working tree; none for a file
    // without changes or outside the working tree.
    std::optional<GitFileStatusEntry> fileStatus(const QString &filePath, const GitRepository &repository);

    // Paths are absolute; each is staged literally (no glob). A path outside the working tree
    // is refused before the index is touched.
    void stageFiles(const QStringList &filePaths, const GitRepositoryPtr &repository);
    // Resets the paths' index entries to HEAD; without a HEAD commit the paths leave the index.
    void unstageFiles(const QStringList &filePaths, const GitRepositoryPtr &repository);
    void stageAll(const GitRepositoryPtr &repository);
    void unstageAll(const GitRepositoryPtr &repository);

    // Hunks go through the git program's "apply" as a patch of their own bytes: staging and
    // unstaging change the index (forwards, in reverse), discarding changes the working tree
    // (in reverse). Stage and discard take hunks of the working-tree diff, unstage hunks of the
    // staged diff; `file` is the file diff they came from (its paths and modes head the patch).
    // Either every hunk applies or nothing changes; a hunk that no longer matches throws
    // operationFailed("apply patch" or "apply patch (reverse)", git's message). Success drops
    // the status cache entry and posts "statusChanged" with "filePath" (`file.path`).
    void stageHunks(const QList<GitDiffHunk> &hunks, const GitFileDiff &file, const GitRepositoryPtr &repository);
    void unstageHunks(const QList<GitDiffHunk> &hunks, const GitFileDiff &file, const GitRepositoryPtr &repository);
    void stageHunk(const GitDiffHunk &hunk, const GitFileDiff &file, const GitRepositoryPtr &repository);
    void unstageHunk(const GitDiffHunk &hunk, const GitFileDiff &file, const GitRepositoryPtr &repository);
    void discardHunk(const GitDiffHunk &hunk, const GitFileDiff &file, const GitRepositoryPtr &repository);
    // Applies `patch` with "git apply" [--cached] [--reverse] from a private temporary file.
    void applyPatch(const QByteArray &patch, bool cached, bool reverse, const GitRepository &repository);

    QList<GitFileStatusEntry> stagedFiles(const GitRepository &repository);
    QList<GitFileStatusEntry> modifiedFiles(const GitRepository &repository);
    QList<GitFileStatusEntry> untrackedFiles(const GitRepository &repository);
    QList<GitFileStatusEntry> conflictedFiles(const GitRepository &repository);

    void invalidateCache(const GitRepository &repository);
    void invalidateAllCaches();
    bool hasCachedStatus(const GitRepository &repository);

    // `filePath` relative to `workingDirectory` (no trailing "/"), or none when it lies outside.
    static std::optional<QString> relativePath(const QString &workingDirectory, const QString &filePath);
    // The value of "repositoryPath" for a repository: its Git directory without the trailing "/".
    static QString repositoryPath(const GitRepository &repository);

private:
    struct CachedStatus {
        GitRepositoryStatus status;
        double timestamp = 0;
        // The whole read the summary was made from, brought up to date folder by folder.
        std::shared_ptr<const GitStatusReader::Result> read;
    };
    // The whole tree, untracked files one by one; stores the summary. Throws GitError.
    GitStatusReader::Result readWhole(const GitRepository &repository);
    void store(const GitRepository &repository, GitStatusReader::Result read);

    double now() const;
    QStringList relativePaths(const QStringList &filePaths, const GitRepository &repository, bool staging) const;
    void addToIndex(const QStringList &relativePaths, const GitRepository &repository);
    void resetInIndex(const QStringList &relativePaths, const GitRepository &repository);
    void postChanged(const GitRepositoryPtr &repository, const QString &action,
                     const std::optional<QString> &filePath = std::nullopt);
    struct HunkOperation {
        QString logName;
        QString details;
        bool cached;
        bool reverse;
        QString action;
        QString failureWord;
        QString emptyReason;
    };
    void applyHunkPatch(const QByteArray &patch, const HunkOperation &operation, const GitFileDiff &file,
                        const GitRepositoryPtr &repository);

    Clock m_clock;
    // Guards m_statusCache only; never held while libgit2 works, the logger is called or a
    // notification is posted.
    std::mutex m_statusLock;
    QHash<QString, CachedStatus> m_statusCache;
    double m_readTimeLimit = GitStatusReader::defaultTimeLimit;
};
