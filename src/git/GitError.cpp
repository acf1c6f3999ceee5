#include "git/GitError.h"

#include "git/GitRemote.h"
#include "platform/NativePath.h"

GitError GitError::uncommittedChanges(const QString &message, const std::optional<QString> &suggestion)
{
    GitError error(Case::uncommittedChanges, {message});
    error.m_optional = suggestion;
    return error;
}

GitError GitError::stashNotFound(qint64 index)
{
    GitError error(Case::stashNotFound, {});
    error.m_number = index;
    return error;
}

GitError GitError::unknown(const std::optional<QString> &underlying)
{
    GitError error(Case::unknown, {});
    error.m_optional = underlying;
    return error;
}

GitError GitError::libgit2Error(qint64 code, const QString &message)
{
    GitError error(Case::libgit2Error, {message});
    error.m_number = code;
    return error;
}

GitError GitError::nestedRepository(const QByteArray &relativePath)
{
    GitError error(Case::nestedRepository, {NativePath::visibleName(relativePath)});
    error.m_nativePaths = {relativePath};
    return error;
}

GitError GitError::checkoutIncomplete(const QString &reason, const QList<QByteArray> &writtenPaths)
{
    QStringList names;
    for (const QByteArray &path : writtenPaths.mid(0, 10))
        names.append(NativePath::visibleName(path));
    if (writtenPaths.size() > 10)
        names.append(QStringLiteral("and %1 more").arg(writtenPaths.size() - 10));
    GitError error(Case::checkoutIncomplete, {reason, names.join(QStringLiteral(", "))});
    error.m_nativePaths = writtenPaths;
    return error;
}

GitError GitError::withFiles(Case kind, const QStringList &files)
{
    GitError error(kind, {});
    error.m_files = files;
    return error;
}

QString GitError::capitalized(const QString &text)
{
    QString result;
    result.reserve(text.size());
    bool wordStart = true;
    for (const QChar c : text) {
        if (c.isSpace()) {
            result.append(c);
            wordStart = true;
            continue;
        }
        result.append(wordStart ? c.toUpper() : c.toLower());
        wordStart = false;
    }
    return result;
}

