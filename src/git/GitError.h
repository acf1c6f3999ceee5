#pragma once

#include "git/DescribedError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The one error type of all Git work. Each case carries the facts of the failure and turns
// them into a fixed English description and, for all but two cases, a recovery suggestion.
// Paths of file locations are kept as plain path texts.
class GitError : public DescribedError
{
public:
    enum class Case {
        repositoryNotFound, invalidRepository, corruptedRepository, permissionDenied, uncommittedChanges,
        mergeConflicts, rebaseConflicts, cherryPickConflicts, detachedHead, operationInProgress,
        operationFailed, operationCancelled, stagingFailed, unstagingFailed, branchNotFound,
        branchAlreadyExists, invalidBranchName, unmergedBranch, cannotDeleteCurrentBranch, remoteNotFound,
        remoteAlreadyExists, connectionFailed, authenticationFailed, pushRejected, sslCertificateError,
        networkTimeout, commitNotFound, commitFailed, invalidSignature, stashNotFound,
        stashConflicts, tagNotFound, tagAlreadyExists, invalidTagName, fileNotFound,
        filePermissionDenied, fileLocked, invalidReference, invalidPath, invalidConfiguration,
        submoduleNotFound, submoduleNotInitialized, submoduleUpdateFailed, inconsistentState,
        operationNotAllowedInState, conflictStateNotResolved, missingRequiredFile, corruptedGitDirectory,
        unknown, libgit2Error, emptyCommitMessage, nothingToCommit, nothingToStash, diskFull,
        nestedRepository, checkoutIncomplete
    };

