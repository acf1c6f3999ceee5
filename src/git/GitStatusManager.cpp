#include "git/GitStatusManager.h"

#include "git/GitError.h"
#include "git/GitLogger.h"
#include "git/LibGit2Error.h"
#include "platform/NotificationHub.h"

#include <QElapsedTimer>
#include <QFile>

#include <git2.h>

namespace {

// Backslash-escapes glob characters so that libgit2 takes a pathspec literally.
QByteArray literalPathspec(const QString &path)
{
    QByteArray bytes = QFile::encodeName(path);
    if (bytes.indexOf('*') < 0 && bytes.indexOf('?') < 0 && bytes.indexOf('[') < 0 && bytes.indexOf('\\') < 0)
        return bytes;
    QByteArray escaped;
    for (const char c : bytes) {
        if (c == '*' || c == '?' || c == '[' || c == '\\')
            escaped.append('\\');
        escaped.append(c);
    }
    return escaped;
}

// A git_strarray over byte strings that outlive it.
struct PathArray {
    explicit PathArray(const QList<QByteArray> &paths) : bytes(paths)
    {
        for (const QByteArray &path : bytes)
            pointers.push_back(const_cast<char *>(path.constData()));
        array.strings = pointers.data();
        array.count = pointers.size();
    }
    QList<QByteArray> bytes;
    std::vector<char *> pointers;
    git_strarray array{};
};

} // namespace

