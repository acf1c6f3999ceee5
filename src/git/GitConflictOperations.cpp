/*
 * Lists conflicted paths, reads one stage of a conflicted file from the index, and settles a
 * conflict by taking a side or accepting the file as edited by hand. Static builders make the git
 * commands, and the other methods run them through m_frame. Paths stay raw bytes between git's
 * NUL-separated output and its arguments, and are decoded only for display and for
 * conflictedFiles. resolve must finish its checks or its checkout before markResolved stages the
 * file, because staging is what ends the conflict in the index.
 */
#include "git/GitConflictOperations.h"

#include "git/GitError.h"
#include "git/GitOperationLog.h"
#include "git/GitOperationsManager.h"
#include "platform/NativePath.h"

#include <QFile>
#include <QStringDecoder>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString unknownError = QStringLiteral("Unknown error");

// The whole file at `path` (the file system's bytes); none when it cannot be read.
std::optional<QByteArray> readWhole(const QByteArray &path)
{
    // Opening by the raw bytes avoids a round trip through QString, which could change a name that
    // is not valid text. O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    // AutoCloseHandle hands the descriptor to QFile once this succeeds; on failure it is closed by
    // hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    return file.readAll();
}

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
        // In a file with CRLF line ends the separator reads "=======\r", which would fail the test
        // below.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        for (const QString &marker : markers) {
            // A marker counts only at the start of a line and when the line ends or a space
            // follows: "<<<<<<< HEAD" matches, while eight "=" do not, since the character at
            // index 7 is another "=".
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

GitCommand GitConflictOperations::stagesCommand(const QByteArray &path)
{
    return GitCommand(QStringLiteral("ls-files")).args({QStringLiteral("-u"), QStringLiteral("-z")}).nativePath(path);
}

GitCommand GitConflictOperations::takeSideCommand(Resolution side, const QByteArray &path)
{
    // Every value but ours selects theirs, so callers must not pass manual; resolve handles that
    // case apart.
    return GitCommand(QStringLiteral("checkout"))
        .arg(side == Resolution::ours ? QStringLiteral("--ours") : QStringLiteral("--theirs"))
        .nativePath(path);
}

GitCommand GitConflictOperations::addCommand(const QByteArray &path)
{
    return GitCommand(QStringLiteral("add")).nativePath(path);
}

QList<QByteArray> GitConflictOperations::conflictedNativeFiles(const GitRepository &repository) const
{
    const GitCommandResult run = m_frame.runGit(repository, conflictedFilesCommand());
    QList<QByteArray> files;
    for (const QByteArray &piece : run.standardOutput.split('\0')) {
        // Several stages of one path may be listed; each path counts once.
        if (!piece.isEmpty() && !files.contains(piece))
            files.append(piece);
    }
    return files;
}

QStringList GitConflictOperations::conflictedFiles(const GitRepository &repository) const
{
    QStringList files;
    for (const QByteArray &path : conflictedNativeFiles(repository))
        files.append(QFile::decodeName(path));
    return files;
}

std::optional<QByteArray> GitConflictOperations::conflictVersionBytes(int stage, const QString &workingDirectory,
                                                                     const QByteArray &path) const
{
    try {
        // The entry of that stage names its object; the object is read by its id, so the path
        // never goes through a revision's text.
        const GitCommandResult entries = m_frame.runner().run(workingDirectory, stagesCommand(path));
        if (!entries.succeeded())
            return std::nullopt;
        QString object;
        // A record looks like "100644 <id> 2\t<path>": the part before the tab splits into mode,
        // object id and stage. With stage 2 asked for, this record gives its id. Comparing the
        // whole path rejects entries that git matched only because they lie below it.
        for (const QByteArray &record : entries.standardOutput.split('\0')) {
            const qsizetype tab = record.indexOf('\t');
            const QList<QByteArray> fields = record.left(tab).split(' ');
            if (tab > 0 && record.mid(tab + 1) == path && fields.size() == 3 && fields[2] == QByteArray::number(stage))
                object = QString::fromLatin1(fields[1]);
        }
        // The stage is absent when that side has no such file, for example after a deletion. An
        // empty file differs: it returns empty bytes, not none.
        if (object.isEmpty())
            return std::nullopt;
        const GitCommandResult run = m_frame.runner().run(
            workingDirectory, GitCommand(QStringLiteral("cat-file")).arg(QStringLiteral("blob")).revision(object));
        if (!run.succeeded())
            return std::nullopt;
        return run.standardOutput;
    } catch (const std::exception &) {
        // A git that cannot be started also ends here, so callers see none rather than an
        // exception.
        return std::nullopt;
    }
}

void GitConflictOperations::markResolved(const QByteArray &path, const GitRepository &repository) const
{
    const GitOperationLog log(QStringLiteral("Mark resolved"), NativePath::visibleName(path));
    const GitCommandResult run = m_frame.runGit(repository, addCommand(path));
    if (!run.succeeded()) {
        const QString text = run.errorOutput(unknownError);
        log.failed(GitError::operationFailed(QStringLiteral("mark resolved"), text));
        throw GitOperationsManager::failure(QStringLiteral("mark resolved"), text);
    }
    log.completed();
    m_frame.dropStatusCache(repository);
}

void GitConflictOperations::resolve(const QByteArray &path, Resolution resolution, const GitRepositoryPtr &repository) const
{
    const QString shown = NativePath::visibleName(path);
    const GitOperationLog log(QStringLiteral("Resolve conflict"), shown + QStringLiteral(" using ") + name(resolution));
    const QString word = QStringLiteral("resolve conflict");
    const QString workingDirectory = repository->workingDirectory();
    // Manual takes the working file as it stands, so it is checked before anything is staged; a
    // throw in this branch leaves the index as it was.
    if (resolution == Resolution::manual) {
        const std::optional<QByteArray> bytes = readWhole(QFile::encodeName(workingDirectory) + '/' + path);
        if (!bytes)
            throw GitError::fileNotFound(shown);
        QStringDecoder decoder(QStringDecoder::Utf8);
        // The decoder converts only when its result is assigned to the QString, so hasError has
        // meaning only after this line.
        const QString text = decoder(*bytes);
        if (decoder.hasError())
            throw GitError::operationFailed(word, QStringLiteral("File is not valid UTF-8 text"));
        if (hasConflictMarkers(text))
            throw GitError::operationFailed(word, QStringLiteral("File still contains conflict markers. Please edit the file to resolve conflicts."));
    } else {
        // Checkout replaces the working file with the chosen side but leaves the index entries
        // unmerged, so markResolved is still needed. It fails when that side has no version of the
        // file.
        const GitCommandResult run = m_frame.runGit(*repository, takeSideCommand(resolution, path));
        if (!run.succeeded()) {
            const QString text = run.errorOutput(unknownError);
            log.failed(GitError::operationFailed(word, text));
            throw GitOperationsManager::failure(word, text);
        }
    }
    // Writes a log entry of its own inside this one, and throws on failure, so neither the
    // completion nor the notification below is reached.
    markResolved(path, *repository);
    log.completed();
    // The list is read again after staging, so the notification goes out only when no conflicted
    // path is left: with two conflicts, resolving the first posts nothing.
    if (conflictedFiles(*repository).isEmpty())
        m_frame.post(GitOperationsManager::conflictsResolvedNotification, repository);
    m_frame.dropStatusCache(*repository);
}
