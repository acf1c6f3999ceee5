// The facade of the remote and history-rewriting areas: each call goes to the class of its area.
#include "git/GitOperationsManager.h"

#include "git/GitAsync.h"
#include "git/GitCloneOperation.h"
#include "git/GitInteractiveRebase.h"
#include "git/GitRebaseOperations.h"
#include "git/GitRemoteOperations.h"
#include "git/GitStashOperations.h"
#include "git/GitTagOperations.h"

// Forwards stash, tag, remote, clone and rebase calls to the class of each area. Stash, rebase and
// local tag work runs on the caller's thread, while clone, fetch, pull, push and the two remote
// tag operations are handed to runGitInBackground and return a future at once. Those background
// tasks capture a copy of the manager and of their arguments, because the caller's objects may be
// gone before the task runs. Stash calls by index first look up the entry, then take the same path
// as calls by entry.
GitStash GitOperationsManager::createStash(const GitRepositoryPtr &repository, const std::optional<QString> &message,
                                           bool includeUntracked, bool keepIndex) const
{
    return GitStashOperations(*this).create(repository, message, includeUntracked, keepIndex);
}

QList<GitStash> GitOperationsManager::listStashes(const GitRepositoryPtr &repository) const
{
    return GitStashOperations(*this).list(*repository);
}

QString GitOperationsManager::showStash(const GitStash &stash, const GitRepositoryPtr &repository) const
{
    return GitStashOperations(*this).show(stash, *repository);
}

// The index is turned into an entry first and then shown like any other stash. A failed lookup
// that throws leaves before show is reached.
QString GitOperationsManager::showStash(qint64 index, const GitRepositoryPtr &repository) const
{
    const GitStashOperations stashes(*this);
    return stashes.show(stashes.atIndex(index, *repository), *repository);
}

StashApplyResult GitOperationsManager::applyStash(const GitStash &stash, const GitRepositoryPtr &repository) const
{
    return GitStashOperations(*this).apply(stash, repository);
}

// The lookup finishes before apply starts, and from there on the entry counts, not its position.
// If another stash is created in between, the entry at index 1 moves to 2, yet it is still the one
// applied.
StashApplyResult GitOperationsManager::applyStash(qint64 index, const GitRepositoryPtr &repository) const
{
    const GitStashOperations stashes(*this);
    return stashes.apply(stashes.atIndex(index, *repository), repository);
}

StashApplyResult GitOperationsManager::popStash(const GitStash &stash, const GitRepositoryPtr &repository) const
{
    return GitStashOperations(*this).pop(stash, repository);
}

// Popping removes an entry and so shifts the ones behind it: after popping index 0, the former
// index 1 is the new 0. A caller working through several indexes must list again or hold on to
// GitStash values.
StashApplyResult GitOperationsManager::popStash(qint64 index, const GitRepositoryPtr &repository) const
{
    const GitStashOperations stashes(*this);
    return stashes.pop(stashes.atIndex(index, *repository), repository);
}

void GitOperationsManager::dropStash(const GitStash &stash, const GitRepositoryPtr &repository) const
{
    GitStashOperations(*this).drop(stash, repository);
}

// Dropping by index shifts later entries as popping does. To drop indexes 1 and 3 of one listing,
// take 3 first, or the second call hits the entry that was at 4.
void GitOperationsManager::dropStash(qint64 index, const GitRepositoryPtr &repository) const
{
    const GitStashOperations stashes(*this);
    stashes.drop(stashes.atIndex(index, *repository), repository);
}

void GitOperationsManager::clearStashes(const GitRepositoryPtr &repository) const
{
    GitStashOperations(*this).clear(*repository);
}

// An absent commit or message is passed on as absent, so the defaults are settled in the tag class
// and not here.
GitTag GitOperationsManager::createTag(const QString &name, const std::optional<QString> &commit,
                                       const std::optional<QString> &message, const GitRepositoryPtr &repository) const
{
    return GitTagOperations(*this).create(name, commit, message, repository);
}

void GitOperationsManager::deleteTag(const QString &name, const GitRepositoryPtr &repository) const
{
    GitTagOperations(*this).remove(name, repository);
}

QList<GitTag> GitOperationsManager::listTags(const GitRepositoryPtr &repository) const
{
    return GitTagOperations(*this).list(*repository);
}

bool GitOperationsManager::tagExists(const QString &name, const GitRepositoryPtr &repository) const
{
    return GitTagOperations(*this).exists(name, *repository);
}

std::optional<GitTag> GitOperationsManager::findTag(const QString &name, const GitRepositoryPtr &repository) const
{
    return GitTagOperations(*this).find(name, *repository);
}

void GitOperationsManager::validateTagName(const QString &name)
{
    GitTagOperations::validateName(name);
}

QFuture<void> GitOperationsManager::pushTags(const QString &remote, const GitRepositoryPtr &repository, bool allTags,
                                             const std::optional<QString> &tagName) const
{
    // The manager is copied into the task as self, since a caller may use a temporary manager that
    // is destroyed as soon as the future is returned; capturing this would leave the task with a
    // dangling pointer. The repository pointer is copied too and dereferenced only inside the
    // task.
    return runGitInBackground<void>([self = *this, remote, repository, allTags, tagName](const QPromise<void> &) {
        GitTagOperations(self).push(remote, *repository, allTags, tagName);
    });
}

QFuture<void> GitOperationsManager::deleteRemoteTag(const QString &tagName, const QString &remote,
                                                    const GitRepositoryPtr &repository) const
{
    // The promise parameter is required by the helper but left unnamed, so this task does not
    // check for cancellation itself.
    return runGitInBackground<void>([self = *this, tagName, remote, repository](const QPromise<void> &) {
        GitTagOperations(self).removeOnRemote(tagName, remote, *repository);
    });
}

