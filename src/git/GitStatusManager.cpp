#include "git/GitStatusManager.h"

#include "git/GitError.h"
#include "git/GitLogger.h"
#include "git/LibGit2Error.h"
#include "platform/NativePath.h"
#include "platform/NotificationHub.h"

#include <QElapsedTimer>
#include <QFile>

#include <git2.h>


GitStatusManager::GitStatusManager(Clock clock, GitCommandRunner runner)
    : m_clock(std::move(clock)), m_runner(std::move(runner))
{
}

GitStatusManager &GitStatusManager::shared()
{
    // Never destroyed: worker threads may still use it while the program exits.
    static GitStatusManager *instance = new GitStatusManager;
    return *instance;
}

double GitStatusManager::now() const
{
    if (m_clock)
        return m_clock();
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return double(timer.nsecsElapsed()) / 1e9;
}

QString GitStatusManager::repositoryPath(const GitRepository &repository)
{
    QString path = repository.gitDirectory();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

std::optional<QString> GitStatusManager::relativePath(const QString &workingDirectory, const QString &filePath)
{
    if (filePath == workingDirectory)
        return QString();
    const QString prefix = workingDirectory.endsWith(QLatin1Char('/')) ? workingDirectory
                                                                       : workingDirectory + QLatin1Char('/');
    if (!filePath.startsWith(prefix))
        return std::nullopt;
    QString relative = filePath.mid(prefix.size());
    while (relative.endsWith(QLatin1Char('/')))
        relative.chop(1);
    return relative;
}

GitRepositoryStatus GitStatusManager::getStatus(const GitRepository &repository)
{
    GitLogger &logger = GitLogger::shared();
    const QString operation = QStringLiteral("Get repository status");
    logger.operationStarted(operation);
    std::optional<GitRepositoryStatus> cachedStatus;
    {
        std::lock_guard lock(m_statusLock);
        const auto cached = m_statusCache.constFind(repository.gitDirectory());
        if (cached != m_statusCache.cend() && now() - cached->timestamp < cacheValidityDuration)
            cachedStatus = cached->status;
    }
    if (cachedStatus) {
        logger.operationCompleted(operation + QLatin1String(" (cached)"));
        return *cachedStatus;
    }
    return readStatus(repository, true);
}

GitRepositoryStatus GitStatusManager::readStatus(const GitRepository &repository, bool mayShare)
{
    GitLogger &logger = GitLogger::shared();
    const QString operation = QStringLiteral("Get repository status");
    GitRepositoryStatus status;
    try {
        status = summarize(readWhole(repository, mayShare), repository.repositoryState());
    } catch (const LibGit2Error &error) {
        logger.operationFailed(operation, error);
        throw GitError::operationFailed(QStringLiteral("status"), error.localizedDescription());
    } catch (const GitError &error) {
        logger.operationFailed(operation, error);
        throw;
    }
    logger.operationCompleted(operation);
    return status;
}

GitRepositoryStatus GitStatusManager::freshStatus(const GitRepository &repository)
{
    // Never the cache: a read that began before this call (another window's refresh, say) may
    // store its answer between the drop and a lookup, and miss the change the caller just made.
    invalidateCache(repository);
    GitLogger::shared().operationStarted(QStringLiteral("Get repository status"));
    return readStatus(repository);
}

QList<GitFileStatusEntry> GitStatusManager::statusEntries(const GitRepository &repository)
{
    GitLogger &logger = GitLogger::shared();
    const QString operation = QStringLiteral("Get file status entries");
    logger.operationStarted(operation);
    try {
        QList<GitFileStatusEntry> entries = readWhole(repository).entries;
        logger.operationCompleted(operation);
        return entries;
    } catch (const LibGit2Error &error) {
        logger.operationFailed(operation, error);
        throw GitError::operationFailed(QStringLiteral("status entries"), error.localizedDescription());
    } catch (const GitError &error) {
        logger.operationFailed(operation, error);
        throw GitError::operationFailed(QStringLiteral("status entries"), error.texts().value(1));
    }
}

std::optional<GitFileStatusEntry> GitStatusManager::fileStatus(const QString &filePath, const GitRepository &repository)
{
    return fileStatus(QFile::encodeName(filePath), repository);
}

std::optional<GitFileStatusEntry> GitStatusManager::fileStatus(const QByteArray &filePath, const GitRepository &repository)
{
    GitLogger &logger = GitLogger::shared();
    const QString operation = QStringLiteral("Get file status");
    logger.operationStarted(operation, NativePath::visibleName(filePath));
    try {
        const std::optional<QByteArray> relative =
            relativeNativePath(QFile::encodeName(repository.workingDirectory()), filePath);
        std::optional<GitFileStatusEntry> found;
        if (relative && !relative->isEmpty()) {
            // Only that path is read: git's cost is the index, not the tree.
            GitStatusReader reader;
            reader.setTimeLimit(m_readTimeLimit);
            const QList<GitFileStatusEntry> entries =
                reader.readPaths(repository, {*relative}, GitStatusReader::Untracked::eachFile)
                    .value_or(GitStatusReader::Result{}).entries;
            for (const GitFileStatusEntry &entry : entries) {
                if (entry.exactPath() == *relative) {
                    found = entry;
                    break;
                }
            }
        }
        logger.operationCompleted(operation);
        return found;
    } catch (const LibGit2Error &error) {
        logger.operationFailed(operation, error);
        throw GitError::operationFailed(QStringLiteral("file status"), error.localizedDescription());
    } catch (const GitError &error) {
        logger.operationFailed(operation, error);
        throw GitError::operationFailed(QStringLiteral("file status"), error.texts().value(1));
    }
}

void GitStatusManager::postChanged(const GitRepositoryPtr &repository, const QString &action,
                                   const std::optional<QString> &filePath)
{
    QVariantMap userInfo{{QStringLiteral("repository"), QVariant::fromValue(repository)},
                         {QStringLiteral("repositoryPath"), repositoryPath(*repository)},
                         {QStringLiteral("action"), action}};
    if (filePath)
        userInfo.insert(QStringLiteral("filePath"), *filePath);
    NotificationHub::shared().post(statusChangedNotification, this, userInfo);
}

QList<GitFileStatusEntry> GitStatusManager::stagedFiles(const GitRepository &repository)
{
    QList<GitFileStatusEntry> result;
    for (const GitFileStatusEntry &entry : statusEntries(repository)) {
        const auto kind = entry.indexStatus.kind();
        if (kind != GitFileStatus::Kind::Unmodified && kind != GitFileStatus::Kind::Ignored)
            result.append(entry);
    }
    return result;
}

QList<GitFileStatusEntry> GitStatusManager::modifiedFiles(const GitRepository &repository)
{
    QList<GitFileStatusEntry> result;
    for (const GitFileStatusEntry &entry : statusEntries(repository)) {
        const auto kind = entry.workingStatus.kind();
        if (kind == GitFileStatus::Kind::Modified || kind == GitFileStatus::Kind::Deleted
            || kind == GitFileStatus::Kind::TypeChanged)
            result.append(entry);
    }
    return result;
}

QList<GitFileStatusEntry> GitStatusManager::untrackedFiles(const GitRepository &repository)
{
    QList<GitFileStatusEntry> result;
    for (const GitFileStatusEntry &entry : statusEntries(repository)) {
        if (entry.workingStatus.kind() == GitFileStatus::Kind::Untracked)
            result.append(entry);
    }
    return result;
}

QList<GitFileStatusEntry> GitStatusManager::conflictedFiles(const GitRepository &repository)
{
    QList<GitFileStatusEntry> result;
    for (const GitFileStatusEntry &entry : statusEntries(repository)) {
        if (entry.indexStatus.kind() == GitFileStatus::Kind::Conflicted
            || entry.workingStatus.kind() == GitFileStatus::Kind::Conflicted)
            result.append(entry);
    }
    return result;
}

void GitStatusManager::invalidateCache(const GitRepository &repository)
{
    std::lock_guard lock(m_statusLock);
    m_statusCache.remove(repository.gitDirectory());
    m_droppedAt.insert(repository.gitDirectory(), now());
}

void GitStatusManager::invalidateAllCaches()
{
    {
        std::lock_guard lock(m_statusLock);
        m_statusCache.clear();
        m_droppedAt.clear();
        m_allDroppedAt = now();
    }
    // The indexes the in-process checks hold are loaded again when next needed.
    std::lock_guard lock(m_checks->lock);
    m_checks->list.clear();
}

bool GitStatusManager::hasCachedStatus(const GitRepository &repository)
{
    std::lock_guard lock(m_statusLock);
    return m_statusCache.contains(repository.gitDirectory());
}
