// The facade of the local-history areas: each call goes to the class of its area.
#include "git/GitOperationsManager.h"

#include "git/GitBranchOperations.h"
#include "git/GitCherryPickOperations.h"
#include "git/GitCommitOperations.h"
#include "git/GitMergeOperations.h"
#include "git/GitResetOperations.h"

// Forwards the local-history half of the manager's interface to the class of each area, on the
// caller's thread. Apart from three calls to static functions, a method builds a short-lived area
// object from this manager, makes one call on it and lets it go, so nothing is remembered between
// calls. Results come back unchanged and exceptions pass straight through, since nothing here
// catches them. Some area methods take the repository pointer and others the dereferenced
// repository, so the pointer must not be null.
GitBranch GitOperationsManager::createBranch(const QString &name, const std::optional<QString> &startPoint,
                                             bool checkout, const GitRepositoryPtr &repository) const
{
    return GitBranchOperations(*this).create(name, startPoint, checkout, repository);
}

// There is no return value, so a caller learns of a refused deletion only through an exception.
// The force flag is handed on without being looked at here.
void GitOperationsManager::deleteBranch(const QString &name, bool force, const GitRepositoryPtr &repository) const
{
    GitBranchOperations(*this).remove(name, force, repository);
}

void GitOperationsManager::renameBranch(const QString &oldName, const QString &newName,
                                        const GitRepositoryPtr &repository) const
{
    GitBranchOperations(*this).rename(oldName, newName, repository);
}

void GitOperationsManager::checkoutBranch(const QString &name, const GitRepositoryPtr &repository) const
{
    GitBranchOperations(*this).checkoutBranch(name, repository);
}

// Takes the same arguments as checkoutBranch but ends in a different area method; the choice
// between the two lies with the caller, as nothing here looks at the working tree first.
void GitOperationsManager::switchBranchKeepingChanges(const QString &name, const GitRepositoryPtr &repository) const
{
    GitBranchOperations(*this).switchKeepingChanges(name, repository);
}

// Does more than forward: it turns the two path lists of the restore into one sentence for the
// user. With three files restored and one removed the text reads "Put back 3 files as HEAD has
// them and removed 1 file that HEAD does not have. No other file was touched."
QString GitOperationsManager::restoreCheckoutFiles(const QList<QByteArray> &writtenPaths,
                                                  const GitRepositoryPtr &repository) const
{
    const GitBranchOperations::Restored done = GitBranchOperations(*this).restoreFromHead(writtenPaths, repository);
    // Only a count of exactly one takes the singular, so zero reads "0 files".
    const auto files = [](qsizetype count) {
        return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
    };
    QString text = QStringLiteral("Put back %1 as HEAD has them").arg(files(done.restored.size()));
    // The restored count is stated even when it is zero, while the removal clause is left out when
    // nothing was removed.
    if (!done.removed.isEmpty())
        text += QStringLiteral(" and removed %1 that HEAD does not have").arg(files(done.removed.size()));
    // The full stop is added here because the removal clause may or may not come before it.
    return text + QStringLiteral(". No other file was touched.");
}

void GitOperationsManager::checkoutCommit(const QString &hash, const GitRepositoryPtr &repository) const
{
    GitBranchOperations(*this).checkoutCommit(hash, repository);
}

QList<GitBranch> GitOperationsManager::listLocalBranches(const GitRepositoryPtr &repository) const
{
    return GitBranchOperations(*this).listLocal(*repository);
}

QList<GitBranch> GitOperationsManager::listRemoteBranches(const GitRepositoryPtr &repository) const
{
    return GitBranchOperations(*this).listRemote(*repository);
}

// Static and given only the name, so it can run before there is a manager or a repository, and it
// has no repository in which to look for an existing branch.
void GitOperationsManager::validateBranchName(const QString &name)
{
    GitBranchOperations::validateName(name);
}

bool GitOperationsManager::refExists(const QString &ref, const GitRepositoryPtr &repository) const
{
    return GitBranchOperations(*this).refExists(ref, *repository);
}

bool GitOperationsManager::isBranchMerged(const QString &name, const GitRepositoryPtr &repository) const
{
    return GitBranchOperations(*this).isMerged(name, *repository);
}

GitCommit GitOperationsManager::commit(const GitRepositoryPtr &repository, const QString &message,
                                       const std::optional<GitSignature> &author, bool amend) const
{
    return GitCommitOperations(*this).commit(repository, message, author, amend);
}

// Goes to a static function with the repository alone, so the runner held by this manager plays no
// part in the read.
std::optional<GitCommit> GitOperationsManager::headCommit(const GitRepositoryPtr &repository) const
{
    return GitCommitOperations::headCommit(*repository);
}