QString GitError::errorDescription() const
{
    const QString count = QString::number(m_files.size());
    // A remote named by its URL must not show a token or password that the URL carries.
    const QString remote = GitRemote::withoutCredentials(text(0));
    switch (m_case) {
    case Case::repositoryNotFound: return QStringLiteral("Git repository not found at '%1'").arg(text(0));
    case Case::invalidRepository: return QStringLiteral("Invalid Git repository at '%1': %2").arg(text(0), text(1));
    case Case::corruptedRepository: return QStringLiteral("Git repository at '%1' appears to be corrupted").arg(text(0));
    case Case::permissionDenied: return QStringLiteral("Permission denied accessing '%1'").arg(text(0));
    case Case::uncommittedChanges: return text(0);
    case Case::mergeConflicts: return QStringLiteral("Merge conflicts in %1 file(s)").arg(count);
    case Case::rebaseConflicts: return QStringLiteral("Rebase conflicts in %1 file(s)").arg(count);
    case Case::cherryPickConflicts: return QStringLiteral("Cherry-pick conflicts in %1 file(s)").arg(count);
    case Case::detachedHead: return QStringLiteral("Detached HEAD state: %1").arg(text(0));
    case Case::operationInProgress: return QStringLiteral("A %1 operation is already in progress").arg(text(0));
    case Case::operationFailed: return QStringLiteral("%1 failed: %2").arg(capitalized(text(0)), text(1));
    case Case::operationCancelled: return QStringLiteral("%1 was cancelled").arg(capitalized(text(0)));
    case Case::stagingFailed: return QStringLiteral("Failed to stage '%1': %2").arg(text(0), text(1));
    case Case::unstagingFailed: return QStringLiteral("Failed to unstage '%1': %2").arg(text(0), text(1));
    case Case::branchNotFound: return QStringLiteral("Branch '%1' not found").arg(text(0));
    case Case::branchAlreadyExists: return QStringLiteral("Branch '%1' already exists").arg(text(0));
    case Case::invalidBranchName: return QStringLiteral("Invalid branch name '%1': %2").arg(text(0), text(1));
    case Case::unmergedBranch: return QStringLiteral("Branch '%1' has unmerged commits").arg(text(0));
    case Case::cannotDeleteCurrentBranch: return QStringLiteral("Cannot delete the currently checked out branch '%1'").arg(text(0));
    case Case::remoteNotFound: return QStringLiteral("Remote '%1' not found").arg(text(0));
    case Case::remoteAlreadyExists: return QStringLiteral("Remote '%1' already exists").arg(text(0));
    case Case::connectionFailed: return QStringLiteral("Failed to connect to '%1': %2").arg(remote, text(1));
    case Case::authenticationFailed: return QStringLiteral("Authentication failed for '%1'").arg(remote);
    case Case::pushRejected: return QStringLiteral("Push to '%1' was rejected: %2").arg(remote, text(1));
    case Case::sslCertificateError: return QStringLiteral("SSL certificate verification failed for '%1'").arg(remote);
    case Case::networkTimeout: return QStringLiteral("Connection to '%1' timed out").arg(remote);
    case Case::commitNotFound: return QStringLiteral("Commit '%1' not found").arg(text(0));
    case Case::commitFailed: return QStringLiteral("Commit failed: %1").arg(text(0));
    case Case::invalidSignature: return QStringLiteral("Invalid signature: %1").arg(text(0));
    case Case::stashNotFound: return QStringLiteral("Stash entry %1 not found").arg(m_number);
    case Case::stashConflicts: return QStringLiteral("Stash apply caused conflicts in %1 file(s)").arg(count);
    case Case::tagNotFound: return QStringLiteral("Tag '%1' not found").arg(text(0));
    case Case::tagAlreadyExists: return QStringLiteral("Tag '%1' already exists").arg(text(0));
    case Case::invalidTagName: return QStringLiteral("Invalid tag name '%1': %2").arg(text(0), text(1));
    case Case::fileNotFound: return QStringLiteral("File not found: '%1'").arg(text(0));
    case Case::filePermissionDenied: return QStringLiteral("Permission denied: '%1'").arg(text(0));
    case Case::fileLocked: return QStringLiteral("File is locked: '%1'").arg(text(0));
    case Case::invalidReference: return QStringLiteral("Invalid reference: '%1'").arg(text(0));
    case Case::invalidPath: return QStringLiteral("Invalid path: '%1'").arg(text(0));
    case Case::invalidConfiguration: return QStringLiteral("Invalid configuration '%1': %2").arg(text(0), text(1));
    case Case::submoduleNotFound: return QStringLiteral("Submodule '%1' not found").arg(text(0));
    case Case::submoduleNotInitialized: return QStringLiteral("Submodule '%1' is not initialized").arg(text(0));
    case Case::submoduleUpdateFailed: return QStringLiteral("Failed to update submodule '%1': %2").arg(text(0), text(1));
    case Case::inconsistentState:
        return QStringLiteral("Repository in inconsistent state: expected '%1', found '%2'").arg(text(0), text(1));
    case Case::operationNotAllowedInState:
        return QStringLiteral("Cannot perform '%1' while repository is in '%2' state").arg(text(0), text(1));
    case Case::conflictStateNotResolved: return QStringLiteral("Cannot continue %1: conflicts not resolved").arg(text(0));
    case Case::missingRequiredFile:
        return QStringLiteral("Cannot perform %1: required file '%2' is missing").arg(text(1), text(0));
    case Case::corruptedGitDirectory: return QStringLiteral("Git directory at '%1' is corrupted: %2").arg(text(0), text(1));
    case Case::unknown:
        return m_optional ? QStringLiteral("An unknown error occurred: ") + *m_optional
                          : QStringLiteral("An unknown error occurred");
    case Case::libgit2Error: return QStringLiteral("Git error (%1): %2").arg(m_number).arg(text(0));
    case Case::emptyCommitMessage: return QStringLiteral("Commit message cannot be empty");
    case Case::nothingToCommit: return QStringLiteral("Nothing to commit, working tree clean");
    case Case::nothingToStash: return QStringLiteral("No local changes to stash");
    case Case::diskFull: return QStringLiteral("Disk is full");
    case Case::nestedRepository:
        return QStringLiteral("'%1' holds another Git repository. Staging it would record only its current commit, "
                              "without an entry in .gitmodules: add it as a submodule instead, or leave it out.")
            .arg(text(0));
    case Case::checkoutIncomplete:
        return QStringLiteral("The checkout stopped half way (%1). These files were already written: %2. HEAD and the "
                              "index still name the commit checked out before, so the working tree mixes both.")
            .arg(text(0), text(1));
    }
    return QStringLiteral("An unknown error occurred");
}

