#include "git/GitStashOperations.h"

#include "git/GitConflictOperations.h"
#include "git/GitOperationsManager.h"
#include "git/GitStatusManager.h"

#include <QDir>
#include <QRegularExpression>

namespace {

const QString stashWord = QStringLiteral("stash");

// "stash@{12}" -> 12; nothing for anything else.
std::optional<qint64> indexOfSelector(const QString &selector)
{
    const qsizetype open = selector.indexOf(QLatin1Char('{'));
    const qsizetype close = open < 0 ? -1 : selector.indexOf(QLatin1Char('}'), open + 1);
    if (close <= open + 1)
        return std::nullopt;
    bool ok = false;
    const qint64 index = selector.mid(open + 1, close - open - 1).toLongLong(&ok);
    return ok ? std::optional<qint64>(index) : std::nullopt;
}

} // namespace

QString GitStashOperations::selector(qint64 index)
{
    return QStringLiteral("stash@{%1}").arg(index);
}

GitCommand GitStashOperations::createCommand(const std::optional<QString> &message, bool includeUntracked,
                                             bool keepIndex)
{
    GitCommand command(stashWord);
    command.arg(QStringLiteral("push"));
    if (includeUntracked)
        command.arg(QStringLiteral("--include-untracked"));
    if (keepIndex)
        command.arg(QStringLiteral("--keep-index"));
    if (message)
        command.arg(QStringLiteral("-m")).arg(*message);
    return command;
}

GitCommand GitStashOperations::listCommand()
{
    // Fields end in NUL, records in a line break: a subject (git's default message carries the
    // HEAD commit's subject) may hold any other character, "|" included, but never these.
    return GitCommand(stashWord).arg(QStringLiteral("list")).arg(QStringLiteral("--format=%gd%x00%s%x00%H%x00%at"));
}

QList<GitStash> GitStashOperations::parseList(const QByteArray &output)
{
    QList<GitStash> stashes;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> pieces = line.split('\0');
        if (pieces.size() < 4)
            continue;
        const std::optional<qint64> index = indexOfSelector(QString::fromUtf8(pieces[0].trimmed()));
        if (!index)
            continue;
        bool ok = false;
        const double seconds = pieces[3].trimmed().toDouble(&ok);
        const QDateTime timestamp =
            ok ? QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000)) : QDateTime::currentDateTime();
        stashes.append(GitStash{*index, QString::fromUtf8(pieces[1]), QString::fromLatin1(pieces[2].trimmed()), timestamp});
    }
    return stashes;
}

QList<GitStash> GitStashOperations::list(const GitRepository &repository) const
{
    return parseList(m_frame.runGit(repository, listCommand()).standardOutput);
}

GitStash GitStashOperations::current(const GitStash &stash, const GitRepository &repository) const
{
    for (const GitStash &listed : list(repository))
        if (listed.commitHash == stash.commitHash)
            return listed;
    throw GitError::stashNotFound(stash.index);
}

GitStash GitStashOperations::atIndex(qint64 index, const GitRepository &repository) const
{
    for (const GitStash &listed : list(repository))
        if (listed.index == index)
            return listed;
    throw GitError::stashNotFound(index);
}

GitStash GitStashOperations::create(const GitRepositoryPtr &repository, const std::optional<QString> &message,
                                    bool includeUntracked, bool keepIndex) const
{
    GitOperationLog log(QStringLiteral("Create stash"), message);
    const GitRepositoryStatus status = GitStatusManager::shared().freshStatus(*repository);
    if (status.stagedCount == 0 && status.modifiedCount == 0 && !(includeUntracked && status.untrackedCount != 0))
        throw GitError::nothingToStash();

    const GitCommandResult run = m_frame.runGit(*repository, createCommand(message, includeUntracked, keepIndex));
    m_frame.dropStatusCache(*repository);
    const QString errorText = run.errorOutput();
    if (!run.succeeded()) {
        log.failed(GitError::operationFailed(stashWord, errorText));
        if (errorText.contains(QLatin1String("No local changes to save")))
            throw GitError::nothingToStash();
        throw GitOperationsManager::failure(stashWord, errorText);
    }
    log.completed();
    const QList<GitStash> stashes = list(*repository);
    if (stashes.isEmpty())
        throw GitError::operationFailed(stashWord, QStringLiteral("Failed to retrieve created stash"));
    m_frame.post(GitOperationsManager::stashCreatedNotification, repository,
                 {{QStringLiteral("stash"), QVariant::fromValue(stashes.first())}});
    return stashes.first();
}

