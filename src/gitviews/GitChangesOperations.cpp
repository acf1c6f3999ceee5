#include "gitviews/GitChangesOperations.h"

#include "git/DescribedError.h"
#include "git/GitStatusManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

GitChangesOperations::GitChangesOperations(GitCommandRunner runner) : m_runner(std::move(runner)) {}

GitCommand GitChangesOperations::commitCommand(const QString &message)
{
    // "-m" always takes the next argument as its value, so a message that starts with "-" stays a message.
    return GitCommand(QStringLiteral("commit")).arg(QStringLiteral("-m")).arg(message);
}

GitCommand GitChangesOperations::unstageCommand(const QString &relativePath)
{
    // No "HEAD": without a first commit git then takes the path out of the index, where naming
    // HEAD would fail because it cannot be resolved yet.
    return GitCommand(QStringLiteral("reset")).arg(QStringLiteral("-q")).path(relativePath);
}

GitCommand GitChangesOperations::discardCommand(const QString &relativePath)
{
    return GitCommand(QStringLiteral("checkout")).path(relativePath);
}

GitCommand GitChangesOperations::upstreamCommand()
{
    return GitCommand(QStringLiteral("rev-parse"))
        .args({QStringLiteral("--abbrev-ref"), QStringLiteral("--symbolic-full-name"), QStringLiteral("@{u}")});
}

GitCommand GitChangesOperations::unpushedFilesCommand(const QString &upstream)
{
    // Three dots: what HEAD changed since it left the upstream. Two would also list the files
    // that only the upstream changed once the branch is behind.
    return GitCommand(QStringLiteral("diff"))
        .args({QStringLiteral("--name-only"), QStringLiteral("-z")})
        .revision(upstream + QStringLiteral("...HEAD"));
}

GitCommand GitChangesOperations::pendingPushCommand()
{
    return GitCommand(QStringLiteral("rev-list")).args({QStringLiteral("--count"), QStringLiteral("@{u}..HEAD")});
}

GitCommand GitChangesOperations::aheadBehindCommand()
{
    return GitCommand(QStringLiteral("rev-list"))
        .args({QStringLiteral("--left-right"), QStringLiteral("--count"), QStringLiteral("HEAD...@{u}")});
}

GitCommand GitChangesOperations::unbornBranchCommand()
{
    return GitCommand(QStringLiteral("symbolic-ref")).args({QStringLiteral("--short"), QStringLiteral("-q"), QStringLiteral("HEAD")});
}

GitCommand GitChangesOperations::recentMessagesCommand()
{
    return GitCommand(QStringLiteral("log"))
        .args({QStringLiteral("--format=%s"), QStringLiteral("-n"), QStringLiteral("15")});
}

QString GitChangesOperations::commitMessage(const QString &typed)
{
    const QString trimmed = typed.trimmed();
    return trimmed.isEmpty() ? emptyCommitMessage : trimmed;
}

QString GitChangesOperations::branchLine(const GitRepositoryStatus &status)
{
    if (!status.currentBranch)
        return QStringLiteral("Detached HEAD");
    QString line = QStringLiteral("On branch: ") + *status.currentBranch;
    QStringList counts;
    if (status.aheadCount > 0)
        counts << QStringLiteral("\u2191") + QString::number(status.aheadCount);
    if (status.behindCount > 0)
        counts << QStringLiteral("\u2193") + QString::number(status.behindCount);
    if (!counts.isEmpty())
        line += QStringLiteral(" (") + counts.join(QLatin1Char(' ')) + QLatin1Char(')');
    return line;
}

QString GitChangesOperations::recentMessageTitle(const QString &subject)
{
    if (subject.size() < 61)
        return subject;
    qsizetype cut = 57;
    // Never split a character made of two UTF-16 units.
    if (subject.at(cut - 1).isHighSurrogate())
        --cut;
    return subject.left(cut) + QStringLiteral("...");
}

QStringList GitChangesOperations::splitNulSeparated(const QByteArray &bytes)
{
    QStringList result;
    for (const QByteArray &part : bytes.split('\0')) {
        if (!part.isEmpty())
            result << QString::fromUtf8(part);
    }
    return result;
}

GitStatusSnapshot GitChangesOperations::snapshot(const GitRepository &repository, GitStatusManager &statusManager) const
{
    GitStatusSnapshot snapshot;
    GitRepositoryStatus status;
    QList<GitFileStatusEntry> entries;
    try {
        status = statusManager.getStatus(repository);
        entries = statusManager.statusEntries(repository);
    } catch (const std::exception &error) {
        snapshot.error = describeError(error);
        return snapshot;
    }
    // Before its first commit a branch has no tip, but HEAD already names it: that is not a
    // detached HEAD.
    if (!status.currentBranch && !status.isDetachedHead)
        status.currentBranch = unbornBranch(repository);
    if (status.currentBranch) {
        if (const auto counts = aheadBehind(repository)) {
            status.aheadCount = counts->first;
            status.behindCount = counts->second;
        }
    }
    snapshot.branchLine = branchLine(status);
    snapshot.lists = GitChangeLists::split(entries);
    snapshot.unpushedFiles = unpushedFiles(repository);
    snapshot.hasPendingPush = hasPendingPush(repository, snapshot.unpushedFiles);
    return snapshot;
}