void GitOperationsManager::validateCommitMessage(const QString &message)
{
    GitCommitOperations::validateMessage(message);
}

// The decoded names are for display. A path meant for resolveConflict or markResolved should come
// from conflictedNativeFiles, because those two take bytes and decoding may not be reversible.
QStringList GitOperationsManager::conflictedFiles(const GitRepositoryPtr &repository) const
{
    return GitConflictOperations(*this).conflictedFiles(*repository);
}

QList<QByteArray> GitOperationsManager::conflictedNativeFiles(const GitRepositoryPtr &repository) const
{
    return GitConflictOperations(*this).conflictedNativeFiles(*repository);
}

// Takes a working directory where its neighbours take a repository. An absent result is distinct
// from an empty byte array, so test the optional itself and not the size of its content.
std::optional<QByteArray> GitOperationsManager::conflictVersionBytes(int stage, const QString &workingDirectory,
                                                                     const QByteArray &path) const
{
    return GitConflictOperations(*this).conflictVersionBytes(stage, workingDirectory, path);
}

void GitOperationsManager::resolveConflict(const QByteArray &path, ConflictResolution resolution,
                                           const GitRepositoryPtr &repository) const
{
    GitConflictOperations(*this).resolve(path, resolution, repository);
}

void GitOperationsManager::markResolved(const QByteArray &path, const GitRepositoryPtr &repository) const
{
    GitConflictOperations(*this).markResolved(path, *repository);
}

MergeResult GitOperationsManager::merge(const QString &branch, const GitRepositoryPtr &repository, bool noFastForward) const
{
    return GitMergeOperations(*this).merge(branch, repository, noFastForward);
}

// Returns the concluding commit itself, where merge returns a MergeResult. An absent message is
// passed on as absent, leaving the choice of text to the merge class.
GitCommit GitOperationsManager::continueMerge(const GitRepositoryPtr &repository, const std::optional<QString> &message) const
{
    return GitMergeOperations(*this).continueMerge(repository, message);
}

void GitOperationsManager::abortMerge(const GitRepositoryPtr &repository) const
{
    GitMergeOperations(*this).abortMerge(repository);
}

// Cherry-pick and revert share one class, and the Kind given to its constructor selects which of
// them runs. Both go through the same apply call, so what it returns must stay convertible to
// CherryPickResult as well as RevertResult.
CherryPickResult GitOperationsManager::cherryPick(const QString &hash, const GitRepositoryPtr &repository, bool noCommit) const
{
    return GitCherryPickOperations(*this, GitCherryPickOperations::Kind::cherryPick).apply(hash, repository, noCommit);
}

RevertResult GitOperationsManager::revert(const QString &hash, const GitRepositoryPtr &repository, bool noCommit) const
{
    return GitCherryPickOperations(*this, GitCherryPickOperations::Kind::revert).apply(hash, repository, noCommit);
}

bool GitOperationsManager::isCherryPickInProgress(const GitRepositoryPtr &repository) const
{
    return GitCherryPickOperations(*this, GitCherryPickOperations::Kind::cherryPick).isInProgress(*repository);
}

bool GitOperationsManager::isRevertInProgress(const GitRepositoryPtr &repository) const
{
    return GitCherryPickOperations(*this, GitCherryPickOperations::Kind::revert).isInProgress(*repository);
}

// The object that started the cherry-pick is long gone by now, so the abort relies on what git
// left in the repository. The Kind has to match the operation under way.
void GitOperationsManager::abortCherryPick(const GitRepositoryPtr &repository) const
{
    GitCherryPickOperations(*this, GitCherryPickOperations::Kind::cherryPick).abort(repository);
}

void GitOperationsManager::abortRevert(const GitRepositoryPtr &repository) const
{
    GitCherryPickOperations(*this, GitCherryPickOperations::Kind::revert).abort(repository);
}

// ResetMode is an alias of the area class's own Mode, so the value passes through without a
// mapping that would need upkeep when a mode is added.
ResetResult GitOperationsManager::resetHead(const QString &target, ResetMode mode, const GitRepositoryPtr &repository) const
{
    return GitResetOperations(*this).resetHead(target, mode, repository);
}

QString GitOperationsManager::resolveRef(const QString &ref, const GitRepositoryPtr &repository) const
{
    return GitResetOperations(*this).resolveRef(ref, *repository);
}

QString GitOperationsManager::currentHead(const GitRepositoryPtr &repository) const
{
    return GitResetOperations(*this).currentHead(*repository);
}