GitStatusManager::GitStatusManager(Clock clock) : m_clock(std::move(clock)) {}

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
    GitRepositoryStatus status;
    try {
        status = summarize(readWhole(repository), repository.repositoryState());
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
    invalidateCache(repository);
    return getStatus(repository);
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
    GitLogger &logger = GitLogger::shared();
    const QString operation = QStringLiteral("Get file status");
    logger.operationStarted(operation, filePath);
    try {
        const std::optional<QString> relative = relativePath(repository.workingDirectory(), filePath);
        std::optional<GitFileStatusEntry> found;
        if (relative && !relative->isEmpty()) {
            // Only that path is read: git's cost is the index, not the tree.
            GitStatusReader reader;
            reader.setTimeLimit(m_readTimeLimit);
            const QList<GitFileStatusEntry> entries =
                reader.read(repository, {*relative}, GitStatusReader::Untracked::eachFile).value_or(GitStatusReader::Result{}).entries;
            for (const GitFileStatusEntry &entry : entries) {
                if (entry.path == *relative) {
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

QStringList GitStatusManager::relativePaths(const QStringList &filePaths, const GitRepository &repository,
                                            bool staging) const
{
    const QString workingDirectory = repository.workingDirectory();
    QStringList result;
    result.reserve(filePaths.size());
    for (const QString &path : filePaths) {
        const std::optional<QString> relative = relativePath(workingDirectory, path);
        if (!relative) {
            const QString reason = QStringLiteral("The file is outside the repository's working tree");
            throw staging ? GitError::stagingFailed(path, reason) : GitError::unstagingFailed(path, reason);
        }
        result.append(*relative);
    }
    return result;
}

void GitStatusManager::addToIndex(const QStringList &relativePaths, const GitRepository &repository)
{
    // libgit2 1.5 still expands globs with GIT_INDEX_ADD_DISABLE_PATHSPEC_MATCH ("a*.txt" also
    // staged "ab.txt"): escaped pathspecs are what it takes literally.
    QList<QByteArray> bytes;
    for (const QString &path : relativePaths)
        bytes.append(literalPathspec(path));
    PathArray paths(bytes);
    GitRepository::Handle handle = repository.handle();
    git_index *index = nullptr;
    LibGit2Error::check(git_repository_index(&index, handle));
    // The git program changes the index behind libgit2's back; start from what is on disk.
    int code = git_index_read(index, 1);
    if (code >= 0)
        code = git_index_add_all(index, &paths.array, GIT_INDEX_ADD_DEFAULT, nullptr, nullptr);
    // A named file gone from the working tree leaves the index.
    if (code >= 0)
        code = git_index_update_all(index, &paths.array, nullptr, nullptr);
    if (code >= 0)
        code = git_index_write(index);
    const std::optional<LibGit2Error> error = code < 0 ? std::optional(LibGit2Error::last(code)) : std::nullopt;
    // The repository keeps this index in memory: after a failed write (a locked index) it would
    // go on reporting the files as staged although nothing reached the disk.
    if (error)
        git_index_read(index, 1);
    git_index_free(index);
    if (error)
        throw *error;
}

void GitStatusManager::resetInIndex(const QStringList &relativePaths, const GitRepository &repository)
{
    QList<QByteArray> bytes;
    for (const QString &path : relativePaths)
        bytes.append(literalPathspec(path));
    PathArray paths(bytes);
    GitRepository::Handle handle = repository.handle();
    git_object *head = nullptr;
    if (git_repository_head_unborn(handle) != 1)
        LibGit2Error::check(git_revparse_single(&head, handle, "HEAD^{commit}"));
    // Without a HEAD commit the staged paths have nothing to go back to: they leave the index.
    git_index *index = nullptr;
    int code = git_repository_index(&index, handle);
    if (code >= 0) {
        // The git program changes the index behind libgit2's back; start from what is on disk.
        code = git_index_read(index, 1);
        git_index_free(index);
    }
    if (code >= 0)
        code = git_reset_default(handle, head, &paths.array);
    const std::optional<LibGit2Error> error = code < 0 ? std::optional(LibGit2Error::last(code)) : std::nullopt;
    git_object_free(head);
    if (error) {
        // As when staging: what failed to reach the disk must not stay in the index in memory.
        if (git_repository_index(&index, handle) >= 0) {
            git_index_read(index, 1);
            git_index_free(index);
        }
        throw *error;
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

void GitStatusManager::stageFiles(const QStringList &filePaths, const GitRepositoryPtr &repository)
{
    if (filePaths.isEmpty())
        return;
    GitLogger &logger = GitLogger::shared();
    const QString operation = QStringLiteral("Stage files");
    logger.operationStarted(operation, QStringLiteral("%1 files").arg(filePaths.size()));
    try {
        addToIndex(relativePaths(filePaths, *repository, true), *repository);
    } catch (const GitError &error) {
        logger.operationFailed(operation, error);
        throw;
    } catch (const LibGit2Error &error) {
        logger.operationFailed(operation, error);
        throw GitError::stagingFailed(filePaths.first(), error.localizedDescription());
    }
    invalidateCache(*repository);
    logger.operationCompleted(operation);
    postChanged(repository, QStringLiteral("stage"));
}

void GitStatusManager::unstageFiles(const QStringList &filePaths, const GitRepositoryPtr &repository)
{
    if (filePaths.isEmpty())
        return;
    GitLogger &logger = GitLogger::shared();
    const QString operation = QStringLiteral("Unstage files");
    logger.operationStarted(operation, QStringLiteral("%1 files").arg(filePaths.size()));
    try {
        resetInIndex(relativePaths(filePaths, *repository, false), *repository);
    } catch (const GitError &error) {
        logger.operationFailed(operation, error);
        throw;
    } catch (const LibGit2Error &error) {
        logger.operationFailed(operation, error);
        throw GitError::unstagingFailed(filePaths.first(), error.localizedDescription());
    }
    invalidateCache(*repository);
    logger.operationCompleted(operation);
    postChanged(repository, QStringLiteral("unstage"));
}

void GitStatusManager::stageAll(const GitRepositoryPtr &repository)
{
    GitLogger &logger = GitLogger::shared();
    const QString operation = QStringLiteral("Stage all changes");
    logger.operationStarted(operation);
    try {
        QStringList paths;
        for (const GitFileStatusEntry &entry : statusEntries(*repository)) {
            const auto kind = entry.workingStatus.kind();
            if (kind != GitFileStatus::Kind::Unmodified && kind != GitFileStatus::Kind::Ignored)
                paths.append(entry.path);
        }
        if (!paths.isEmpty())
            addToIndex(paths, *repository);
    } catch (const std::exception &error) {
        logger.operationFailed(operation, error);
        throw GitError::stagingFailed(QStringLiteral("*"), describeError(error));
    }
    invalidateCache(*repository);
    logger.operationCompleted(operation);
    postChanged(repository, QStringLiteral("stageAll"));
}

void GitStatusManager::unstageAll(const GitRepositoryPtr &repository)
{
    GitLogger &logger = GitLogger::shared();
    const QString operation = QStringLiteral("Unstage all changes");
    logger.operationStarted(operation);
    try {
        QStringList paths;
        for (const GitFileStatusEntry &entry : stagedFiles(*repository))
            paths.append(entry.path);
        if (!paths.isEmpty())
            resetInIndex(paths, *repository);
    } catch (const std::exception &error) {
        logger.operationFailed(operation, error);
        throw GitError::unstagingFailed(QStringLiteral("*"), describeError(error));
    }
    invalidateCache(*repository);
    logger.operationCompleted(operation);
    postChanged(repository, QStringLiteral("unstageAll"));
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
}

void GitStatusManager::invalidateAllCaches()
{
    std::lock_guard lock(m_statusLock);
    m_statusCache.clear();
}

bool GitStatusManager::hasCachedStatus(const GitRepository &repository)
{
    std::lock_guard lock(m_statusLock);
    return m_statusCache.contains(repository.gitDirectory());
}
