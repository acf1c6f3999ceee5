#pragma once

#include "git/GitCommand.h"
#include "git/GitCommandResult.h"
#include "git/GitCommit.h"
#include "git/GitError.h"
#include "git/GitOperationLog.h"
#include "git/GitOperationResults.h"
#include "git/GitRepository.h"

#include <QList>
#include <QString>
#include <QStringList>

class GitOperationsManager;

// Rebasing the current branch onto another, the questions around every rebase (under way? which
// commits after a base?) and continuing or aborting one. The interactive plan is GitInteractiveRebase.
class GitRebaseOperations
{
public:
    explicit GitRebaseOperations(const GitOperationsManager &frame) : m_frame(frame) {}

    RebaseResult rebase(const QString &onto, const GitRepositoryPtr &repository) const;
    bool isInProgress(const GitRepository &repository) const;
    void abort(const GitRepository &repository) const;
    RebaseResult continueRebase(const GitRepository &repository) const;
    QList<GitCommit> commitsAfter(const QString &base, const GitRepository &repository, qint64 limit) const;
    qint64 commitCount(const QString &base, const GitRepository &repository) const;

    // After a run that did not exit with 0: conflicts (listed, or a rebase still under way with
    // none listed and git's reason in stopReason) or nothing, in which case the caller reports
    // the failure.
    std::optional<RebaseResult> stoppedResult(const GitRepository &repository, const GitCommandResult &run) const;
    // A failed continue in git's words; when the rebase is still under way (git was killed, a
    // step failed) it says that git stopped it, why, and that it waits to be continued or aborted.
    GitError stoppedFailure(const QString &word, const QString &errorText, const GitRepository &repository) const;
    // Removes the reworded messages kept for the interactive rebase once no rebase is under way.
    void forgetMessagesWhenDone(const GitRepository &repository) const;

    static GitCommand commitsAfterCommand(const QString &base, qint64 limit);
    static QList<GitCommit> parseCommits(const QString &output);

private:
    const GitOperationsManager &m_frame;
};
