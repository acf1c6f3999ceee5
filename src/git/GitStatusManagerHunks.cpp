// The hunk operations of the status manager: patches applied by the git program.
#include "git/GitStatusManager.h"

#include "git/GitCommandRunner.h"
#include "git/GitDiffManager.h"
#include "git/GitError.h"
#include "git/GitLogger.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

namespace {

QString hunkDetails(const QString &path, const GitDiffHunk &hunk)
{
    return QStringLiteral("file=%1, hunk=%2").arg(path, QString::fromUtf8(hunk.header.trimmed()));
}

QString listDetails(const QString &path, qsizetype count)
{
    return QStringLiteral("file=%1, count=%2").arg(path).arg(count);
}

} // namespace

void GitStatusManager::applyHunkPatch(const QByteArray &patch, const HunkOperation &operation, const GitFileDiff &file,
                                      const GitRepositoryPtr &repository)
{
    GitLogger &logger = GitLogger::shared();
    logger.operationStarted(operation.logName, operation.details);
    try {
        if (patch.isEmpty())
            throw GitError::operationFailed(operation.failureWord, operation.emptyReason);
        applyPatch(patch, operation.cached, operation.reverse, *repository);
    } catch (const std::exception &error) {
        logger.operationFailed(operation.logName, error);
        throw;
    }
    invalidateCache(*repository);
    logger.operationCompleted(operation.logName);
    postChanged(repository, operation.action, file.path);
}

void GitStatusManager::stageHunks(const QList<GitDiffHunk> &hunks, const GitFileDiff &file, const GitRepositoryPtr &repository)
{
    if (hunks.isEmpty())
        return;
    applyHunkPatch(GitDiffManager::unifiedPatchText(hunks, file),
                   {QStringLiteral("Stage hunks"), listDetails(file.path, hunks.size()), true, false,
                    QStringLiteral("stageHunks"), QStringLiteral("stage hunks"),
                    QStringLiteral("Failed to generate patch from hunks")},
                   file, repository);
}

void GitStatusManager::unstageHunks(const QList<GitDiffHunk> &hunks, const GitFileDiff &file, const GitRepositoryPtr &repository)
{
    if (hunks.isEmpty())
        return;
    applyHunkPatch(GitDiffManager::unifiedPatchText(hunks, file),
                   {QStringLiteral("Unstage hunks"), listDetails(file.path, hunks.size()), true, true,
                    QStringLiteral("unstageHunks"), QStringLiteral("unstage hunks"),
                    QStringLiteral("Failed to generate patch from hunks")},
                   file, repository);
}

void GitStatusManager::stageHunk(const GitDiffHunk &hunk, const GitFileDiff &file, const GitRepositoryPtr &repository)
{
    applyHunkPatch(GitDiffManager::hunkPatchText(hunk, file),
                   {QStringLiteral("Stage hunk"), hunkDetails(file.path, hunk), true, false, QStringLiteral("stageHunk"),
                    QStringLiteral("stage hunk"), QStringLiteral("Failed to generate patch from hunk")},
                   file, repository);
}

void GitStatusManager::unstageHunk(const GitDiffHunk &hunk, const GitFileDiff &file, const GitRepositoryPtr &repository)
{
    applyHunkPatch(GitDiffManager::hunkPatchText(hunk, file),
                   {QStringLiteral("Unstage hunk"), hunkDetails(file.path, hunk), true, true,
                    QStringLiteral("unstageHunk"), QStringLiteral("unstage hunk"),
                    QStringLiteral("Failed to generate patch from hunk")},
                   file, repository);
}

void GitStatusManager::discardHunk(const GitDiffHunk &hunk, const GitFileDiff &file, const GitRepositoryPtr &repository)
{
    applyHunkPatch(GitDiffManager::hunkPatchText(hunk, file),
                   {QStringLiteral("Discard hunk"), hunkDetails(file.path, hunk), false, true,
                    QStringLiteral("discardHunk"), QStringLiteral("discard hunk"),
                    QStringLiteral("Failed to generate patch from hunk")},
                   file, repository);
}

void GitStatusManager::applyPatch(const QByteArray &patch, bool cached, bool reverse, const GitRepository &repository)
{
    const QString workingDirectory = repository.workingDirectory();
    // The patch holds the user's file contents: a folder only the user can enter (0700) and a
    // file only the user can read (0600), both gone when the call returns.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/velmora-patch-XXXXXX"));
    if (!folder.isValid())
        throw GitError::operationFailed(QStringLiteral("apply patch"), folder.errorString());
    const QString patchPath = folder.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".patch");
    {
        QFile file(patchPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || file.write(patch) != patch.size() || !file.flush()) {
            throw GitError::operationFailed(QStringLiteral("apply patch"), file.errorString());
        }
    }
    GitCommand command(QStringLiteral("apply"));
    if (cached)
        command.arg(QStringLiteral("--cached"));
    if (reverse)
        command.arg(QStringLiteral("--reverse"));
    command.path(patchPath);
    const GitCommandResult result = GitCommandRunner().run(workingDirectory, command);
    if (!result.succeeded()) {
        const QString reason = result.errorOutput(QStringLiteral("Unknown error")).trimmed();
        throw GitError::operationFailed(reverse ? QStringLiteral("apply patch (reverse)") : QStringLiteral("apply patch"),
                                        reason);
    }
}
