#include "git/GitHistoryManager.h"

#include "git/GitBlameReader.h"
#include "git/GitError.h"
#include "git/GitStatusReader.h"

#include <QFile>
#include <QHash>
#include <QTimeZone>

namespace {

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
    QStringLiteral("--format=%H%x00%P%x00%an%x00%ae%x00%at%x00%cn%x00%ce%x00%ct%x00%s");

GitHistoryManager::GitHistoryManager(GitCommandRunner runner) : m_runner(std::move(runner)) {}

std::optional<GitCommit> GitHistoryManager::parseLogLine(const QString &line)
{
    return parseLogRecord(line.toUtf8(), QTimeZone::systemTimeZone());
}

QString GitHistoryManager::NameCache::text(QByteArrayView bytes)
{
    Entry &entry = m_entries[qHash(bytes) % m_entries.size()];
    if (entry.bytes != bytes) {
        entry.bytes = bytes.toByteArray();
        entry.text = decoded(bytes);
    }
    return entry.text;
}

std::optional<GitCommit> GitHistoryManager::parseLogRecord(QByteArrayView record, const QTimeZone &zone, NameCache *names)
{
    // Read as bytes and each field decoded on its own: a history of 100,000 commits is parsed
    // while git is still writing it, so this must not cost more than git's own walk.
    // Fields end in NUL, which no name, address or subject can hold; a record is one line (git
    // joins a subject's lines).
    record = record.trimmed();
    QByteArrayView fields[8];
    for (QByteArrayView &field : fields) {
        const qsizetype end = record.indexOf('\0');
        if (end < 0)
            return std::nullopt;
        field = record.first(end);
        record = record.sliced(end + 1);
    }
    const auto when = [](QByteArrayView seconds) { return QDateTime::fromSecsSinceEpoch(number(seconds), Qt::UTC); };
    GitCommit commit;
    commit.id = QString::fromLatin1(fields[0]);
    commit.shortHash = commit.id.left(7);
    for (QByteArrayView parents = fields[1]; !parents.isEmpty();) {
        const qsizetype space = parents.indexOf(' ');
        commit.parentHashes.append(QString::fromLatin1(space < 0 ? parents : parents.first(space)));
        parents = space < 0 ? QByteArrayView() : parents.sliced(space + 1);
    }
    const auto text = [names](QByteArrayView bytes) { return names ? names->text(bytes) : decoded(bytes); };
    commit.author = {text(fields[2]), text(fields[3]), when(fields[4]), zone};
    commit.committer = {text(fields[5]), text(fields[6]), when(fields[7]), zone};
    commit.message = decoded(record); // the subject keeps any separator it holds
    commit.timestamp = commit.author.timestamp;
    return commit;
}

QList<GitCommit> GitHistoryManager::readLog(const GitRepository &repository, const GitCommand &command,
                                            std::optional<int> limit) const
{
    // Failures (a revision that names nothing, no commits yet) are an empty history; a damaged
    // repository says so.
    const GitCommandResult result = m_runner.run(repository, command);
    if (!result.succeeded()) {
        const QString reason = GitStatusReader::failureReason(result.errorOutput());
        if (reason.startsWith(QLatin1String("repository damaged: ")))
            throw GitError::operationFailed(QStringLiteral("log"), reason);
    }
    const QTimeZone zone = QTimeZone::systemTimeZone();
    QList<GitCommit> commits;
    for (const QByteArray &record : result.standardOutput.split('\n')) {
        if (std::optional<GitCommit> commit = parseLogRecord(record, zone))
            commits.append(*commit);
        if (limit && commits.size() >= *limit)
            break;
    }
    return commits;
}

GitCommand GitHistoryManager::historyCommand(const std::optional<QString> &revision)
{
    GitCommand command(QStringLiteral("log"));
    command.arg(logFormat);
    if (revision)
        command.revision(*revision);
    return command;
}

GitCommand GitHistoryManager::fileHistoryCommand(const QByteArray &path, bool follow)
{
    GitCommand command(QStringLiteral("log"));
    command.arg(logFormat);
    if (follow)
        command.arg(QStringLiteral("--follow"));
    return command.nativePath(path);
}

QList<GitCommit> GitHistoryManager::commitHistory(const GitRepository &repository, const std::optional<QString> &revision,
                                                  int limit, int skip) const
{
    if (limit <= 0)
        return {};
    // git leaves out the earlier pages itself, so a later page costs no more than the first.
    GitCommand command = historyCommand(revision);
    command.arg(QStringLiteral("--skip=%1").arg(qMax(0, skip))).arg(QStringLiteral("-n")).arg(QString::number(limit));
    return readLog(repository, command, limit);
}

QList<GitCommit> GitHistoryManager::fileHistory(const QByteArray &path, const GitRepository &repository, int limit,
                                                bool follow) const
{
    GitCommand command = fileHistoryCommand(path, follow);
    command.arg(QStringLiteral("-n")).arg(QString::number(limit));
    return readLog(repository, command, std::nullopt);
}

std::unique_ptr<GitHistoryManager::LogStream> GitHistoryManager::streamHistory(const GitRepository &repository,
                                                                               const std::optional<QString> &revision) const
{
    // The graph needs every child before its parents, in lines of history kept together, as
    // `git log --graph` orders them.
    GitCommand command = historyCommand(revision);
    command.arg(QStringLiteral("--topo-order"));
    return stream(repository, command);
}

std::unique_ptr<GitHistoryManager::LogStream> GitHistoryManager::streamCommitIds(const GitRepository &repository,
                                                                                 const std::optional<QString> &revision) const
{
    return stream(repository, GitCommand(QStringLiteral("rev-list")).revision(revision.value_or(QStringLiteral("HEAD"))));
}

std::unique_ptr<GitHistoryManager::LogStream> GitHistoryManager::streamFileHistory(const QByteArray &path,
                                                                                   const GitRepository &repository,
                                                                                   bool follow) const
{
    return stream(repository, fileHistoryCommand(path, follow));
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

QByteArray GitHistoryManager::blame(const GitRepository &repository, const GitCommand &command, const QByteArray &path,
                                   const std::optional<QString> &revision,
                                   const GitCommandRunner::CancelCheck &isCancelled) const
{
    const GitCommandResult result = m_runner.run(repository.workingDirectory(), command, {}, isCancelled);
    if (result.cancelled)
        return {};
    if (result.succeeded())
        return result.standardOutput;
    throwBlameFailure(repository, result, path, revision);
}

void GitHistoryManager::throwBlameFailure(const GitRepository &repository, const GitCommandResult &result,
                                          const QByteArray &path, const std::optional<QString> &revision)
{
    const QString error = result.errorOutput();
    if (error.contains(QLatin1String("no such path")) || error.contains(QLatin1String("does not exist")))
        throw GitError::fileNotFound(repository.workingDirectory() + QLatin1Char('/') + QFile::decodeName(path));
    if (revision && (error.contains(QLatin1String("bad revision")) || error.contains(QLatin1String("unknown revision"))))
        throw GitError::commitNotFound(*revision);
    throw GitError::operationFailed(QStringLiteral("blame"), GitStatusReader::failureReason(error));
}

QList<GitHistoryManager::BlameLine> GitHistoryManager::blameRange(const QByteArray &path, const GitRepository &repository,
                                                                  std::optional<int> startLine,
                                                                  std::optional<int> endLine) const
{
    GitCommand command(QStringLiteral("blame"));
    command.arg(QStringLiteral("--porcelain"));
    if (startLine && endLine)
        command.arg(QStringLiteral("-L")).arg(QStringLiteral("%1,%2").arg(*startLine).arg(*endLine));
    command.nativePath(path);
    return parseBlamePorcelain(blame(repository, command, path, std::nullopt));
}

QList<GitHistoryManager::BlameLine> GitHistoryManager::blameFile(const QByteArray &path, const QString &revision,
                                                                 const GitRepository &repository) const
{
    return parseBlamePorcelain(blamePorcelain(path, revision, repository));
}

QByteArray GitHistoryManager::blamePorcelain(const QByteArray &path, const std::optional<QString> &revision,
                                             const GitRepository &repository,
                                             const GitCommandRunner::CancelCheck &isCancelled) const
{
    return blame(repository, porcelainBlameCommand(path, revision), path, revision, isCancelled);
}

bool GitHistoryManager::blamePorcelain(const QByteArray &path, const std::optional<QString> &revision,
                                       const GitRepository &repository, const GitCommandRunner::OutputHandler &onOutput,
                                       const GitCommandRunner::CancelCheck &isCancelled) const
{
    const GitCommandResult result =
        m_runner.runStreaming(repository.workingDirectory(), porcelainBlameCommand(path, revision), onOutput, isCancelled);
    if (result.cancelled)
        return false;
    if (!result.succeeded())
        throwBlameFailure(repository, result, path, revision);
    return true;
}

GitCommand GitHistoryManager::porcelainBlameCommand(const QByteArray &path, const std::optional<QString> &revision)
{
    GitCommand command(QStringLiteral("blame"));
    command.arg(QStringLiteral("--porcelain"));
    if (revision) {
        // blame takes no "--end-of-options": a revision that could be read as an option is refused.
        if (revision->isEmpty() || revision->startsWith(QLatin1Char('-')))
            throw GitError::invalidReference(*revision);
        command.arg(*revision);
    }
    command.nativePath(path);
    return command;
}

QList<GitHistoryManager::BlameLine> GitHistoryManager::parseBlamePorcelain(const QByteArray &output)
{
    GitBlameReader reader(output);
    QList<GitBlameReader::Line> lines;
    QStringList texts;
    while (reader.read(4096, lines, texts) > 0) {
    }
    QList<BlameLine> result;
    result.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const GitBlameReader::Line &line = lines[i];
        GitBlameReader::Origin origin;
        if (line.origin >= 0)
            origin = reader.origins()[line.origin];
        else
            origin.authorTime = QDateTime::currentDateTimeUtc();
        result.append({line.lineNumber, origin.commitHash, origin.author, origin.authorEmail, origin.authorTime, texts[i],
                       line.originalLineNumber, origin.filename});
    }
    return result;
}