std::optional<QString> GitError::recoverySuggestion() const
{
    const QString permissions = QStringLiteral("Check file permissions or run with appropriate privileges");
    switch (m_case) {
    case Case::repositoryNotFound:
        return QStringLiteral("Check that the path is correct and contains a Git repository, or initialize a new one with 'git init'");
    case Case::invalidRepository:
        return text(1).contains(QLatin1String("bare")) ? QStringLiteral("Clone the repository to a working directory")
                                                       : QStringLiteral("Try re-cloning the repository");
    case Case::corruptedRepository:
        return QStringLiteral("Try running 'git fsck' to check for corruption, or re-clone the repository");
    case Case::permissionDenied: return permissions;
    case Case::uncommittedChanges:
        return m_optional.value_or(QStringLiteral("Stash or commit your changes before proceeding"));
    case Case::mergeConflicts:
        return QStringLiteral("Resolve the conflicts in each file, then stage them and run 'git merge --continue'");
    case Case::rebaseConflicts:
        return QStringLiteral("Resolve the conflicts, stage the files, and run 'git rebase --continue'. Use 'git rebase --abort' to cancel");
    case Case::cherryPickConflicts:
        return QStringLiteral("Resolve the conflicts, stage the files, and run 'git cherry-pick --continue'. Use 'git cherry-pick --abort' to cancel");
    case Case::detachedHead: return QStringLiteral("Create a branch to save your work: 'git checkout -b new-branch-name'");
    case Case::operationInProgress:
        return QStringLiteral("Complete the %1 with '--continue', skip with '--skip', or cancel with '--abort'").arg(text(0));
    case Case::operationFailed: return QStringLiteral("Check the error details and try again");
    case Case::operationCancelled: return std::nullopt;
    case Case::stagingFailed: return QStringLiteral("Check that the file exists and you have permission to read it");
    case Case::unstagingFailed: return QStringLiteral("Verify the file is currently staged");
    case Case::branchNotFound: return QStringLiteral("Check the branch name or create a new branch");
    case Case::branchAlreadyExists: return QStringLiteral("Choose a different branch name or delete the existing branch first");
    case Case::invalidBranchName: return QStringLiteral("Choose a valid branch name. %1").arg(text(1));
    case Case::unmergedBranch:
        return QStringLiteral("Merge the branch first, or use force delete (-D) if you're sure you want to lose the commits");
    case Case::cannotDeleteCurrentBranch: return QStringLiteral("Switch to a different branch first");
    case Case::remoteNotFound: return QStringLiteral("Add the remote with 'git remote add <name> <url>'");
    case Case::remoteAlreadyExists: return QStringLiteral("Use a different name or update the existing remote URL");
    case Case::connectionFailed: return QStringLiteral("Check your network connection and the remote URL");
    case Case::authenticationFailed:
        return QStringLiteral("Verify your credentials. For SSH, ensure your key is added to ssh-agent. For HTTPS, check your username/password or token");
    case Case::pushRejected:
        return text(1).contains(QLatin1String("non-fast-forward"))
            ? QStringLiteral("Pull the latest changes first with 'git pull', resolve any conflicts, then push again")
            : QStringLiteral("Review the rejection reason and address the issue");
    case Case::sslCertificateError: return QStringLiteral("Verify the server's SSL certificate or configure Git to trust it");
    case Case::networkTimeout: return QStringLiteral("Check your network connection and try again");
    case Case::commitNotFound: return QStringLiteral("Verify the commit hash is correct");
    case Case::commitFailed: return QStringLiteral("Review the error details and ensure all staged files are valid");
    case Case::invalidSignature:
        return QStringLiteral("Configure your Git user name and email: 'git config user.name' and 'git config user.email'");
    case Case::stashNotFound: return QStringLiteral("View available stashes with 'git stash list'");
    case Case::stashConflicts: return QStringLiteral("Resolve the conflicts, then use 'git stash drop' to remove the stash entry");
    case Case::tagNotFound: return QStringLiteral("Check the tag name with 'git tag -l'");
    case Case::tagAlreadyExists: return QStringLiteral("Choose a different tag name or delete the existing tag first");
    case Case::invalidTagName: return QStringLiteral("Choose a valid tag name. %1").arg(text(1));
    case Case::fileNotFound: return QStringLiteral("Check that the file path is correct");
    case Case::filePermissionDenied: return permissions;
    case Case::fileLocked: return QStringLiteral("Close any applications that may have the file open");
    case Case::invalidReference: return QStringLiteral("Check the reference name (branch, tag, or commit hash)");
    case Case::invalidPath: return QStringLiteral("Verify the path is correct and doesn't contain invalid characters");
    case Case::invalidConfiguration: return QStringLiteral("Check the configuration value format");
    case Case::submoduleNotFound: return QStringLiteral("Verify the submodule name in .gitmodules");
    case Case::submoduleNotInitialized:
        return QStringLiteral("Initialize the submodule with 'git submodule init' followed by 'git submodule update'");
    case Case::submoduleUpdateFailed: return QStringLiteral("Check the submodule URL and your network connection");
    case Case::inconsistentState: return text(2);
    case Case::operationNotAllowedInState: return QStringLiteral("Complete or abort the current %1 operation first").arg(text(1));
    case Case::conflictStateNotResolved: return QStringLiteral("Resolve all conflicts in the conflicted files before continuing");
    case Case::missingRequiredFile: return QStringLiteral("The file '%1' is required. Check if it was deleted or moved").arg(text(0));
    case Case::corruptedGitDirectory: return QStringLiteral("Try running 'git fsck --full' to diagnose, or re-clone the repository");
    case Case::unknown: return QStringLiteral("Try the operation again. If the problem persists, check the Git logs");
    case Case::libgit2Error: return std::nullopt;
    case Case::emptyCommitMessage: return QStringLiteral("Provide a meaningful commit message describing your changes");
    case Case::nothingToCommit: return QStringLiteral("Stage some changes with 'git add' before committing");
    case Case::nothingToStash: return QStringLiteral("Make some changes to files before stashing");
    case Case::diskFull: return QStringLiteral("Free up disk space and try again");
    case Case::nestedRepository:
        return QStringLiteral("Add it as a submodule, which records where it comes from in .gitmodules, or leave it out");
    case Case::checkoutIncomplete:
        return QStringLiteral("Restore the written files from HEAD, or check the commit out again once the cause is mended");
    }
    return std::nullopt;
}
