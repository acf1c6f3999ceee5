#pragma once

#include "git/GitCommand.h"
#include "git/GitOperationResults.h"
#include "git/GitRepository.h"

#include <QString>

class GitOperationsManager;

// Cherry-pick (one commit applied onto the current branch) and revert (one commit undone by a new
// commit): twins that differ only in their words, and their aborts.
class GitCherryPickOperations
{
public:
    enum class Kind { cherryPick, revert };

    // Everything in which the twins differ.
    struct Words {
        QString logName;           // "Cherry-pick"
        QString operationWord;     // "cherry-pick": the sub-command and the word in errors
        QString dirtyMessage;      // "Cannot cherry-pick with uncommitted changes"
        QString inProgressEntry;   // "CHERRY_PICK_HEAD" in the Git directory
        QString notification;
        QString hashKey;           // "sourceCommit"
        QStringList options;       // revert would open an editor for its message without "--no-edit"
    };
    static Words words(Kind kind);

    GitCherryPickOperations(const GitOperationsManager &frame, Kind kind) : m_frame(frame), m_words(words(kind)) {}

    CherryPickResult apply(const QString &hash, const GitRepositoryPtr &repository, bool noCommit) const;
    void abort(const GitRepositoryPtr &repository) const;
    bool isInProgress(const GitRepository &repository) const;

    GitCommand applyCommand(const QString &hash, bool noCommit) const;
    GitCommand abortCommand() const;
    GitCommand skipCommand() const;

private:
    const GitOperationsManager &m_frame;
    Words m_words;
};
