#pragma once

#include "git/GitCommand.h"
#include "git/GitCommandResult.h"
#include "git/GitCommandRunner.h"
#include "git/GitConflictOperations.h"
#include "git/GitError.h"
#include "git/GitOperationLog.h"
#include "git/GitOperationResults.h"
#include "git/GitRepository.h"
#include "git/GitResetOperations.h"
#include "git/GitSignature.h"

#include "git/GitStash.h"
#include "git/GitTag.h"
#include "git/RebaseCommitEntry.h"

#include <QFuture>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

// The one place through which the program changes a repository's refs, history or working
// tree. Stateless: make one where needed. Every operation follows the same frame:
//
//   GitOperationLog log("Cherry-pick", hash.left(7));           // 1. start entry
//   requireCleanWorkingTree(repo, "Cannot cherry-pick ...", ...); // 2. preconditions (no failure entry)
//   GitCommandResult run = runGit(repo, GitCommand("cherry-pick").revision(hash)); // 3. work
//   dropStatusCache(repo);                                       // 4. status cache drop
//   if (!run.succeeded()) { GitError e = failure("cherry-pick", run.errorOutput()); log.failed(e); throw e; }
//   log.completed();                                             // 6. end entry (or a suffix)
//   post(cherryPickCompletedNotification, repo, {...});          // 7. notification
//   return CherryPickResult::success(...);                       // 8. result
//
// Runs on the caller's thread and blocks it while git runs (never the GUI thread). The
// operations of each area live in their own files as further member functions.
class GitOperationsManager
{
public:
    static inline const QString branchCreatedNotification = QStringLiteral("GitOperationsManager.branchCreated");
    static inline const QString branchDeletedNotification = QStringLiteral("GitOperationsManager.branchDeleted");
    static inline const QString branchRenamedNotification = QStringLiteral("GitOperationsManager.branchRenamed");
    static inline const QString branchSwitchedNotification = QStringLiteral("GitOperationsManager.branchSwitched");
    static inline const QString cherryPickCompletedNotification = QStringLiteral("GitOperationsManager.cherryPickCompleted");
    static inline const QString revertCompletedNotification = QStringLiteral("GitOperationsManager.revertCompleted");
    static inline const QString repositoryClonedNotification = QStringLiteral("GitOperationsManager.repositoryCloned");
    static inline const QString commitCreatedNotification = QStringLiteral("GitOperationsManager.commitCreated");
    static inline const QString commitAmendedNotification = QStringLiteral("GitOperationsManager.commitAmended");
    static inline const QString conflictsResolvedNotification = QStringLiteral("GitOperationsManager.conflictsResolved");
    static inline const QString mergeCompletedNotification = QStringLiteral("GitOperationsManager.mergeCompleted");
    static inline const QString mergeConflictsNotification = QStringLiteral("GitOperationsManager.mergeConflicts");
    static inline const QString rebaseCompletedNotification = QStringLiteral("GitOperationsManager.rebaseCompleted");
    static inline const QString rebaseConflictsNotification = QStringLiteral("GitOperationsManager.rebaseConflicts");
    static inline const QString interactiveRebaseStartedNotification = QStringLiteral("GitOperationsManager.interactiveRebaseStarted");
    static inline const QString fetchCompletedNotification = QStringLiteral("GitOperationsManager.fetchCompleted");
    static inline const QString pullCompletedNotification = QStringLiteral("GitOperationsManager.pullCompleted");
    static inline const QString pushCompletedNotification = QStringLiteral("GitOperationsManager.pushCompleted");
    static inline const QString stashCreatedNotification = QStringLiteral("GitOperationsManager.stashCreated");
    static inline const QString stashAppliedNotification = QStringLiteral("GitOperationsManager.stashApplied");
    static inline const QString stashDroppedNotification = QStringLiteral("GitOperationsManager.stashDropped");
    static inline const QString tagCreatedNotification = QStringLiteral("GitOperationsManager.tagCreated");
    static inline const QString tagDeletedNotification = QStringLiteral("GitOperationsManager.tagDeleted");
    static inline const QString resetCompletedNotification = QStringLiteral("GitOperationsManager.resetCompleted");

    explicit GitOperationsManager(GitCommandRunner runner = GitCommandRunner());

    const GitCommandRunner &runner() const { return m_runner; }

    // Runs git in the repository's working directory. Throws LibGit2Error for a bare repository
    // and GitLaunchError when git cannot be started; a non-zero exit is a result, not a throw.
    GitCommandResult runGit(const GitRepository &repository, const GitCommand &command) const;
    // The same for a command that talks to the remote `remote`: a password the user kept for
    // the remote's address (its push address with `forPush`) is handed to git for this run
    // (GitAskPass), never on its command line.
    GitCommandResult runGitAtRemote(const GitRepository &repository, const QString &remote, bool forPush,
                                    GitCommand command) const;

