#pragma once

#include "git/GitRepository.h"
#include "git/RepositoryState.h"
#include "gitviews/ConflictOperationType.h"

#include <QString>
#include <QStringList>

#include <optional>

class GitOperationsManager;

// A merge, rebase, cherry-pick or revert that a repository is in the middle of (started here or
// from a terminal, stopped on conflicts or waiting at an "edit" entry), and the two ways out of
// it: Continue and Abort. The blocking calls run git: call them off the GUI thread.
class OperationInProgress
{
public:
    // The operation a repository state stands for; none for a normal state (and for bisecting
    // or applying mailboxes, which these windows do not handle).
    static std::optional<ConflictOperationType> typeOf(RepositoryState state);
    // "Merging", "Rebasing", "Cherry-picking", "Reverting".
    static QString activeWord(ConflictOperationType type);
    // "Merging…" as a menu, a bar or a window shows it.
    static QString title(ConflictOperationType type);

    struct Outcome {
        enum class Kind { completed, conflicts, paused, failed };
        Kind kind = Kind::completed;
        QStringList files; // conflicts
        QString text;      // what to tell the user
    };
    // Continues: refuses while unmerged files remain (they are named), completes a merge,
    // cherry-pick or revert with git's prepared message, continues a rebase (which may stop again
    // on conflicts or at an "edit" entry).
    static Outcome continueOperation(ConflictOperationType type, const GitRepositoryPtr &repository);
    // Aborts; the failure's description, none on success.
    static std::optional<QString> abortOperation(ConflictOperationType type, const GitRepositoryPtr &repository);
    // The abort of `type` through `git`; throws what git's abort throws.
    static void abort(const GitOperationsManager &git, ConflictOperationType type, const GitRepositoryPtr &repository);
};
