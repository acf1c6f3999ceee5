#include "git/GitStatusReader.h"

#include "git/GitError.h"
#include "git/GitRefNameText.h"
#include "git/GitRepository.h"
#include "platform/NativePath.h"

#include <QElapsedTimer>
#include <QFile>
#include <QUrl>

namespace {

GitFileStatus indexSide(char x)
{
    switch (x) {
    case 'M':
        return GitFileStatus::modified();
    case 'A':
        return GitFileStatus::added();
    case 'D':
        return GitFileStatus::deleted();
    case 'T':
        return GitFileStatus::typeChanged();
    default:
        return GitFileStatus::unmodified();
    }
}

GitFileStatus workingSide(char y)
{
    switch (y) {
    case 'M':
        return GitFileStatus::modified();
    case 'D':
        return GitFileStatus::deleted();
    case 'T':
        return GitFileStatus::typeChanged();
    default:
        return GitFileStatus::unmodified();
    }
}

// The field after `count` spaces of a record, to its end (a path may hold spaces).
QByteArray afterFields(const QByteArray &record, int count)
{
    qsizetype at = 0;
    for (int i = 0; i < count; ++i) {
        at = record.indexOf(' ', at);
        if (at < 0)
            return {};
        ++at;
    }
    return record.mid(at);
}

GitFileStatusEntry entryFor(const QByteArray &path, const QByteArray &base, GitFileStatus index, GitFileStatus working)
{
    return GitStatusReader::entry(path, base, index, working);
}

} // namespace

GitFileStatusEntry GitStatusReader::entry(const QByteArray &path, const QByteArray &base, GitFileStatus index,
                                          GitFileStatus working)
{
    GitFileStatusEntry entry;
    entry.nativePath = path;
    entry.path = QFile::decodeName(path);
    entry.url = NativePath::toUrl(base + path);
    entry.indexStatus = index;
    entry.workingStatus = working;
    return entry;
}

GitStatusReader::GitStatusReader(GitCommandRunner runner) : m_runner(std::move(runner)) {}

GitCommand GitStatusReader::command(const QStringList &relativePaths, Untracked untracked)
{
    QList<QByteArray> paths;
    for (const QString &path : relativePaths)
        paths.append(QFile::encodeName(path));
    return pathsCommand(paths, untracked);
}

GitCommand GitStatusReader::pathsCommand(const QList<QByteArray> &relativePaths, Untracked untracked)
{
    // A read: the builder switches off the repository's monitor hook and filter programs and
    // optional locks.
    GitCommand command(QStringLiteral("status"));
    command.arg(QStringLiteral("--porcelain=v2")).arg(QStringLiteral("-z")).arg(QStringLiteral("--branch"));
    command.arg(QStringLiteral("--no-renames")).arg(QStringLiteral("--ignore-submodules=dirty"));
    command.arg(untracked == Untracked::eachFile ? QStringLiteral("--untracked-files=all")
                                                 : QStringLiteral("--untracked-files=normal"));
    if (!relativePaths.isEmpty())
        command.nativePaths(relativePaths);
    return command;
}

QString GitStatusReader::failureReason(const QString &errorOutput)
{
    QString text = errorOutput.trimmed();
    static const char *const damage[] = {"corrupt", "bad object", "missing", "unable to read", "inflate",
                                         "packfile", "invalid object", "loose object", "bad tree", "broken",
                                         "no such commit", "cannot read", "lazy fetching disabled"};
    for (const char *word : damage) {
        if (!text.contains(QLatin1String(word), Qt::CaseInsensitive))
            continue;
        // git's fatal complaint names the object or pack; else its first line.
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QString line = lines.value(0).trimmed();
        for (const QString &candidate : lines) {
            if (candidate.startsWith(QLatin1String("fatal: ")))
                line = candidate.trimmed();
        }
        for (const QLatin1String prefix : {QLatin1String("fatal: "), QLatin1String("error: ")}) {
            if (line.startsWith(prefix))
                line = line.mid(prefix.size());
        }
        // A partial clone's object that was never fetched: reads do not fetch it.
        if (text.contains(QLatin1String("lazy fetching disabled")) || text.contains(QLatin1String("not allowed")))
            return QStringLiteral("repository damaged: object not present locally (") + line + QLatin1Char(')');
        return QStringLiteral("repository damaged: ") + line;
    }
    return text;
}

