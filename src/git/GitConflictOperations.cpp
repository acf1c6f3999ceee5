#include "git/GitConflictOperations.h"

#include "git/GitError.h"
#include "git/GitOperationLog.h"
#include "git/GitOperationsManager.h"

#include <QFile>
#include <QStringDecoder>

namespace {

const QString unknownError = QStringLiteral("Unknown error");

} // namespace

QString GitConflictOperations::name(Resolution resolution)
{
    switch (resolution) {
    case Resolution::ours:
        return QStringLiteral("ours");
    case Resolution::theirs:
        return QStringLiteral("theirs");
    case Resolution::manual:
        break;
    }
    return QStringLiteral("manual");
}

bool GitConflictOperations::hasConflictMarkers(const QString &text)
{
    static const QString markers[] = {QStringLiteral("<<<<<<<"), QStringLiteral("======="), QStringLiteral(">>>>>>>")};
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        for (const QString &marker : markers) {
            if (line.startsWith(marker) && (line.size() == marker.size() || line.at(marker.size()) == QLatin1Char(' ')))
                return true;
        }
    }
    return false;
}

GitCommand GitConflictOperations::conflictedFilesCommand()
{
    // NUL-separated: git quotes unusual names in line mode.
    return GitCommand(QStringLiteral("diff")).args({QStringLiteral("--name-only"), QStringLiteral("--diff-filter=U"), QStringLiteral("-z")});
}

GitCommand GitConflictOperations::showStageCommand(int stage, const QString &path)
{
    return GitCommand(QStringLiteral("show")).revision(QLatin1Char(':') + QString::number(stage) + QLatin1Char(':') + path);
}

GitCommand GitConflictOperations::takeSideCommand(Resolution side, const QString &path)
{
    return GitCommand(QStringLiteral("checkout"))
        .arg(side == Resolution::ours ? QStringLiteral("--ours") : QStringLiteral("--theirs"))
        .path(path);
}

GitCommand GitConflictOperations::addCommand(const QString &path)
{
    return GitCommand(QStringLiteral("add")).path(path);
}

QStringList GitConflictOperations::conflictedFiles(const GitRepository &repository) const
{
    const GitCommandResult run = m_frame.runGit(repository, conflictedFilesCommand());
    QStringList files;
    for (const QString &piece : run.output().split(QLatin1Char('\0'))) {
        // Several stages of one path may be listed; each path counts once.
        if (!piece.isEmpty() && !files.contains(piece))
            files.append(piece);
    }
    return files;
}

std::optional<QString> GitConflictOperations::conflictVersion(int stage, const QString &workingDirectory,
                                                              const QString &path) const
{
    try {
        const GitCommandResult run = m_frame.runner().run(workingDirectory, showStageCommand(stage, path));
        if (!run.succeeded())
            return std::nullopt;
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(run.standardOutput);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void GitConflictOperations::markResolved(const QString &path, const GitRepository &repository) const
{
    const GitOperationLog log(QStringLiteral("Mark resolved"), path);
    const GitCommandResult run = m_frame.runGit(repository, addCommand(path));
    if (!run.succeeded()) {
        const QString text = run.errorOutput(unknownError);
        log.failed(GitError::operationFailed(QStringLiteral("mark resolved"), text));
        throw GitOperationsManager::failure(QStringLiteral("mark resolved"), text);
    }
    log.completed();
    m_frame.dropStatusCache(repository);
}

void GitConflictOperations::resolve(const QString &path, Resolution resolution, const GitRepositoryPtr &repository) const
{
    const GitOperationLog log(QStringLiteral("Resolve conflict"), path + QStringLiteral(" using ") + name(resolution));
    const QString word = QStringLiteral("resolve conflict");
    const QString workingDirectory = repository->workingDirectory();
    if (resolution == Resolution::manual) {
        QFile file(workingDirectory + QLatin1Char('/') + path);
        if (!file.open(QIODevice::ReadOnly))
            throw GitError::fileNotFound(path);
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(file.readAll());
        if (decoder.hasError())
            throw GitError::operationFailed(word, QStringLiteral("File is not valid UTF-8 text"));
        if (hasConflictMarkers(text))
            throw GitError::operationFailed(word, QStringLiteral("File still contains conflict markers. Please edit the file to resolve conflicts."));
    } else {
        const GitCommandResult run = m_frame.runGit(*repository, takeSideCommand(resolution, path));
        if (!run.succeeded()) {
            const QString text = run.errorOutput(unknownError);
            log.failed(GitError::operationFailed(word, text));
            throw GitOperationsManager::failure(word, text);
        }
    }
    markResolved(path, *repository);
    log.completed();
    if (conflictedFiles(*repository).isEmpty())
        m_frame.post(GitOperationsManager::conflictsResolvedNotification, repository);
    m_frame.dropStatusCache(*repository);
}
