#include "git/GitCommitOperations.h"

#include "git/GitCommandRunner.h"
#include "git/GitError.h"
#include "git/GitLaunchError.h"
#include "git/GitOperationLog.h"
#include "git/GitOperationsManager.h"
#include "git/LibGit2Error.h"
#include "git/LibGit2Owned.h"

#include "platform/SettingsStore.h"

#include <git2.h>

namespace {

// The Git preferences' "Default Author" (the keys its pane writes).
const QString defaultAuthorNameKey = QStringLiteral("GitDefaultAuthorName");
const QString defaultAuthorEmailKey = QStringLiteral("GitDefaultAuthorEmail");

// Whether git finds a name and an e-mail for commits in this repository (its configuration or
// the environment).
bool hasIdentity(const GitRepository &repository)
{
    if (!qEnvironmentVariableIsEmpty("GIT_AUTHOR_NAME") && !qEnvironmentVariableIsEmpty("GIT_AUTHOR_EMAIL")
        && !qEnvironmentVariableIsEmpty("GIT_COMMITTER_NAME") && !qEnvironmentVariableIsEmpty("GIT_COMMITTER_EMAIL"))
        return true;
    // git's own reading of its configuration (every file it reads, as the commit will).
    const GitCommandResult found = GitCommandRunner().run(
        repository, GitCommand(QStringLiteral("config")).args({QStringLiteral("--get-regexp"), QStringLiteral("^user\\.(name|email)$")}));
    const QString text = found.output();
    return text.contains(QLatin1String("user.name ")) && text.contains(QLatin1String("user.email "));
}

} // namespace

std::optional<GitSignature> GitCommitOperations::identityForCommit(const GitRepository &repository)
{
    if (hasIdentity(repository))
        return std::nullopt;
    const QString name = SettingsStore::value(defaultAuthorNameKey).toString().trimmed();
    const QString email = SettingsStore::value(defaultAuthorEmailKey).toString().trimmed();
    if (name.isEmpty() || email.isEmpty())
        throw GitError::commitFailed(
            QStringLiteral("No author is set for commits. Enter your name and e-mail under Preferences, Git, "
                           "Default Author, or set them for every repository with: git config --global user.name "
                           "\"Your Name\" and git config --global user.email \"you@example.com\""));
    GitSignature signature;
    signature.name = name;
    signature.email = email;
    return signature;
}

void GitCommitOperations::validateMessage(const QString &message)
{
    if (message.trimmed().isEmpty())
        throw GitError::emptyCommitMessage();
}

GitCommand GitCommitOperations::commitCommand(const QString &message, const std::optional<GitSignature> &author, bool amend)
{
    GitCommand command(QStringLiteral("commit"));
    if (amend)
        command.arg(QStringLiteral("--amend"));
    // "-m" always takes the next argument as its value, so a message starting with "-" is text.
    // The message is committed as written (no comment or blank-line clean-up).
    command.arg(QStringLiteral("--cleanup=verbatim")).arg(QStringLiteral("-m")).arg(message);
    if (author)
        command.arg(QStringLiteral("--author")).arg(author->name + QStringLiteral(" <") + author->email + QLatin1Char('>'));
    return command;
}

std::optional<GitCommit> GitCommitOperations::headCommit(const GitRepository &repository)
{
    try {
        return repository.headCommit();
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

GitCommit GitCommitOperations::commit(const GitRepositoryPtr &repository, const QString &message,
                                      const std::optional<GitSignature> &author, bool amend) const
{
    validateMessage(message);
    const GitOperationLog log(QStringLiteral("Create commit"),
                              amend ? std::optional<QString>(QStringLiteral("(amend)")) : std::nullopt);
    GitCommit created;
    try {
        // git's own commit: the repository's hooks and signing run as the user set them up, and
        // while a merge, cherry-pick or revert waits for its commit, git records the extra parent.
        created = runCommitCommand(*repository, message, author, amend);
    } catch (const GitError &error) {
        log.failed(error);
        throw;
    } catch (const LibGit2Error &error) {
        log.failed(error);
        throw GitError::commitFailed(error.localizedDescription());
    } catch (const GitLaunchError &error) {
        log.failed(error);
        throw GitError::commitFailed(error.localizedDescription());
    }
    log.completed();
    m_frame.post(amend ? GitOperationsManager::commitAmendedNotification : GitOperationsManager::commitCreatedNotification,
                 repository, {{QStringLiteral("commit"), QVariant::fromValue(created)}});
    m_frame.dropStatusCache(*repository);
    return created;
}

GitCommit GitCommitOperations::runCommitCommand(const GitRepository &repository, const QString &message,
                                                const std::optional<GitSignature> &author, bool amend) const
{
    GitCommand command = commitCommand(message, author, amend);
    // Without an identity of the repository's own, the preferences' default author signs.
    if (const std::optional<GitSignature> identity = identityForCommit(repository))
        command.config(QStringLiteral("user.name"), identity->name).config(QStringLiteral("user.email"), identity->email);
    const GitCommandResult run = m_frame.runGit(repository, command);
    if (!run.succeeded()) {
        // "nothing to commit" and its kind are told on standard output only.
        QString text = run.errorOutput(QStringLiteral("Unknown error")).trimmed();
        if (text.isEmpty())
            text = run.output().trimmed();
        throw GitError::commitFailed(text.isEmpty() ? QStringLiteral("git ended with status %1").arg(run.exitCode) : text);
    }
    std::optional<GitCommit> head = repository.headCommit();
    if (!head)
        throw GitError::commitFailed(QStringLiteral("Failed to retrieve created commit"));
    return *head;
}