    // Removes the repository's status cache entry, so that the next status read looks afresh.
    void dropStatusCache(const GitRepository &repository) const;
    // Throws GitError uncommittedChanges(message, suggestion) when anything is staged or modified
    // (untracked and conflicted files do not count). Reads the status afresh, never the cache.
    void requireCleanWorkingTree(const GitRepository &repository, const QString &message,
                                 const QString &suggestion) const;
    // Whether `entry` ("CHERRY_PICK_HEAD", "REVERT_HEAD", "rebase-merge", "rebase-apply") exists in
    // the repository's Git directory; false on any failure. The Git directory of a linked
    // worktree is its own, so an operation under way there is seen too.
    bool isOperationInProgress(const GitRepository &repository, const QString &entry) const;
    // operationFailed with the operation word and git's error text trimmed.
    static GitError failure(const QString &operationWord, const QString &errorText);
    // Posts `name` on the calling thread with this manager as object and "repository" added.
    void post(const QString &name, const GitRepositoryPtr &repository, QVariantMap userInfo = {}) const;

    // ---- Remotes, clone, rebase, stash and tags (each area is its own class; these delegate) ----
    // The futures run on the shared thread pool; a failure is the future's exception, so
    // `future.result()` / `waitForFinished()` throws the GitError.

    // Stash (GitStashOperations). An entry is addressed by its commit: the index a caller holds
    // may have moved, the commit has not. The index forms take the entry listed at that index now.
    GitStash createStash(const GitRepositoryPtr &repository, const std::optional<QString> &message,
                         bool includeUntracked, bool keepIndex = false) const;
    QList<GitStash> listStashes(const GitRepositoryPtr &repository) const;
    QString showStash(const GitStash &stash, const GitRepositoryPtr &repository) const;
    QString showStash(qint64 index, const GitRepositoryPtr &repository) const;
    StashApplyResult applyStash(const GitStash &stash, const GitRepositoryPtr &repository) const;
    StashApplyResult applyStash(qint64 index, const GitRepositoryPtr &repository) const;
    StashApplyResult popStash(const GitStash &stash, const GitRepositoryPtr &repository) const;
    StashApplyResult popStash(qint64 index, const GitRepositoryPtr &repository) const;
    void dropStash(const GitStash &stash, const GitRepositoryPtr &repository) const;
    void dropStash(qint64 index, const GitRepositoryPtr &repository) const;
    void clearStashes(const GitRepositoryPtr &repository) const;

    // Tags (GitTagOperations).
    GitTag createTag(const QString &name, const std::optional<QString> &commit, const std::optional<QString> &message,
                     const GitRepositoryPtr &repository) const;
    void deleteTag(const QString &name, const GitRepositoryPtr &repository) const;
    QList<GitTag> listTags(const GitRepositoryPtr &repository) const;
    bool tagExists(const QString &name, const GitRepositoryPtr &repository) const;
    std::optional<GitTag> findTag(const QString &name, const GitRepositoryPtr &repository) const;
    static void validateTagName(const QString &name);
    QFuture<void> pushTags(const QString &remote, const GitRepositoryPtr &repository, bool allTags,
                           const std::optional<QString> &tagName) const;
    QFuture<void> deleteRemoteTag(const QString &tagName, const QString &remote,
                                  const GitRepositoryPtr &repository) const;

    // Fetch, pull and push (GitRemoteOperations).
    QStringList remoteNames(const GitRepositoryPtr &repository) const;
    // `followTags` also pushes the annotated tags that point into the pushed history.
    QFuture<PushResult> push(const QString &remote, const std::optional<QString> &branch,
                             const GitRepositoryPtr &repository, bool setUpstream, bool force,
                             bool followTags = false) const;
    // `autostash` stashes local changes around the pull instead of refusing it.
    QFuture<PullResult> pull(const QString &remote, const std::optional<QString> &branch,
                             const GitRepositoryPtr &repository, bool rebase, bool prune = false,
                             bool autostash = false) const;
    // `tags`: true fetches every tag, false none, absent leaves git's own choice.
    QFuture<FetchResult> fetch(const QString &remote, const GitRepositoryPtr &repository, bool prune,
                               std::optional<bool> tags = std::nullopt) const;
    static qint64 countPulledCommits(const QString &output);
    static qint64 countUpdatedRefs(const QString &output);

    // Clone (GitCloneOperation). `progress` is called on the GUI thread with short texts
    // ("Receiving: 45%"), coalesced to the rate the GUI takes them. Cancelling the future ends
    // git and removes the folder it had begun; `destination` must not exist yet.
    QFuture<void> clone(const QString &url, const QString &destination, bool recurseSubmodules,
                        const std::function<void(const QString &text)> &progress = {}) const;
    static bool isValidRepositoryURL(const QString &url);
    static QString cloneProgressText(const QString &line);
    static std::optional<int> progressPercentage(const QString &line);