QStringList GitChangesOperations::unpushedFiles(const GitRepository &repository) const
{
    try {
        const GitCommandResult upstream = m_runner.run(repository, upstreamCommand());
        const QString name = upstream.output().trimmed();
        if (!upstream.succeeded() || name.isEmpty())
            return {};
        const GitCommandResult diff = m_runner.run(repository, unpushedFilesCommand(name));
        if (!diff.succeeded())
            return {};
        return splitNulSeparated(diff.standardOutput);
    } catch (const std::exception &) {
        return {};
    }
}

std::optional<QString> GitChangesOperations::unbornBranch(const GitRepository &repository) const
{
    try {
        const GitCommandResult head = m_runner.run(repository, unbornBranchCommand());
        const QString name = head.output().trimmed();
        if (head.succeeded() && !name.isEmpty())
            return name;
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

std::optional<std::pair<qint64, qint64>> GitChangesOperations::aheadBehind(const GitRepository &repository) const
{
    try {
        const GitCommandResult counts = m_runner.run(repository, aheadBehindCommand());
        const QStringList fields = counts.output().trimmed().split(QLatin1Char('\t'));
        bool aheadOk = false, behindOk = false;
        if (!counts.succeeded() || fields.size() != 2)
            return std::nullopt;
        const qint64 ahead = fields.at(0).toLongLong(&aheadOk);
        const qint64 behind = fields.at(1).toLongLong(&behindOk);
        if (!aheadOk || !behindOk)
            return std::nullopt;
        return std::pair{ahead, behind};
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

bool GitChangesOperations::hasPendingPush(const GitRepository &repository, const QStringList &unpushedFiles) const
{
    try {
        const GitCommandResult count = m_runner.run(repository, pendingPushCommand());
        if (!count.succeeded())
            return !unpushedFiles.isEmpty();
        bool ok = false;
        const qint64 commits = count.output(QStringLiteral("0")).trimmed().toLongLong(&ok);
        return ok && commits > 0;
    } catch (const std::exception &) {
        return !unpushedFiles.isEmpty();
    }
}

GitChangesOperations::RecentMessages GitChangesOperations::recentMessages(const GitRepository &repository) const
{
    RecentMessages messages;
    GitCommandResult log;
    try {
        log = m_runner.run(repository, recentMessagesCommand());
    } catch (const std::exception &) {
        messages.problem = QStringLiteral("Error loading history");
        return messages;
    }
    if (!log.succeeded()) {
        messages.problem = QStringLiteral("Could not load history");
        return messages;
    }
    for (const QString &line : log.output().split(QLatin1Char('\n'))) {
        if (!line.isEmpty())
            messages.subjects << line;
    }
    if (messages.subjects.isEmpty())
        messages.problem = QStringLiteral("No commit history");
    return messages;
}

GitChangesOperations::Failure GitChangesOperations::runAction(const GitRepository &repository,
                                                             const GitCommand &command) const
{
    try {
        const GitCommandResult result = m_runner.run(repository, command);
        if (!result.succeeded())
            return result.errorOutput(QStringLiteral("Unknown error"));
        return std::nullopt;
    } catch (const std::exception &error) {
        return describeError(error);
    }
}

GitChangesOperations::Failure GitChangesOperations::commit(const GitRepository &repository, const QString &message) const
{
    return runAction(repository, commitCommand(message));
}

GitChangesOperations::Failure GitChangesOperations::unstage(const GitRepository &repository,
                                                           const QString &relativePath) const
{
    return runAction(repository, unstageCommand(relativePath));
}

GitChangesOperations::Failure GitChangesOperations::discard(const GitRepository &repository,
                                                           const QString &relativePath) const
{
    return runAction(repository, discardCommand(relativePath));
}

GitChangesOperations::Failure GitChangesOperations::deleteFile(const QString &absolutePath)
{
    if (isFolder(absolutePath)) {
        if (!QDir(absolutePath).removeRecursively())
            return QStringLiteral("Could not remove everything in '%1'.").arg(absolutePath);
        return std::nullopt;
    }
    // unlink removes a link itself, never the file it points to.
    if (::unlink(QFile::encodeName(absolutePath).constData()) != 0)
        return QStringLiteral("Could not delete '%1': %2").arg(absolutePath, QString::fromLocal8Bit(std::strerror(errno)));
    return std::nullopt;
}

bool GitChangesOperations::isFolder(const QString &absolutePath)
{
    const QFileInfo info(absolutePath);
    return info.isDir() && !info.isSymLink();
}

QString GitChangesOperations::absolutePath(const GitRepository &repository, const QString &relativePath)
{
    QString relative = relativePath;
    while (relative.endsWith(QLatin1Char('/')))
        relative.chop(1);
    return repository.workingDirectory() + QLatin1Char('/') + relative;
}
