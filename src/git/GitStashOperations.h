#pragma once

#include "git/GitCommand.h"
#include "git/GitOperationResults.h"
#include "git/GitRepository.h"
#include "git/GitStash.h"

#include <QList>
#include <QString>

#include <optional>

class GitOperationsManager;

// Saving, listing, showing, applying, popping, dropping and clearing stash entries. An entry is
// addressed by its stash commit: before each action the list is read afresh and the entry found
// by its commit, so an index that moved (another `git stash push` in between) still names the
// entry the user chose, and an entry that is gone is refused instead of touching its neighbour.
class GitStashOperations
{
public:
    explicit GitStashOperations(const GitOperationsManager &frame) : m_frame(frame) {}

    GitStash create(const GitRepositoryPtr &repository, const std::optional<QString> &message,
                    bool includeUntracked, bool keepIndex) const;
    QList<GitStash> list(const GitRepository &repository) const;
    QString show(const GitStash &stash, const GitRepository &repository) const;
    StashApplyResult apply(const GitStash &stash, const GitRepositoryPtr &repository) const;
    StashApplyResult pop(const GitStash &stash, const GitRepositoryPtr &repository) const;
    void drop(const GitStash &stash, const GitRepositoryPtr &repository) const;
    void clear(const GitRepository &repository) const;

    // The listed entry with the stash's commit (its index as it is now); stashNotFound otherwise.
    GitStash current(const GitStash &stash, const GitRepository &repository) const;
    // The listed entry at `index`; stashNotFound otherwise.
    GitStash atIndex(qint64 index, const GitRepository &repository) const;

    static GitCommand createCommand(const std::optional<QString> &message, bool includeUntracked, bool keepIndex);
    static GitCommand listCommand();
    static QList<GitStash> parseList(const QByteArray &output);
    static QString selector(qint64 index);

private:
    StashApplyResult restore(const QString &action, const GitStash &stash, const GitRepositoryPtr &repository) const;

    const GitOperationsManager &m_frame;
};
