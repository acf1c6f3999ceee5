/*
 * Runs git's cherry-pick or revert for one commit and turns the outcome into a result or a thrown
 * GitError. The words chosen at construction supply the sub-command, messages, notification and
 * in-progress entry, so one code path serves both kinds. Applying first checks the repository's
 * state, then runs git, drops the cached status and sorts a failure by conflicts, emptiness,
 * unknown commit and the rest. Conflicts and empty picks are returned as results, not thrown.
 */
#include "git/GitCherryPickOperations.h"

#include "git/GitCommitOperations.h"
#include "git/GitConflictOperations.h"
#include "git/GitError.h"
#include "git/GitOperationLog.h"
#include "git/GitOperationsManager.h"

namespace {

const QString unknownError = QStringLiteral("Unknown error");

// Matching is case-sensitive and stops at the first needle found.
bool containsAny(const QString &text, std::initializer_list<const char *> needles)
{
    for (const char *needle : needles) {
        if (text.contains(QLatin1String(needle)))
            return true;
    }
    return false;
}

} // namespace

// The values fill `Words` by position, so their order must follow the fields in the struct.
GitCherryPickOperations::Words GitCherryPickOperations::words(Kind kind)
{
    if (kind == Kind::cherryPick)
        return {QStringLiteral("Cherry-pick"), QStringLiteral("cherry-pick"), QStringLiteral("Cannot cherry-pick with uncommitted changes"),
                QStringLiteral("CHERRY_PICK_HEAD"), GitOperationsManager::cherryPickCompletedNotification,
                QStringLiteral("sourceCommit"), {}};
    return {QStringLiteral("Revert"), QStringLiteral("revert"), QStringLiteral("Cannot revert with uncommitted changes"),
            QStringLiteral("REVERT_HEAD"), GitOperationsManager::revertCompletedNotification,
            QStringLiteral("revertedCommit"), {QStringLiteral("--no-edit")}};
}

// A revert without commit gets `--no-edit`, then `-n`, then the hash as its revision.
GitCommand GitCherryPickOperations::applyCommand(const QString &hash, bool noCommit) const
{
    GitCommand command(m_words.operationWord);
    command.args(m_words.options);
    if (noCommit)
        command.arg(QStringLiteral("-n"));
    return command.revision(hash);
}

GitCommand GitCherryPickOperations::abortCommand() const
{
    return GitCommand(m_words.operationWord).arg(QStringLiteral("--abort"));
}

GitCommand GitCherryPickOperations::skipCommand() const
{
    return GitCommand(m_words.operationWord).arg(QStringLiteral("--skip"));
}

bool GitCherryPickOperations::isInProgress(const GitRepository &repository) const
{
    return m_frame.isOperationInProgress(repository, m_words.inProgressEntry);
}

CherryPickResult GitCherryPickOperations::apply(const QString &hash, const GitRepositoryPtr &repository, bool noCommit) const
{
    const GitOperationLog log(m_words.logName, hash.left(7));
    // Both checks come before git runs, so a refusal here leaves the working tree and index as
    // they were.
    m_frame.requireCleanWorkingTree(*repository, m_words.dirtyMessage, QStringLiteral("Commit or stash your changes first"));
    if (isInProgress(*repository))
        throw GitError::operationInProgress(m_words.operationWord);
    const GitCommandResult run = m_frame.runGit(*repository, applyCommand(hash, noCommit));
    const QString errorText = run.errorOutput();
    // Dropped before the outcome is examined, because a failed run can also have changed files and
    // the index, as conflicts do.
    m_frame.dropStatusCache(*repository);

    if (!run.succeeded()) {
        // Git reports conflicts on standard output and emptiness on either stream.
        const QString texts = errorText + QLatin1Char('\n') + run.output();
        const QStringList files = GitConflictOperations(m_frame).conflictedFiles(*repository);
        // Either sign is enough: unmerged files in the repository, or git's own word in its
        // output. This test precedes the others so that a conflict is never taken for an empty
        // pick or a plain failure.
        if (!files.isEmpty() || texts.contains(QLatin1String("CONFLICT"))) {
            log.completed(QStringLiteral(" (with conflicts)"));
            return CherryPickResult::conflicts(files);
        }
        if (containsAny(texts, {"nothing to commit", "is now empty"})) {
            // An empty pick changes nothing; git still waits for it, which would block the next one.
            if (isInProgress(*repository))
                m_frame.runGit(*repository, skipCommand());
            log.completed(QStringLiteral(" (empty)"));
            return CherryPickResult::emptyCommit();
        }
        // Only standard error is searched here, unlike the emptiness test above, which reads both
        // streams.
        if (containsAny(errorText, {"bad revision", "unknown revision", "bad object"}))
            throw GitError::commitNotFound(hash);
        log.failed(GitError::operationFailed(m_words.operationWord, errorText));
        throw GitOperationsManager::failure(m_words.operationWord, errorText);
    }

    log.completed();
    // With `-n` git makes no commit and HEAD still names the old one, so there is no new commit to
    // return or announce. The same result value as for an empty pick is used, and no notification
    // is posted.
    if (noCommit)
        return CherryPickResult::emptyCommit();
    const std::optional<GitCommit> head = GitCommitOperations::headCommit(*repository);
    if (!head)
        return CherryPickResult::emptyCommit();
    // The notification carries the new commit and, under the kind's own key, the hash it was made
    // from.
    m_frame.post(m_words.notification, repository,
                 {{QStringLiteral("commit"), QVariant::fromValue(*head)}, {m_words.hashKey, hash}});
    return CherryPickResult::success(*head);
}

// Ends a started operation with git's `--abort`. When git answers that none is in progress, the
// call counts as completed, so it may be repeated without an error.
void GitCherryPickOperations::abort(const GitRepositoryPtr &repository) const
{
    const GitOperationLog log(QStringLiteral("Abort ") + m_words.operationWord);
    const QString word = QStringLiteral("abort ") + m_words.operationWord;
    const GitCommandResult run = m_frame.runGit(*repository, abortCommand());
    // Dropped on failure as well, before the error text decides whether to throw.
    m_frame.dropStatusCache(*repository);
    if (!run.succeeded()) {
        const QString text = run.errorOutput(unknownError);
        // Nothing to abort is no failure; git's message names both operations.
        if (!text.contains(QLatin1String("no cherry-pick or revert in progress"))
            && !text.contains(QStringLiteral("no ") + m_words.operationWord)) {
            log.failed(GitError::operationFailed(word, text));
            throw GitOperationsManager::failure(word, text);
        }
    }
    log.completed();
}
