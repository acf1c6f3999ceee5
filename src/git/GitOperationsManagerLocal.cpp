// The facade of the local-history areas: each call goes to the class of its area.
#include "git/GitOperationsManager.h"

#include "git/GitBranchOperations.h"
#include "git/GitCommitOperations.h"

GitBranch GitOperationsManager::createBranch(const QString &name, const std::optional<QString> &startPoint,
                                             bool checkout, const GitRepositoryPtr &repository) const
{
    return GitBranchOperations(*this).create(name, startPoint, checkout, repository);
}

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

std::optional<GitCommit> GitOperationsManager::headCommit(const GitRepositoryPtr &repository) const
{
    return GitCommitOperations::headCommit(*repository);
}

void GitOperationsManager::validateCommitMessage(const QString &message)
{
    GitCommitOperations::validateMessage(message);
}
