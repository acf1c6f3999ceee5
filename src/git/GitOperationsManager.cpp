/*
 * Supplies what the single git operations share: running commands, with stored credentials for a
 * remote if there are some, checking the repository's state, wording failures and posting
 * notifications. The status cache and the notification hub are shared objects, so a change made
 * through one operation is seen by the others.
 */
#include "git/GitOperationsManager.h"

#include "git/GitAskPass.h"
#include "git/GitIndexLock.h"
#include "git/GitStatusManager.h"
#include "platform/NotificationHub.h"

#include <QFileInfo>

#include <memory>

GitOperationsManager::GitOperationsManager(GitCommandRunner runner) : m_runner(std::move(runner)) {}

GitCommandResult GitOperationsManager::runGit(const GitRepository &repository, const GitCommand &command) const
{
    return m_runner.run(repository, command);
}

// The command is taken by value, so adding the credentials leaves the caller's copy alone.
GitCommandResult GitOperationsManager::runGitAtRemote(const GitRepository &repository, const QString &remote,
                                                      bool forPush, GitCommand command) const
{
    GitCommand lookup(QStringLiteral("remote"));
    lookup.arg(QStringLiteral("get-url"));
    // A remote can have a separate push address, and the credentials are looked up by address.
    if (forPush)
        lookup.arg(QStringLiteral("--push"));
    const GitCommandResult address = m_runner.run(repository, lookup.revision(remote));
    // Declared outside the block so that the helper lives until the command has run. If the lookup
    // fails or nothing is stored, the command runs without it.
    std::unique_ptr<GitAskPass> askPass;
    if (address.succeeded()) {
        if (const std::optional<GitAskPass::Credentials> kept = GitAskPass::fromStore(address.output().trimmed())) {
            askPass = std::make_unique<GitAskPass>(*kept);
            if (askPass->isReady())
                askPass->apply(command);
        }
    }
    return m_runner.run(repository, command);
}

void GitOperationsManager::dropStatusCache(const GitRepository &repository) const
{
    GitStatusManager::shared().invalidateCache(repository);
}

void GitOperationsManager::requireCleanWorkingTree(const GitRepository &repository, const QString &message,
                                                   const QString &suggestion) const
{
    const GitRepositoryStatus status = GitStatusManager::shared().freshStatus(repository);
    // Untracked files are not counted here, so they do not block an operation.
    if (status.stagedCount > 0 || status.modifiedCount > 0)
        throw GitError::uncommittedChanges(message, suggestion);
}

bool GitOperationsManager::isOperationInProgress(const GitRepository &repository, const QString &entry) const
{
    const QString gitDirectory = repository.gitDirectory();
    // With an empty folder the entry alone would be tested as a path.
    if (gitDirectory.isEmpty())
        return false;
    return QFileInfo::exists(gitDirectory + entry);
}

GitError GitOperationsManager::failure(const QString &operationWord, const QString &errorText)
{
    return GitError::operationFailed(operationWord, GitIndexLock::described(errorText).trimmed());
}

void GitOperationsManager::post(const QString &name, const GitRepositoryPtr &repository, QVariantMap userInfo) const
{
    // Replaces any "repository" value the caller has put in the map.
    userInfo.insert(QStringLiteral("repository"), QVariant::fromValue(repository));
    NotificationHub::shared().post(name, this, userInfo);
}