QString GitStashOperations::show(const GitStash &stash, const GitRepository &repository) const
{
    const GitStash entry = current(stash, repository);
    const GitCommandResult run = m_frame.runGit(
        repository, GitCommand(stashWord).args({"show", "-p"}).revision(entry.commitHash));
    if (!run.succeeded())
        throw GitOperationsManager::failure(QStringLiteral("show stash"), run.errorOutput(QStringLiteral("Unknown error")));
    return run.output();
}

StashApplyResult GitStashOperations::apply(const GitStash &stash, const GitRepositoryPtr &repository) const
{
    return restore(QStringLiteral("apply"), stash, repository);
}

StashApplyResult GitStashOperations::pop(const GitStash &stash, const GitRepositoryPtr &repository) const
{
    return restore(QStringLiteral("pop"), stash, repository);
}

StashApplyResult GitStashOperations::restore(const QString &action, const GitStash &stash,
                                             const GitRepositoryPtr &repository) const
{
    const bool popping = action == QLatin1String("pop");
    const QString logName = popping ? QStringLiteral("Pop stash") : QStringLiteral("Apply stash");
    const QString word = action + QStringLiteral(" stash");
    GitOperationLog log(logName, selector(stash.index));
    const GitStash entry = current(stash, *repository);
    // Apply names the stash commit itself; pop has to name the list entry it drops, taken from
    // the list just read.
    const QString target = popping ? selector(entry.index) : entry.commitHash;
    const GitCommandResult run = m_frame.runGit(*repository, GitCommand(stashWord).arg(action).revision(target));
    m_frame.dropStatusCache(*repository);
    const QString errorText = run.errorOutput();
    if (run.succeeded()) {
        log.completed();
        QVariantMap userInfo{{QStringLiteral("stashIndex"), entry.index}};
        if (popping)
            userInfo.insert(QStringLiteral("dropped"), true);
        m_frame.post(GitOperationsManager::stashAppliedNotification, repository, userInfo);
        return {};
    }
    const QStringList conflicted = GitConflictOperations(m_frame).conflictedFiles(*repository);
    if (!conflicted.isEmpty()) {
        log.completed(QStringLiteral(" (with conflicts)"));
        const QString workingDirectory = repository->workingDirectory();
        QStringList files;
        for (const QString &path : conflicted)
            files.append(QDir(workingDirectory).filePath(path));
        throw GitError::stashConflicts(files);
    }
    log.failed(GitError::operationFailed(word, errorText));
    throw GitOperationsManager::failure(word, errorText);
}

void GitStashOperations::drop(const GitStash &stash, const GitRepositoryPtr &repository) const
{
    GitOperationLog log(QStringLiteral("Drop stash"), selector(stash.index));
    const GitStash entry = current(stash, *repository);
    const GitCommandResult run =
        m_frame.runGit(*repository, GitCommand(stashWord).arg(QStringLiteral("drop")).revision(selector(entry.index)));
    if (!run.succeeded()) {
        const QString errorText = run.errorOutput(QStringLiteral("Unknown error"));
        log.failed(GitError::operationFailed(QStringLiteral("drop stash"), errorText));
        throw GitOperationsManager::failure(QStringLiteral("drop stash"), errorText);
    }
    log.completed();
    m_frame.post(GitOperationsManager::stashDroppedNotification, repository,
                 {{QStringLiteral("stashIndex"), entry.index}});
}

void GitStashOperations::clear(const GitRepository &repository) const
{
    GitOperationLog log(QStringLiteral("Clear stashes"));
    const GitCommandResult run = m_frame.runGit(repository, GitCommand(stashWord).arg(QStringLiteral("clear")));
    if (!run.succeeded()) {
        const QString errorText = run.errorOutput(QStringLiteral("Unknown error"));
        log.failed(GitError::operationFailed(QStringLiteral("clear stashes"), errorText));
        throw GitOperationsManager::failure(QStringLiteral("clear stashes"), errorText);
    }
    log.completed();
}
