/*
 * Maps a repository's state to the operation that is under way, words it for display, and
 * continues or aborts it. A caller gets the type from typeOf and passes it to the other methods.
 * Failures derived from std::exception become text in continueOperation and abortOperation, while
 * abort lets them through to its caller.
 */
#include "gitviews/OperationInProgress.h"

#include "git/DescribedError.h"
#include "git/GitOperationsManager.h"

// Gives the operation that can be continued or aborted here, or nothing. Bisecting and applying a
// mailbox give nothing, just like the normal state, so an empty result doesn't prove that the
// repository is idle.
std::optional<ConflictOperationType> OperationInProgress::typeOf(RepositoryState state)
{
    switch (state) {
    case RepositoryState::merging:
        return ConflictOperationType::merge;
    // The three rebase states share one type, because continuing and aborting take the same path
    // for each.
    case RepositoryState::rebasing:
    case RepositoryState::rebasingInteractive:
    case RepositoryState::rebasingMerge:
        return ConflictOperationType::rebase;
    case RepositoryState::cherryPicking:
        return ConflictOperationType::cherryPick;
    case RepositoryState::reverting:
        return ConflictOperationType::revert;
    case RepositoryState::normal:
    case RepositoryState::bisecting:
    case RepositoryState::applyingMailbox:
        break;
    }
    return std::nullopt;
}

QString OperationInProgress::activeWord(ConflictOperationType type)
{
    switch (type) {
    case ConflictOperationType::merge: return QStringLiteral("Merging");
    case ConflictOperationType::rebase: return QStringLiteral("Rebasing");
    case ConflictOperationType::cherryPick: return QStringLiteral("Cherry-picking");
    // Revert leaves the switch to reach the final return, which gives the function a value on
    // every path.
    case ConflictOperationType::revert: break;
    }
    return QStringLiteral("Reverting");
}

QString OperationInProgress::title(ConflictOperationType type)
{
    return activeWord(type) + QStringLiteral(" \u2026");
}

// Tries to move the operation one step on and reports where it stopped. The outcome's kind is set
// only for conflicts, a pause or a failure; on completion it keeps its initial value and only the
// text is filled in.
OperationInProgress::Outcome OperationInProgress::continueOperation(ConflictOperationType type,
                                                                    const GitRepositoryPtr &repository)
{
    const GitOperationsManager git;
    Outcome outcome;
    try {
        // Unmerged files are looked for first, so nothing is continued while some remain. The
        // query is inside the try block, so its own failure is also reported as an outcome.
        const QStringList unmerged = git.conflictedFiles(repository);
        if (!unmerged.isEmpty()) {
            outcome.kind = Outcome::Kind::conflicts;
            outcome.files = unmerged;
            outcome.text = QStringLiteral("Please resolve all conflicts before continuing.");
            return outcome;
        }
        // Merge, cherry-pick and revert all finish through continueMerge and differ only in the
        // message. A rebase is handled apart because it can stop again at a later commit.
        if (type != ConflictOperationType::rebase) {
            git.continueMerge(repository);
            outcome.text = type == ConflictOperationType::merge        ? QStringLiteral("The merge was completed.")
                           : type == ConflictOperationType::cherryPick ? QStringLiteral("The cherry-pick was completed.")
                                                                       : QStringLiteral("The revert was completed.");
            return outcome;
        }
        const RebaseResult result = git.continueRebase(repository);
        switch (result.kind) {
        case RebaseResult::Kind::conflicts:
            outcome.kind = Outcome::Kind::conflicts;
            // These files come from the step just run, not from the check above, which found none.
            outcome.files = result.files;
            outcome.text = QStringLiteral("The rebase stopped again on conflicts of the next commit.");
            break;
        case RebaseResult::Kind::paused:
            outcome.kind = Outcome::Kind::paused;
            outcome.text = QStringLiteral("The rebase paused at an \"edit\" commit: amend it, then continue.");
            break;
        // Having nothing left to apply counts as completion too.
        case RebaseResult::Kind::success:
        case RebaseResult::Kind::alreadyUpToDate:
            outcome.text = QStringLiteral("The rebase was completed.");
            break;
        }
    } catch (const std::exception &error) {
        outcome.kind = Outcome::Kind::failed;
        outcome.text = describeError(error);
    }
    return outcome;
}

// Each type has its own abort call. Exceptions pass through, so a caller that wants text instead
// uses abortOperation.
void OperationInProgress::abort(const GitOperationsManager &git, ConflictOperationType type,
                                const GitRepositoryPtr &repository)
{
    switch (type) {
    case ConflictOperationType::merge:
        git.abortMerge(repository);
        break;
    case ConflictOperationType::rebase:
        git.abortRebase(repository);
        break;
    case ConflictOperationType::cherryPick:
        git.abortCherryPick(repository);
        break;
    case ConflictOperationType::revert:
        git.abortRevert(repository);
        break;
    }
}

// Returns the error text on failure and nothing on success, so a value here means the abort did
// not go through. It wraps abort with a manager of its own.
std::optional<QString> OperationInProgress::abortOperation(ConflictOperationType type, const GitRepositoryPtr &repository)
{
    try {
        abort(GitOperationsManager(), type, repository);
    } catch (const std::exception &error) {
        return describeError(error);
    }
    return std::nullopt;
}
