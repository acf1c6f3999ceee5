#include "gitviews/GitChangesOperations.h"

#include "git/DescribedError.h"
#include "git/GitOperationsManager.h"
#include "git/GitRefNameText.h"
#include "git/GitStatusManager.h"
#include "platform/NativePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

GitChangesOperations::GitChangesOperations(GitCommandRunner runner) : m_runner(runner), m_queries(std::move(runner)) {}

QString GitChangesOperations::commitMessage(const QString &typed)
{
    const QString trimmed = typed.trimmed();
    return trimmed.isEmpty() ? emptyCommitMessage : trimmed;
}

QString GitChangesOperations::branchLine(const GitRepositoryStatus &status)
{
    if (!status.currentBranch)
        return QStringLiteral("Detached HEAD");
    QString line = QStringLiteral("On branch: ") + GitRefNameText::visible(*status.currentBranch);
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
    QStringList shown;
    for (const QByteArray &path : m_queries.unpushedFiles(repository))
        shown << NativePath::visibleName(path);
    return shown;
}

std::optional<QString> GitChangesOperations::unbornBranch(const GitRepository &repository) const
{
    return m_queries.unbornBranch(repository);
}

std::optional<std::pair<qint64, qint64>> GitChangesOperations::aheadBehind(const GitRepository &repository) const
{
    return m_queries.aheadBehind(repository);
}

bool GitChangesOperations::hasPendingPush(const GitRepository &repository, const QStringList &unpushedFiles) const
{
    return m_queries.hasPendingPush(repository).value_or(!unpushedFiles.isEmpty());
}

GitChangesOperations::RecentMessages GitChangesOperations::recentMessages(const GitRepository &repository) const
{
    RecentMessages messages;
    bool launchFailed = false;
    const std::optional<QStringList> subjects = m_queries.recentSubjects(repository, 15, &launchFailed);
    if (!subjects) {
        messages.problem = launchFailed ? QStringLiteral("Error loading history") : QStringLiteral("Could not load history");
        return messages;
    }
    messages.subjects = *subjects;
    if (messages.subjects.isEmpty())
        messages.problem = QStringLiteral("No commit history");
    return messages;
}

GitChangesOperations::Failure GitChangesOperations::commit(const GitRepositoryPtr &repository, const QString &message) const
{
    try {
        GitOperationsManager(m_runner).commit(repository, message);
        return std::nullopt;
    } catch (const std::exception &error) {
        return describeError(error);
    }
}

GitChangesOperations::Failure GitChangesOperations::deleteFile(const QByteArray &absolutePath)
{
    const QString shown = NativePath::visibleName(absolutePath);
    if (isFolder(absolutePath)) {
        // Depth first, by the entries' own bytes, links removed as links (never entered).
        static thread_local int failures = 0;
        failures = 0;
        const auto removeOne = [](const char *path, const struct stat *, int, struct FTW *) {
            if (::remove(path) != 0)
                ++failures;
            return 0;
        };
        if (::nftw(absolutePath.constData(), removeOne, 64, FTW_DEPTH | FTW_PHYS) != 0 || failures > 0)
            return QStringLiteral("Could not remove everything in '%1'.").arg(shown);
        return std::nullopt;
    }
    // unlink removes a link itself, never the file it points to.
    if (::unlink(absolutePath.constData()) != 0)
        return QStringLiteral("Could not delete '%1': %2").arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
    return std::nullopt;
}

bool GitChangesOperations::isFolder(const QByteArray &absolutePath)
{
    struct stat info;
    return ::lstat(absolutePath.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

QByteArray GitChangesOperations::absolutePath(const GitRepository &repository, const QByteArray &relativePath)
{
    QByteArray relative = relativePath;
    while (relative.endsWith('/'))
        relative.chop(1);
    return QFile::encodeName(repository.workingDirectory()) + '/' + relative;
}
