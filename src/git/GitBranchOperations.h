#pragma once

#include "git/GitBranch.h"
#include "git/GitCommand.h"
#include "git/GitRepository.h"

#include <QList>
#include <QString>

#include <optional>

class GitOperationsManager;

// Creating, deleting, renaming and switching branches, checking out one commit, and the branch
// questions other operations ask. Works mostly on the libgit2 handle; renaming, the merged test
// and the last step of the ref test run git. Every failure after the start entry is logged.
class GitBranchOperations
{
public:
    explicit GitBranchOperations(const GitOperationsManager &frame) : m_frame(frame) {}

    GitBranch create(const QString &name, const std::optional<QString> &startPoint, bool checkout,
                     const GitRepositoryPtr &repository) const;
    void remove(const QString &name, bool force, const GitRepositoryPtr &repository) const;
    void rename(const QString &oldName, const QString &newName, const GitRepositoryPtr &repository) const;
    // A remote-tracking branch switches to its local counterpart, made (tracking it) when missing.
    // The checkout never overwrites local changes: it fails instead. One that stops half way
    // throws GitError checkoutIncomplete with the files it had written.
    void checkoutBranch(const QString &name, const GitRepositoryPtr &repository) const;
    // Switches to the local branch `name` taking local changes along, as `git switch` does; when
    // they would be overwritten git refuses and nothing changes: operationFailed with git's own
    // reason.
    void switchKeepingChanges(const QString &name, const GitRepositoryPtr &repository) const;
    void checkoutCommit(const QString &hash, const GitRepositoryPtr &repository) const;
    struct Restored {
        QList<QByteArray> restored; // put back as HEAD has them
        QList<QByteArray> removed;  // not in HEAD: made by the checkout, removed
    };
    // Puts the files a checkout that stopped half way had written (relative paths, the file
    // system's bytes) back as HEAD has them, in the working tree and the index; a file HEAD
    // lacks is removed. No other file is touched.
    Restored restoreFromHead(const QList<QByteArray> &paths, const GitRepositoryPtr &repository) const;
    QList<GitBranch> listLocal(const GitRepository &repository) const;
    QList<GitBranch> listRemote(const GitRepository &repository) const;
    bool refExists(const QString &ref, const GitRepository &repository) const;
    bool isMerged(const QString &name, const GitRepository &repository) const;

    // Throws invalidBranchName with the reason of the first rule the name breaks.
    static void validateName(const QString &name);
    // The local branch a remote-tracking branch checks out as: `remote`/ removed once, at the start.
    static QString localNameFor(const QString &remoteBranch, const QString &remote);

    static GitCommand renameCommand(const QString &oldName, const QString &newName);
    static GitCommand switchCommand(const QString &name);
    // Makes the local branch `localName` tracking `remoteBranch` and switches to it.
    static GitCommand trackingSwitchCommand(const QString &localName, const QString &remoteBranch);
    static GitCommand mergedCommand();
    static GitCommand verifyRefCommand(const QString &ref);

private:
    const GitOperationsManager &m_frame;
};
