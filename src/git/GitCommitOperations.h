#pragma once

#include "git/GitCommand.h"
#include "git/GitCommit.h"
#include "git/GitRepository.h"
#include "git/GitSignature.h"

#include <QString>

#include <optional>

class GitOperationsManager;

// New commits from the staged changes and amendments of HEAD's commit, and the reader of HEAD's
// commit that the operations making commits report with.
class GitCommitOperations
{
public:
    explicit GitCommitOperations(const GitOperationsManager &frame) : m_frame(frame) {}

    // git's own commit (hooks, signing and merge state as git handles them), the message as written.
    GitCommit commit(const GitRepositoryPtr &repository, const QString &message,
                     const std::optional<GitSignature> &author, bool amend) const;
    GitCommit runCommitCommand(const GitRepository &repository, const QString &message,
                               const std::optional<GitSignature> &author, bool amend) const;
    // Never throws: none for an unborn or unreadable HEAD.
    static std::optional<GitCommit> headCommit(const GitRepository &repository);
    // Throws emptyCommitMessage for a message of only white space; the message is committed untrimmed.
    static void validateMessage(const QString &message);

    // None when git finds an identity of its own here; else the Git preferences' "Default Author";
    // throws commitFailed saying how to set one when neither exists.
    static std::optional<GitSignature> identityForCommit(const GitRepository &repository);
    static GitCommand commitCommand(const QString &message, const std::optional<GitSignature> &author, bool amend);

private:

    const GitOperationsManager &m_frame;
};