    // Rebase (GitRebaseOperations). `paused`: stopped at an "edit" entry, the rebase goes on
    // with continueRebase or ends with abortRebase.
    RebaseResult rebase(const QString &onto, const GitRepositoryPtr &repository) const;
    bool isRebaseInProgress(const GitRepositoryPtr &repository) const;
    void abortRebase(const GitRepositoryPtr &repository) const;
    RebaseResult continueRebase(const GitRepositoryPtr &repository) const;
    // The newest `limit` commits after `base`, oldest first.
    QList<GitCommit> commitsForRebase(const QString &base, const GitRepositoryPtr &repository, qint64 limit) const;
    qint64 commitCount(const QString &base, const GitRepositoryPtr &repository) const;

    // Interactive rebase (GitInteractiveRebase). The plan must list every commit after `base`
    // once (as commitsForRebase gives them with a limit above commitCount), or it is refused.
    RebaseResult interactiveRebase(const QList<RebaseCommitEntry> &entries, const QString &base,
                                   const GitRepositoryPtr &repository) const;
    static QString generateRebaseTodo(const QList<RebaseCommitEntry> &entries);

    // ---- End of remotes, clone, rebase, stash and tags ----

    // ---- Local history: branches, commits (each area is its own class; these delegate) ----

    // Branches (GitBranchOperations).
    GitBranch createBranch(const QString &name, const std::optional<QString> &startPoint, bool checkout,
                           const GitRepositoryPtr &repository) const;
    void deleteBranch(const QString &name, bool force, const GitRepositoryPtr &repository) const;
    void renameBranch(const QString &oldName, const QString &newName, const GitRepositoryPtr &repository) const;
    void checkoutBranch(const QString &name, const GitRepositoryPtr &repository) const;
    void switchBranchKeepingChanges(const QString &name, const GitRepositoryPtr &repository) const;
    void checkoutCommit(const QString &hash, const GitRepositoryPtr &repository) const;
    // After a checkout that stopped half way (GitError checkoutIncomplete): puts back exactly the
    // files it wrote from HEAD and says what was done.
    QString restoreCheckoutFiles(const QList<QByteArray> &writtenPaths, const GitRepositoryPtr &repository) const;
    QList<GitBranch> listLocalBranches(const GitRepositoryPtr &repository) const;
    QList<GitBranch> listRemoteBranches(const GitRepositoryPtr &repository) const;
    static void validateBranchName(const QString &name);
    bool refExists(const QString &ref, const GitRepositoryPtr &repository) const;
    bool isBranchMerged(const QString &name, const GitRepositoryPtr &repository) const;

    // Commits (GitCommitOperations).
    GitCommit commit(const GitRepositoryPtr &repository, const QString &message,
                     const std::optional<GitSignature> &author = std::nullopt, bool amend = false) const;
    std::optional<GitCommit> headCommit(const GitRepositoryPtr &repository) const;
    static void validateCommitMessage(const QString &message);

    // Conflicts (GitConflictOperations).
    using ConflictResolution = GitConflictOperations::Resolution;
    // Paths as the file system's bytes (see GitConflictOperations); conflictedFiles decoded for showing.
    QStringList conflictedFiles(const GitRepositoryPtr &repository) const;
    QList<QByteArray> conflictedNativeFiles(const GitRepositoryPtr &repository) const;
    std::optional<QByteArray> conflictVersionBytes(int stage, const QString &workingDirectory, const QByteArray &path) const;
    void resolveConflict(const QByteArray &path, ConflictResolution resolution, const GitRepositoryPtr &repository) const;
    void markResolved(const QByteArray &path, const GitRepositoryPtr &repository) const;

    // Merge (GitMergeOperations). continueMerge also concludes a stopped cherry-pick or revert.
    MergeResult merge(const QString &branch, const GitRepositoryPtr &repository, bool noFastForward = false) const;
    GitCommit continueMerge(const GitRepositoryPtr &repository, const std::optional<QString> &message = std::nullopt) const;
    void abortMerge(const GitRepositoryPtr &repository) const;

    // Cherry-pick and revert (GitCherryPickOperations).
    CherryPickResult cherryPick(const QString &hash, const GitRepositoryPtr &repository, bool noCommit = false) const;
    RevertResult revert(const QString &hash, const GitRepositoryPtr &repository, bool noCommit = false) const;
    bool isCherryPickInProgress(const GitRepositoryPtr &repository) const;
    bool isRevertInProgress(const GitRepositoryPtr &repository) const;
    void abortCherryPick(const GitRepositoryPtr &repository) const;
    void abortRevert(const GitRepositoryPtr &repository) const;

    // Reset (GitResetOperations); the reflog is read by GitHistoryManager::loadReflog.
    using ResetMode = GitResetOperations::Mode;
    ResetResult resetHead(const QString &target, ResetMode mode, const GitRepositoryPtr &repository) const;
    QString resolveRef(const QString &ref, const GitRepositoryPtr &repository) const;
    QString currentHead(const GitRepositoryPtr &repository) const;

    // ---- End of local history ----

private:
    GitCommandRunner m_runner;
};