    static GitError repositoryNotFound(const QString &path) { return {Case::repositoryNotFound, {path}}; }
    static GitError invalidRepository(const QString &path, const QString &reason) { return {Case::invalidRepository, {path, reason}}; }
    static GitError corruptedRepository(const QString &path) { return {Case::corruptedRepository, {path}}; }
    static GitError permissionDenied(const QString &path) { return {Case::permissionDenied, {path}}; }
    static GitError uncommittedChanges(const QString &message, const std::optional<QString> &suggestion = std::nullopt);
    static GitError mergeConflicts(const QStringList &files) { return withFiles(Case::mergeConflicts, files); }
    static GitError rebaseConflicts(const QStringList &files) { return withFiles(Case::rebaseConflicts, files); }
    static GitError cherryPickConflicts(const QStringList &files) { return withFiles(Case::cherryPickConflicts, files); }
    static GitError detachedHead(const QString &message) { return {Case::detachedHead, {message}}; }
    static GitError operationInProgress(const QString &operation) { return {Case::operationInProgress, {operation}}; }
    static GitError operationFailed(const QString &operation, const QString &reason) { return {Case::operationFailed, {operation, reason}}; }
    static GitError operationCancelled(const QString &operation) { return {Case::operationCancelled, {operation}}; }
    static GitError stagingFailed(const QString &path, const QString &reason) { return {Case::stagingFailed, {path, reason}}; }
    static GitError unstagingFailed(const QString &path, const QString &reason) { return {Case::unstagingFailed, {path, reason}}; }
    static GitError branchNotFound(const QString &name) { return {Case::branchNotFound, {name}}; }
    static GitError branchAlreadyExists(const QString &name) { return {Case::branchAlreadyExists, {name}}; }
    static GitError invalidBranchName(const QString &name, const QString &reason) { return {Case::invalidBranchName, {name, reason}}; }
    static GitError unmergedBranch(const QString &name) { return {Case::unmergedBranch, {name}}; }
    static GitError cannotDeleteCurrentBranch(const QString &name) { return {Case::cannotDeleteCurrentBranch, {name}}; }
    static GitError remoteNotFound(const QString &name) { return {Case::remoteNotFound, {name}}; }
    static GitError remoteAlreadyExists(const QString &name) { return {Case::remoteAlreadyExists, {name}}; }
    static GitError connectionFailed(const QString &remote, const QString &reason) { return {Case::connectionFailed, {remote, reason}}; }
    static GitError authenticationFailed(const QString &remote) { return {Case::authenticationFailed, {remote}}; }
    static GitError pushRejected(const QString &remote, const QString &reason) { return {Case::pushRejected, {remote, reason}}; }
    static GitError sslCertificateError(const QString &remote) { return {Case::sslCertificateError, {remote}}; }
    static GitError networkTimeout(const QString &remote) { return {Case::networkTimeout, {remote}}; }
    static GitError commitNotFound(const QString &hash) { return {Case::commitNotFound, {hash}}; }
    static GitError commitFailed(const QString &reason) { return {Case::commitFailed, {reason}}; }
    static GitError invalidSignature(const QString &reason) { return {Case::invalidSignature, {reason}}; }
    static GitError stashNotFound(qint64 index);
    static GitError stashConflicts(const QStringList &files) { return withFiles(Case::stashConflicts, files); }
    static GitError tagNotFound(const QString &name) { return {Case::tagNotFound, {name}}; }
    static GitError tagAlreadyExists(const QString &name) { return {Case::tagAlreadyExists, {name}}; }
    static GitError invalidTagName(const QString &name, const QString &reason) { return {Case::invalidTagName, {name, reason}}; }
    static GitError fileNotFound(const QString &path) { return {Case::fileNotFound, {path}}; }
    static GitError filePermissionDenied(const QString &path) { return {Case::filePermissionDenied, {path}}; }
    static GitError fileLocked(const QString &path) { return {Case::fileLocked, {path}}; }
    static GitError invalidReference(const QString &ref) { return {Case::invalidReference, {ref}}; }
    static GitError invalidPath(const QString &path) { return {Case::invalidPath, {path}}; }
    static GitError invalidConfiguration(const QString &key, const QString &reason) { return {Case::invalidConfiguration, {key, reason}}; }
    static GitError submoduleNotFound(const QString &name) { return {Case::submoduleNotFound, {name}}; }
    static GitError submoduleNotInitialized(const QString &name) { return {Case::submoduleNotInitialized, {name}}; }
    static GitError submoduleUpdateFailed(const QString &name, const QString &reason) { return {Case::submoduleUpdateFailed, {name, reason}}; }
    static GitError inconsistentState(const QString &expected, const QString &actual, const QString &suggestion) { return {Case::inconsistentState, {expected, actual, suggestion}}; }
    static GitError operationNotAllowedInState(const QString &operation, const QString &state) { return {Case::operationNotAllowedInState, {operation, state}}; }
    static GitError conflictStateNotResolved(const QString &operation) { return {Case::conflictStateNotResolved, {operation}}; }
    static GitError missingRequiredFile(const QString &file, const QString &operation) { return {Case::missingRequiredFile, {file, operation}}; }
    static GitError corruptedGitDirectory(const QString &path, const QString &details) { return {Case::corruptedGitDirectory, {path, details}}; }
    // `underlying` is the underlying error's description, when there is one.
    static GitError unknown(const std::optional<QString> &underlying = std::nullopt);
    static GitError libgit2Error(qint64 code, const QString &message);
    static GitError emptyCommitMessage() { return {Case::emptyCommitMessage, {}}; }
    static GitError nothingToCommit() { return {Case::nothingToCommit, {}}; }
    static GitError nothingToStash() { return {Case::nothingToStash, {}}; }
    static GitError diskFull() { return {Case::diskFull, {}}; }
    // Staging met a folder that is a Git repository of its own (`relativePath`, the file
    // system's bytes, relative to the working tree): the index was left as it was, and the
    // user chooses between adding it as a submodule and leaving it out.
    static GitError nestedRepository(const QByteArray &relativePath);
    // A checkout stopped after writing `writtenPaths` (relative, the file system's bytes) while
    // HEAD and the index still name the commit checked out before; `reason` is what stopped it.
    static GitError checkoutIncomplete(const QString &reason, const QList<QByteArray> &writtenPaths);

    Case kind() const { return m_case; }
    // The payload texts in declaration order (a path first for the cases that carry one).
    const QStringList &texts() const { return m_texts; }
    const QStringList &files() const { return m_files; }
    qint64 number() const { return m_number; }
    // The paths of nestedRepository (one) and checkoutIncomplete, exactly as on disk.
    const QList<QByteArray> &nativePaths() const { return m_nativePaths; }

    QString errorDescription() const;
    std::optional<QString> recoverySuggestion() const;
    QString localizedDescription() const override { return errorDescription(); }

    // Each whitespace-separated word with its first letter upper case and the rest lower case.
    static QString capitalized(const QString &text);

private:
    GitError(Case kind, QStringList texts) : m_case(kind), m_texts(std::move(texts)) {}
    static GitError withFiles(Case kind, const QStringList &files);
    QString text(int index) const { return m_texts.value(index); }

    Case m_case;
    QStringList m_texts;
    QStringList m_files;
    qint64 m_number = 0;
    QList<QByteArray> m_nativePaths;
    std::optional<QString> m_optional;
};