QStringList GitOperationsManager::remoteNames(const GitRepositoryPtr &repository) const
{
    return GitRemoteOperations(*this).remoteNames(*repository);
}

QFuture<PushResult> GitOperationsManager::push(const QString &remote, const std::optional<QString> &branch,
                                               const GitRepositoryPtr &repository, bool setUpstream, bool force,
                                               bool followTags) const
{
    // The value returned by the lambda becomes the future's result. The last three arguments are
    // all bools, so swapping two of them still compiles; keep setUpstream, force, followTags in
    // this order.
    return runGitInBackground<PushResult>(
        [self = *this, remote, branch, repository, setUpstream, force, followTags](const QPromise<PushResult> &) {
            return GitRemoteOperations(self).push(remote, branch, repository, setUpstream, force, followTags);
        });
}

QFuture<PullResult> GitOperationsManager::pull(const QString &remote, const std::optional<QString> &branch,
                                               const GitRepositoryPtr &repository, bool rebase, bool prune,
                                               bool autostash) const
{
    // As with push, the compiler cannot catch a mix-up of the three trailing bools: rebase, prune,
    // autostash.
    return runGitInBackground<PullResult>(
        [self = *this, remote, branch, repository, rebase, prune, autostash](const QPromise<PullResult> &) {
            return GitRemoteOperations(self).pull(remote, branch, repository, rebase, prune, autostash);
        });
}

QFuture<FetchResult> GitOperationsManager::fetch(const QString &remote, const GitRepositoryPtr &repository,
                                                 bool prune, std::optional<bool> tags) const
{
    // The tag choice stays an optional all the way through. Reducing it to a plain bool would turn
    // "absent" into "false" and fetch no tags where git should decide.
    return runGitInBackground<FetchResult>([self = *this, remote, repository, prune, tags](const QPromise<FetchResult> &) {
        return GitRemoteOperations(self).fetch(remote, repository, prune, tags);
    });
}

// Works on output text alone, so it needs neither a manager nor a running git; countUpdatedRefs is
// the same.
qint64 GitOperationsManager::countPulledCommits(const QString &output)
{
    return GitRemoteOperations::countPulledCommits(output);
}

qint64 GitOperationsManager::countUpdatedRefs(const QString &output)
{
    return GitRemoteOperations::countUpdatedRefs(output);
}

QFuture<void> GitOperationsManager::clone(const QString &url, const QString &destination, bool recurseSubmodules,
                                          const std::function<void(const QString &text)> &progress) const
{
    // The progress callback is copied into the task because the caller's reference may not outlive
    // this call. It is empty by default and is handed on without a test.
    return runGitInBackground<void>(
        [self = *this, url, destination, recurseSubmodules, progress](const QPromise<void> &promise) {
            // Unlike the other background tasks, this one uses its promise: the inner lambda lets
            // the clone ask whether the future was cancelled. It holds the promise by reference,
            // which is valid only while run is executing, so it must not be kept for later.
            GitCloneOperation(self).run(url, destination, recurseSubmodules, progress,
                                        [&promise] { return promise.isCanceled(); });
        });
}

bool GitOperationsManager::isValidRepositoryURL(const QString &url)
{
    return GitCloneOperation::isValidRepositoryURL(url);
}

QString GitOperationsManager::cloneProgressText(const QString &line)
{
    return GitCloneOperation::progressText(line);
}

std::optional<int> GitOperationsManager::progressPercentage(const QString &line)
{
    return GitCloneOperation::progressPercentage(line);
}

RebaseResult GitOperationsManager::rebase(const QString &onto, const GitRepositoryPtr &repository) const
{
    return GitRebaseOperations(*this).rebase(onto, repository);
}

bool GitOperationsManager::isRebaseInProgress(const GitRepositoryPtr &repository) const
{
    return GitRebaseOperations(*this).isInProgress(*repository);
}

void GitOperationsManager::abortRebase(const GitRepositoryPtr &repository) const
{
    GitRebaseOperations(*this).abort(*repository);
}

// Works on a fresh object, so everything needed to go on comes from the repository and not from
// the earlier rebase call.
RebaseResult GitOperationsManager::continueRebase(const GitRepositoryPtr &repository) const
{
    return GitRebaseOperations(*this).continueRebase(*repository);
}

// For an interactive plan the limit must exceed commitCount for the same base. With 12 commits
// after the base, a limit of 10 yields only the newest 10, and a plan made from them lacks two
// commits.
QList<GitCommit> GitOperationsManager::commitsForRebase(const QString &base, const GitRepositoryPtr &repository,
                                                        qint64 limit) const
{
    return GitRebaseOperations(*this).commitsAfter(base, *repository, limit);
}

qint64 GitOperationsManager::commitCount(const QString &base, const GitRepositoryPtr &repository) const
{
    return GitRebaseOperations(*this).commitCount(base, *repository);
}


// Pass the same base that was given to commitsForRebase, as the entries are checked against the
// commits after it.
RebaseResult GitOperationsManager::interactiveRebase(const QList<RebaseCommitEntry> &entries, const QString &base,
                                                     const GitRepositoryPtr &repository) const
{
    return GitInteractiveRebase(*this).run(entries, base, repository);
}

QString GitOperationsManager::generateRebaseTodo(const QList<RebaseCommitEntry> &entries)
{
    return GitInteractiveRebase::generateTodo(entries);
}