GitStatusReader::Result GitStatusReader::parse(const QByteArray &output, const QString &workingDirectory)
{
    Result result;
    const QByteArray base = QFile::encodeName(workingDirectory) + '/';
    const QList<QByteArray> records = output.split('\0');
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QByteArray &record = records.at(i);
        if (record.size() < 2)
            continue;
        switch (record.at(0)) {
        case '#': {
            if (record.startsWith("# branch.oid ")) {
                const QByteArray oid = record.mid(13);
                if (oid != "(initial)")
                    result.headCommitHash = QString::fromLatin1(oid);
            } else if (record.startsWith("# branch.head ")) {
                const QByteArray head = record.mid(14);
                result.isDetachedHead = head == "(detached)";
                if (!result.isDetachedHead)
                    result.branch = GitRefNameText::fromBytes(head);
            } else if (record.startsWith("# branch.ab ")) {
                const QList<QByteArray> counts = record.mid(12).split(' ');
                if (counts.size() == 2) {
                    result.aheadCount = counts.at(0).mid(1).toLongLong();
                    result.behindCount = counts.at(1).mid(1).toLongLong();
                }
            }
            break;
        }
        case '1':
        case '2': {
            if (record.size() < 4)
                break;
            const char x = record.at(2), y = record.at(3);
            // "2" (a rename or copy) is followed by the original path as a record of its own.
            const QByteArray path = afterFields(record, record.at(0) == '1' ? 8 : 9);
            if (record.at(0) == '2')
                ++i;
            if (!path.isEmpty())
                result.entries.append(entryFor(path, base, indexSide(x), workingSide(y)));
            break;
        }
        case 'u': {
            const QByteArray path = afterFields(record, 10);
            if (!path.isEmpty())
                result.entries.append(entryFor(path, base, GitFileStatus::unmodified(), GitFileStatus::conflicted()));
            break;
        }
        case '?':
            if (record.at(1) == ' ')
                result.entries.append(
                    entryFor(record.mid(2), base, GitFileStatus::unmodified(), GitFileStatus::untracked()));
            break;
        default:
            break;
        }
    }
    return result;
}

std::optional<GitStatusReader::Result> GitStatusReader::read(const GitRepository &repository,
                                                             const QStringList &relativeFolders, Untracked untracked,
                                                             const GitCommandRunner::CancelCheck &isCancelled) const
{
    QList<QByteArray> paths;
    for (const QString &path : relativeFolders)
        paths.append(QFile::encodeName(path));
    return readPaths(repository, paths, untracked, isCancelled);
}

std::optional<GitStatusReader::Result> GitStatusReader::readPaths(const GitRepository &repository,
                                                                  const QList<QByteArray> &relativeFolders, Untracked untracked,
                                                             const GitCommandRunner::CancelCheck &isCancelled) const
{
    const QString workingDirectory = repository.workingDirectory();
    QElapsedTimer clock;
    clock.start();
    bool timedOut = false;
    const qint64 limitMs = qint64(m_timeLimit * 1000);
    const GitCommandRunner::CancelCheck check = [&] {
        if (isCancelled && isCancelled())
            return true;
        timedOut = clock.elapsed() > limitMs;
        return timedOut;
    };

    const GitCommandResult status = m_runner.run(workingDirectory, pathsCommand(relativeFolders, untracked), {}, check);
    // git may have finished just as it was told to stop: its output was not read, so the answer
    // is none all the same, never an empty status.
    const bool stopped = status.cancelled || timedOut || (isCancelled && isCancelled());
    if (!stopped) {
        if (!status.succeeded())
            throw GitError::operationFailed(QStringLiteral("status"),
                                            failureReason(status.errorOutput(QStringLiteral("Unknown error"))));
        return parse(status.standardOutput, workingDirectory);
    }
    if (timedOut)
        throw GitError::operationFailed(QStringLiteral("status"),
                                        QStringLiteral("git did not answer within %1 s").arg(m_timeLimit));
    return std::nullopt;
}
