#pragma once

#include "git/GitCommandRunner.h"
#include "git/GitDiffHunk.h"
#include "git/GitError.h"
#include "git/GitFileDiff.h"
#include "git/GitFileStatusEntry.h"
#include "git/GitRepository.h"
#include "git/GitRepositoryStatus.h"
#include "git/GitStatusReader.h"
#include "git/GitWorktreeCheck.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <exception>
#include <functional>
#include <limits>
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

    explicit GitStatusManager(Clock clock = {}, GitCommandRunner runner = GitCommandRunner());
    static GitStatusManager &shared();

    // The summary, from the cache while younger than 30 s. Otherwise a whole read of the
    // repository that is under way already and began after the cache was last dropped is
    // waited for, not started again: the windows' figures that follow a change share one read.
    GitRepositoryStatus getStatus(const GitRepository &repository);
    // The summary of a read begun by this call (and cached), never of one that was under way
    // already. For checks that must not act on stale state, such as the command layer's
    // uncommitted-changes precondition.
    GitRepositoryStatus freshStatus(const GitRepository &repository);
    // Every entry, untracked files one by one (a read also refreshes the cached summary). While
    // the cached whole read still describes the index and HEAD (as for folderStatus), the
    // working tree is checked against the index in this process, on several threads at once,
    // and what the index holds against HEAD is taken from that read; otherwise git reads it.
    QList<GitFileStatusEntry> statusEntries(const GitRepository &repository);
    // The entries below one folder of the working tree (its path relative to the working
    // directory, empty for the root), a wholly untracked folder as one entry "name/": what a
    // pane showing that folder needs, at the cost of that folder alone. The answer also brings
    // the cached summary's entries for that folder up to date, so the figures shown beside the
    // folder follow it without a read of their own. None when `isCancelled` ended the read.
    // Throws GitError operationFailed("status", ...) as GitStatusReader::read.
    //
    // While the cached whole read still describes the index and HEAD as they are (the index
    // file and HEAD unchanged since), the folder's files are checked against the index in this
    // process (GitWorktreeCheck) and what the index holds against HEAD is taken from that read:
    // no git run, and the cost of the folder's own files only. Otherwise, and whenever the check
    // leaves a file to git, the git program reads the folder.
    std::optional<GitStatusReader::Result> folderStatus(const GitRepository &repository, const QString &relativeFolder,
                                                        const GitCommandRunner::CancelCheck &isCancelled = {});
    // Makes (or brings up to date) the in-process check of the repository's working tree now;
    // the first read that could stand on it has it made in the background anyway (a whole
    // read alone does not: the check holds the whole index in memory). Throws LibGit2Error.
    void prepareWorktreeCheck(const GitRepository &repository);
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
    // `filePath` is absolute, as the file system's bytes.
    std::optional<GitFileStatusEntry> fileStatus(const QByteArray &filePath, const GitRepository &repository);
    // The same for a path given as text (exact only for a name that is valid UTF-8).
    std::optional<GitFileStatusEntry> fileStatus(const QString &filePath, const GitRepository &repository);

    // Asked while git runs; true ends it.
    using CancelCheck = std::function<bool()>;

    // Paths are absolute, as the file system's bytes (a name that is not UTF-8 reaches exactly
    // its file); a path outside the working tree is refused before the index is touched. Each
    // goes to git literally (no glob, no "#" comment, trailing blanks kept), NUL-separated on
    // its standard input. Staging is git's own "add --all", so the repository's clean filters and
    // attributes apply as they do on the command line; a name that is neither on disk nor in the
    // index, and an ignored file the index lacks, are passed over. Afterwards the index is read
    // back: an index entry that changed outside the asked paths, an asked file missing from the
    // index or still differing from it fails the stage with what went wrong. A folder that is a
    // Git repository of its own, new to the index, is not recorded as a bare commit entry: the
    // index goes back as it was and GitError nestedRepository names the folder.
    void stagePaths(const QList<QByteArray> &filePaths, const GitRepositoryPtr &repository);
    // Resets the paths' index entries to HEAD (git's "reset -q -- paths"); without a HEAD commit
    // the paths leave the index. Checked afterwards: an asked path still staged fails.
    void unstagePaths(const QList<QByteArray> &filePaths, const GitRepositoryPtr &repository);
    // Restores the working files from the index (git's "checkout -- paths", smudge filters
    // applied); staged changes stay. A path the index lacks fails it before anything is touched.
    // Logged as "Discard changes",
    // posts "statusChanged" with the action "discard".
    void discardPaths(const QList<QByteArray> &filePaths, const GitRepositoryPtr &repository);
    // Of `relativePaths` (relative to the working directory, as bytes), those the ignore rules
    // (.gitignore files, the exclude file, core.excludesFile) do not ignore, as git's own
    // check-ignore judges them without looking at the index. Throws operationFailed("check
    // ignore", git's message).
    QList<QByteArray> notIgnored(const QList<QByteArray> &relativePaths, const GitRepository &repository) const;
    // The same for paths given as text (valid UTF-8 names only).
    void stageFiles(const QStringList &filePaths, const GitRepositoryPtr &repository);
    void unstageFiles(const QStringList &filePaths, const GitRepositoryPtr &repository);
    // One run of "git add -A" / "git reset -q" over the whole tree; a cancelled run ends git,
    // which leaves the index as it was, and throws operationCancelled. Stage all refuses a nested
    // repository as stagePaths does.
    void stageAll(const GitRepositoryPtr &repository, const CancelCheck &isCancelled);
    void unstageAll(const GitRepositoryPtr &repository, const CancelCheck &isCancelled);
    void stageAll(const GitRepositoryPtr &repository) { stageAll(repository, {}); }
    void unstageAll(const GitRepositoryPtr &repository) { unstageAll(repository, {}); }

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
    // The absolute path of an entry's file as the file system's bytes (for stagePaths and the like).
    static QByteArray nativeFilePath(const GitRepository &repository, const GitFileStatusEntry &entry);
    static std::optional<QByteArray> relativeNativePath(const QByteArray &workingDirectory, const QByteArray &filePath);
    // The value of "repositoryPath" for a repository: its Git directory without the trailing "/".
    static QString repositoryPath(const GitRepository &repository);

