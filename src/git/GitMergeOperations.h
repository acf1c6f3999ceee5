#pragma once

#include "git/GitCommand.h"
#include "git/GitCommit.h"
#include "git/GitOperationResults.h"
#include "git/GitRepository.h"

#include <QString>

#include <optional>

class GitOperationsManager;

// Merging a branch into the current one, and ending a merge that stopped on conflicts: with its
// commit once the files are settled (also a stopped cherry-pick or revert), or by aborting it.
class GitMergeOperations
{
public:
    explicit GitMergeOperations(const GitOperationsManager &frame) : m_frame(frame) {}

    MergeResult merge(const QString &branch, const GitRepositoryPtr &repository, bool noFastForward) const;
    // Git's prepared message when `message` is none.
    GitCommit continueMerge(const GitRepositoryPtr &repository, const std::optional<QString> &message) const;
    void abortMerge(const GitRepositoryPtr &repository) const;

    static GitCommand mergeCommand(const QString &branch, bool noFastForward);
    static GitCommand continueCommand(const std::optional<QString> &message);
    static GitCommand abortCommand();

private:
    const GitOperationsManager &m_frame;
};
