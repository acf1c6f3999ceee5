#include "git/GitHistoryManager.h"

#include "git/GitError.h"

#include <QHash>
#include <QTimeZone>

namespace {

const QChar fieldSeparator(0x1f);

QDateTime secondsSinceEpoch(const QString &text)
{
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok);
    return QDateTime::fromSecsSinceEpoch(ok ? seconds : 0, Qt::UTC);
}

GitSignature signature(const QString &name, const QString &email, const QString &time)
{
    return {name, email, secondsSinceEpoch(time), QTimeZone::systemTimeZone()};
}

bool isHexadecimal(QByteArrayView text)
{
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

qint64 number(QByteArrayView text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : 0;
}

QString decoded(QByteArrayView bytes)
{
    return QString::fromUtf8(bytes); // invalid sequences become U+FFFD
}

} // namespace

const QString GitHistoryManager::logFormat =
    QStringLiteral("--format=%H%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%cn%x1f%ce%x1f%ct%x1f%s");

GitHistoryManager::GitHistoryManager(GitCommandRunner runner) : m_runner(std::move(runner)) {}

std::optional<GitCommit> GitHistoryManager::parseLogLine(const QString &line)
{
    const QStringList parts = line.split(fieldSeparator);
    if (parts.size() < 9)
        return std::nullopt;
    GitCommit commit;
    commit.id = parts[0];
    commit.shortHash = parts[0].left(7);
    commit.parentHashes = parts[1].isEmpty() ? QStringList() : parts[1].split(QLatin1Char(' '));
    commit.author = signature(parts[2], parts[3], parts[4]);
    commit.committer = signature(parts[5], parts[6], parts[7]);
    commit.message = parts.mid(8).join(fieldSeparator);
    commit.timestamp = commit.author.timestamp;
    return commit;
}

QList<GitCommit> GitHistoryManager::readLog(const GitRepository &repository, const GitCommand &command,
                                            std::optional<int> limit) const
{
    // Failures (a revision that names nothing, no commits yet) are an empty history.
    const GitCommandResult result = m_runner.run(repository, command);
    QList<GitCommit> commits;
    for (const QByteArray &record : result.standardOutput.split('\0')) {
        const QString line = decoded(record).trimmed();
        if (line.isEmpty())
            continue;
        if (std::optional<GitCommit> commit = parseLogLine(line))
            commits.append(*commit);
        if (limit && commits.size() >= *limit)
            break;
    }
    return commits;
}

QList<GitCommit> GitHistoryManager::commitHistory(const GitRepository &repository, const std::optional<QString> &revision,
                                                  int limit, int skip) const
{
    if (limit <= 0)
        return {};
    // git leaves out the earlier pages itself, so a later page costs no more than the first.
    GitCommand command(QStringLiteral("log"));
    command.arg(logFormat).arg(QStringLiteral("-z")).arg(QStringLiteral("--skip=%1").arg(qMax(0, skip)))
        .arg(QStringLiteral("-n")).arg(QString::number(limit));
    if (revision)
        command.revision(*revision);
    return readLog(repository, command, limit);
}

QList<GitCommit> GitHistoryManager::fileHistory(const QString &path, const GitRepository &repository, int limit,
                                                bool follow) const
{
    GitCommand command(QStringLiteral("log"));
    command.arg(logFormat).arg(QStringLiteral("-z"));
    if (follow)
        command.arg(QStringLiteral("--follow"));
    command.arg(QStringLiteral("-n")).arg(QString::number(limit)).path(path);
    return readLog(repository, command, std::nullopt);
}

QString GitHistoryManager::singleCommit(const GitRepository &repository, const QString &hash,
                                       const QString &format) const
{
    const GitCommandResult result = m_runner.run(
        repository, GitCommand(QStringLiteral("log")).arg(QStringLiteral("-1")).arg(format).revision(hash));
    if (!result.succeeded()) {
        const QString error = result.errorOutput();
        if (error.contains(QLatin1String("ambiguous")) && !error.contains(QLatin1String("unknown revision")))
            throw GitError::operationFailed(QStringLiteral("log"), error.trimmed());
        throw GitError::commitNotFound(hash);
    }
    return decoded(result.standardOutput);
}

