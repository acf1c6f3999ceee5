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
    command.arg(QStringLiteral("-m")).arg(message);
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
        // While a merge, cherry-pick or revert waits for its commit, only git knows to record the
        // extra parent and to end the operation; libgit2 would make a plain one-parent commit.
        if (amend || author || repository->repositoryState() != RepositoryState::normal)
            created = runCommitCommand(*repository, message, author, amend);
        else
            created = commitIndex(*repository, message);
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
    if (!run.succeeded())
        throw GitError::commitFailed(run.errorOutput(QStringLiteral("Unknown error")).trimmed());
    std::optional<GitCommit> head = repository.headCommit();
    if (!head)
        throw GitError::commitFailed(QStringLiteral("Failed to retrieve created commit"));
    return *head;
}

GitCommit GitCommitOperations::commitIndex(const GitRepository &repository, const QString &message) const
{
    // Without an identity of the repository's own, the preferences' default author signs.
    const std::optional<GitSignature> identity = identityForCommit(repository);
    GitRepository::Handle handle = repository.handle();
    LibGit2Owned<git_index, git_index_free> index;
    LibGit2Error::check(git_repository_index(index.out(), handle));
    // The git program stages too: read what is on disk, not libgit2's copy in memory.
    LibGit2Error::check(git_index_read(index.pointer, 0));
    git_oid treeId;
    LibGit2Error::check(git_index_write_tree(&treeId, index.pointer));

    LibGit2Owned<git_commit, git_commit_free> parent;
    LibGit2Owned<git_reference, git_reference_free> head;
    if (git_repository_head_unborn(handle) != 1) {
        LibGit2Error::check(git_repository_head(head.out(), handle));
        LibGit2Error::check(git_reference_peel(reinterpret_cast<git_object **>(parent.out()), head.pointer, GIT_OBJECT_COMMIT));
    }
    // Empty commits are not made: the staged tree must differ from HEAD's (or hold something).
    const bool unchanged = parent.pointer ? git_oid_equal(&treeId, git_commit_tree_id(parent.pointer))
                                          : git_index_entrycount(index.pointer) == 0;
    if (unchanged)
        throw LibGit2Error(GIT_ERROR, GIT_ERROR_INDEX, QStringLiteral("no changes are staged for commit"));

    LibGit2Owned<git_tree, git_tree_free> tree;
    LibGit2Error::check(git_tree_lookup(tree.out(), handle, &treeId));
    LibGit2Owned<git_signature, git_signature_free> signature;
    if (!identity)
        LibGit2Error::check(git_signature_default(signature.out(), handle));
    else
        LibGit2Error::check(git_signature_now(signature.out(), identity->name.toUtf8().constData(),
                                              identity->email.toUtf8().constData()));
    const git_commit *parents[] = {parent.pointer};
    git_oid commitId;
    const QByteArray text = message.toUtf8();
    LibGit2Error::check(git_commit_create(&commitId, handle, "HEAD", signature.pointer, signature.pointer, nullptr,
                                          text.constData(), tree.pointer, parent.pointer ? 1 : 0, parents));
    LibGit2Owned<git_commit, git_commit_free> created;
    LibGit2Error::check(git_commit_lookup(created.out(), handle, &commitId));
    return GitCommit::fromLibgit2(created.pointer);
}
