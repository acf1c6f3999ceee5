/*
 * Builds and runs the git commands that start, finish or abort a merge, and turns their outcome
 * into a result, a commit or an exception. Each operation opens a log bracket, runs git, drops the
 * cached status and only then looks at whether git succeeded. Conflicts are a normal result of a
 * merge, not an exception. A merge that stopped on them is later ended by continueMerge() or
 * abortMerge(), which rely on the state git keeps in the repository, since this class stores none.
 */
#include "git/GitMergeOperations.h"

#include "git/GitCommitOperations.h"
#include "git/GitConflictOperations.h"
#include "git/GitError.h"
#include "git/GitOperationLog.h"
#include "git/GitOperationsManager.h"

namespace {

const QString unknownError = QStringLiteral("Unknown error");

} // namespace

GitCommand GitMergeOperations::mergeCommand(const QString &branch, bool noFastForward)
{
    GitCommand command(QStringLiteral("merge"));
    if (noFastForward)
        command.arg(QStringLiteral("--no-ff"));
    return command.revision(branch);
}

GitCommand GitMergeOperations::continueCommand(const std::optional<QString> &message)
{
    // The merge is finished by a plain commit. `--no-edit` takes the message git has prepared
    // without opening an editor; a given message replaces it, and one that is present but empty is
    // still passed on.
    GitCommand command(QStringLiteral("commit"));
    if (message)
        return command.arg(QStringLiteral("-m")).arg(*message);
    return command.arg(QStringLiteral("--no-edit"));
}

GitCommand GitMergeOperations::abortCommand()
{
    return GitCommand(QStringLiteral("merge")).arg(QStringLiteral("--abort"));
}

MergeResult GitMergeOperations::merge(const QString &branch, const GitRepositoryPtr &repository, bool noFastForward) const
{
    const GitOperationLog log(QStringLiteral("Merge branch"), branch);
    // Both checks come before git runs, so a refusal here leaves the repository as it was. A
    // missing branch is reported ahead of uncommitted changes.
    if (!m_frame.refExists(branch, repository))
        throw GitError::branchNotFound(branch);
    m_frame.requireCleanWorkingTree(*repository, QStringLiteral("Cannot merge with uncommitted changes"),
                                    QStringLiteral("Commit or stash your changes before merging"));
    const GitCommandResult run = m_frame.runGit(*repository, mergeCommand(branch, noFastForward));
    const QString output = run.output();
    // Dropped before the outcome is tested, because a merge that stops on conflicts has changed
    // the index and working tree as well.
    m_frame.dropStatusCache(*repository);

    if (!run.succeeded()) {
        // A failed exit alone does not tell a conflict from another error, so the list of
        // conflicted files decides: any entry means conflicts, an empty list means the merge
        // itself failed.
        const QStringList files = GitConflictOperations(m_frame).conflictedFiles(*repository);
        if (!files.isEmpty()) {
            // Closed as completed, so the logger counts it as a success, under the separate name
            // "Merge branch (with conflicts)".
            log.completed(QStringLiteral(" (with conflicts)"));
            m_frame.post(GitOperationsManager::mergeConflictsNotification, repository,
                         {{QStringLiteral("sourceBranch"), branch}, {QStringLiteral("conflictedFiles"), files}});
            return MergeResult::conflicts(files);
        }
        const QString text = run.errorOutput(unknownError);
        log.failed(GitError::operationFailed(QStringLiteral("merge"), text));
        throw GitOperationsManager::failure(QStringLiteral("merge"), text);
    }

    log.completed();
    // Git exits with success here too, so only its wording tells this case apart, and the spelling
    // differs between git versions. Nothing was merged, so no notification is posted.
    if (output.contains(QLatin1String("Already up to date")) || output.contains(QLatin1String("Already up-to-date")))
        return MergeResult::alreadyUpToDate();
    const std::optional<GitCommit> head = GitCommitOperations::headCommit(*repository);
    if (!head)
        return MergeResult::alreadyUpToDate();
    // A fast-forward makes no merge commit, so the commit in the result is then the tip the branch
    // moved to.
    const MergeResult result = output.contains(QLatin1String("Fast-forward")) ? MergeResult::fastForward(*head)
                                                                             : MergeResult::success(*head);
    // Storing the result in a QVariant relies on MergeResult being declared as a metatype in its
    // header.
    m_frame.post(GitOperationsManager::mergeCompletedNotification, repository,
                 {{QStringLiteral("sourceBranch"), branch}, {QStringLiteral("result"), QVariant::fromValue(result)}});
    return result;
}

GitCommit GitMergeOperations::continueMerge(const GitRepositoryPtr &repository, const std::optional<QString> &message) const
{
    const GitOperationLog log(QStringLiteral("Continue merge"));
    const QString word = QStringLiteral("continue merge");
    const GitCommandResult run = m_frame.runGit(*repository, continueCommand(message));
    m_frame.dropStatusCache(*repository);
    if (!run.succeeded()) {
        // "commit" tells some refusals ("nothing to commit") on standard output only.
        QString text = run.errorOutput(unknownError);
        if (text.trimmed().isEmpty())
            text = run.output(unknownError);
        log.failed(GitError::operationFailed(word, text));
        throw GitOperationsManager::failure(word, text);
    }
    log.completed();
    const std::optional<GitCommit> head = GitCommitOperations::headCommit(*repository);
    // The commit has been made and the log closed as completed by now; this exception says only
    // that HEAD could not be read back.
    if (!head)
        throw GitError::operationFailed(word, QStringLiteral("Failed to get merge commit"));
    return *head;
}

void GitMergeOperations::abortMerge(const GitRepositoryPtr &repository) const
{
    const GitOperationLog log(QStringLiteral("Abort merge"));
    const GitCommandResult run = m_frame.runGit(*repository, abortCommand());
    // Also dropped when the abort fails, so the next status does not come from before the attempt.
    m_frame.dropStatusCache(*repository);
    if (!run.succeeded()) {
        const QString text = run.errorOutput(unknownError);
        log.failed(GitError::operationFailed(QStringLiteral("abort merge"), text));
        throw GitOperationsManager::failure(QStringLiteral("abort merge"), text);
    }
    log.completed();
}