GitCommit GitHistoryManager::commitDetails(const QString &hash, const GitRepository &repository) const
{
    const QString output = singleCommit(repository, hash, logFormat).trimmed();
    if (!output.isEmpty()) {
        if (std::optional<GitCommit> commit = parseLogLine(output))
            return *commit;
    }
    throw GitError::commitNotFound(hash);
}

QString GitHistoryManager::fullCommitMessage(const QString &hash, const GitRepository &repository) const
{
    return singleCommit(repository, hash, QStringLiteral("--format=%B")).trimmed();
}

QList<GitHistoryManager::BlameLine> GitHistoryManager::blame(const GitRepository &repository, const GitCommand &command,
                                                             const QString &path,
                                                             const std::optional<QString> &revision) const
{
    const GitCommandResult result = m_runner.run(repository, command);
    if (result.succeeded())
        return parseBlamePorcelain(result.standardOutput);
    const QString error = result.errorOutput();
    if (error.contains(QLatin1String("no such path")) || error.contains(QLatin1String("does not exist")))
        throw GitError::fileNotFound(repository.workingDirectory() + QLatin1Char('/') + path);
    if (revision && (error.contains(QLatin1String("bad revision")) || error.contains(QLatin1String("unknown revision"))))
        throw GitError::commitNotFound(*revision);
    throw GitError::operationFailed(QStringLiteral("blame"), error.trimmed());
}

QList<GitHistoryManager::BlameLine> GitHistoryManager::blameRange(const QString &path, const GitRepository &repository,
                                                                  std::optional<int> startLine,
                                                                  std::optional<int> endLine) const
{
    GitCommand command(QStringLiteral("blame"));
    command.arg(QStringLiteral("--porcelain"));
    if (startLine && endLine)
        command.arg(QStringLiteral("-L")).arg(QStringLiteral("%1,%2").arg(*startLine).arg(*endLine));
    command.path(path);
    return blame(repository, command, path, std::nullopt);
}

QList<GitHistoryManager::BlameLine> GitHistoryManager::blameFile(const QString &path, const QString &revision,
                                                                 const GitRepository &repository) const
{
    // blame takes no "--end-of-options": a revision that could be read as an option is refused.
    if (revision.isEmpty() || revision.startsWith(QLatin1Char('-')))
        throw GitError::invalidReference(revision);
    GitCommand command(QStringLiteral("blame"));
    command.arg(QStringLiteral("--porcelain")).arg(revision).path(path);
    return blame(repository, command, path, revision);
}

QList<GitHistoryManager::BlameLine> GitHistoryManager::parseBlamePorcelain(const QByteArray &output)
{
    struct Details {
        QString author;
        QString email;
        QDateTime time = QDateTime::currentDateTimeUtc();
        std::optional<QString> filename;
    };
    QHash<QString, Details> details;
    QString hash;
    qint64 sourceLine = 0;
    qint64 finalLine = 0;
    QList<BlameLine> lines;
    for (QByteArray line : output.split('\n')) {
        if (line.startsWith('\t')) {
            QByteArray content = line.mid(1);
            if (content.endsWith('\r'))
                content.chop(1);
            const Details &known = details[hash];
            lines.append({finalLine, hash, known.author, known.email, known.time, decoded(content), sourceLine,
                          known.filename});
            continue;
        }
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() >= 40 && isHexadecimal(QByteArrayView(line).first(40))) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() >= 3 && parts[0].size() == 40) {
                hash = QString::fromLatin1(parts[0]);
                sourceLine = number(parts[1]);
                finalLine = number(parts[2]);
                if (!details.contains(hash))
                    details.insert(hash, Details());
            }
            continue;
        }
        Details &current = details[hash];
        if (line.startsWith("author ")) {
            current.author = decoded(line.mid(7));
        } else if (line.startsWith("author-mail ")) {
            QString mail = decoded(line.mid(12));
            while (mail.startsWith(QLatin1Char('<')))
                mail.remove(0, 1);
            while (mail.endsWith(QLatin1Char('>')))
                mail.chop(1);
            current.email = mail;
        } else if (line.startsWith("author-time ")) {
            bool ok = false;
            const qint64 seconds = line.mid(12).toLongLong(&ok);
            if (ok)
                current.time = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        } else if (line.startsWith("filename ")) {
            current.filename = decoded(line.mid(9));
        }
    }
    return lines;
}