private:
    // What identifies one state of the index file: a rewrite changes at least one of these.
    struct IndexStamp {
        quint64 device = 0, inode = 0;
        qint64 size = 0, modifiedSeconds = 0, modifiedNanoseconds = 0, changedSeconds = 0, changedNanoseconds = 0;
        friend bool operator==(const IndexStamp &, const IndexStamp &) = default;
    };
    static std::optional<IndexStamp> indexStamp(const GitRepository &repository);
    struct CachedStatus {
        GitRepositoryStatus status;
        // When the read began: what changed after it may be missing from it.
        double timestamp = 0;
        // The whole read the summary was made from, brought up to date folder by folder.
        std::shared_ptr<const GitStatusReader::Result> read;
        // The index file as it was before that whole read began.
        std::optional<IndexStamp> index;
    };
    enum class InProcess { answered, cancelled, needsGit };
    // Threads a whole check in this process uses at most: more mostly wait on the kernel's
    // locks of the folders for one another.
    static constexpr int wholeCheckThreads = 8;
    // What a read in this process stands on: the cached whole read, the index file as it was
    // before that read, and the check of the working tree; none when the cache cannot vouch
    // for the index or HEAD as they are now, or the check is not ready.
    struct InProcessBasis {
        std::shared_ptr<const GitStatusReader::Result> whole;
        IndexStamp index;
        std::shared_ptr<GitWorktreeCheck> check;
    };
    std::optional<InProcessBasis> inProcessBasis(const GitRepository &repository);
    // The status below `prefix` ("" or ending in "/"): the index against HEAD from `whole`, the
    // working tree against the index from `changes` (tracked paths first, then untracked ones).
    static GitStatusReader::Result composedRead(const GitStatusReader::Result &whole,
                                                const QList<GitWorktreeCheck::Change> &changes,
                                                const QByteArray &base, const QString &prefix);
    // The whole tree's status in this process (see statusEntries), or none when git must read it.
    std::optional<GitStatusReader::Result> wholeInProcess(const GitRepository &repository);
    // The folder's status from the cached whole read and a check of its files against the
    // index (see folderStatus); needsGit when the cache cannot vouch for the index or HEAD.
    InProcess folderStatusInProcess(const GitRepository &repository, const QString &relativeFolder,
                                    const GitCommandRunner::CancelCheck &isCancelled,
                                    std::optional<GitStatusReader::Result> &answer);
    // The in-process checks by Git directory, most recently used last: a few at most, each
    // holding its repository's index in memory. Shared with the background work that prepares them.
    struct WorktreeChecks {
        std::mutex lock;
        QList<std::pair<QString, std::shared_ptr<GitWorktreeCheck>>> list;
        QSet<QString> preparing;
        std::shared_ptr<GitWorktreeCheck> find(const QString &gitDirectory);
        static void prepare(const std::shared_ptr<WorktreeChecks> &checks, const QString &gitDirectory,
                            const QString &workingDirectory);
    };
    // Prepares the check of the repository off this thread (its index loads), unless it is
    // prepared or being prepared already.
    void prepareWorktreeCheckLater(const GitRepository &repository);
    // One whole read under way, which other callers may wait for.
    struct WholeRead {
        double started = 0;
        std::mutex lock;
        std::condition_variable finished;
        bool done = false;
        std::optional<GitStatusReader::Result> result;
        std::exception_ptr error;
        // The read's answer, once it is there; rethrows what the read threw.
        GitStatusReader::Result wait();
        void finish(std::optional<GitStatusReader::Result> answer, std::exception_ptr thrown);
    };
    // The whole tree, untracked files one by one; stores the summary. With `mayShare`, waits
    // for a read under way that began after the cache was last dropped instead. Throws GitError.
    GitStatusReader::Result readWhole(const GitRepository &repository, bool mayShare = false);
    GitStatusReader::Result readWholeNow(const GitRepository &repository, double started);
    // The summary of a whole read, logged as the status. Throws GitError.
    GitRepositoryStatus readStatus(const GitRepository &repository, bool mayShare = false);
    // Keeps a whole read begun at `started`, unless the cache was dropped or given a read begun
    // later while it ran.
    void store(const GitRepository &repository, GitStatusReader::Result read, std::optional<IndexStamp> index,
               double started);

    double now() const;
    QList<QByteArray> relativeNativePaths(const QList<QByteArray> &filePaths, const GitRepository &repository,
                                          const std::function<GitError(const QString &, const QString &)> &refuse) const;
    void addToIndex(const QList<QByteArray> &relativePaths, const GitRepository &repository);
    void resetInIndex(const QList<QByteArray> &relativePaths, const GitRepository &repository);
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
    GitCommandRunner m_runner;
    // Guards m_statusCache and m_wholeReads only; never held while libgit2 works, the logger is called or a
    // notification is posted.
    std::mutex m_statusLock;
    QHash<QString, CachedStatus> m_statusCache;
    // The whole reads under way, by Git directory (the newest one of each).
    QHash<QString, std::shared_ptr<WholeRead>> m_wholeReads;
    // When each repository's cache (or every one) was last dropped: a read begun before is not kept.
    QHash<QString, double> m_droppedAt;
    double m_allDroppedAt = -std::numeric_limits<double>::infinity();
    std::shared_ptr<WorktreeChecks> m_checks = std::make_shared<WorktreeChecks>();
    double m_readTimeLimit = GitStatusReader::defaultTimeLimit;
};
