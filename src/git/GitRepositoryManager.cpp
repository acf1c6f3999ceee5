#include "git/GitRepositoryManager.h"

#include "git/GitError.h"
#include "git/GitLogger.h"
#include "git/LibGit2Error.h"
#include "platform/NotificationHub.h"
#include "platform/PlatformError.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>

GitRepositoryManager &GitRepositoryManager::shared()
{
    // Never destroyed: worker threads may still use it while the program exits.
    static GitRepositoryManager *instance = new GitRepositoryManager;
    return *instance;
}

void GitRepositoryManager::store(const QString &key, const GitRepositoryPtr &repository)
{
    std::lock_guard lock(m_registryLock);
    m_registry.insert(key, repository);
}

GitRepositoryPtr GitRepositoryManager::openRepository(const QString &path)
{
    const std::optional<QString> root = GitRepository::findRepositoryRoot(path);
    if (!root)
        throw GitError::repositoryNotFound(path);
    {
        std::lock_guard lock(m_registryLock);
        if (GitRepositoryPtr known = m_registry.value(*root))
            return known;
    }

    const QString operation = QStringLiteral("Load repository");
    GitLogger &logger = GitLogger::shared();
    logger.operationStarted(operation, *root);
    GitRepositoryPtr repository;
    try {
        repository = GitRepository::open(*root);
    } catch (const LibGit2Error &error) {
        logger.operationFailed(operation, error);
        throw GitError::invalidRepository(*root, error.localizedDescription());
    }
    store(*root, repository);
    logger.operationCompleted(operation);
    NotificationHub::shared().post(repositoryLoadedNotification, this,
                                   {{QStringLiteral("repository"), QVariant::fromValue(repository)},
                                    {QStringLiteral("path"), *root}});
    return repository;
}

GitRepositoryPtr GitRepositoryManager::initRepository(const QString &folder, bool bare)
{
    const QString operation = QStringLiteral("Initialize repository");
    GitLogger &logger = GitLogger::shared();
    logger.operationStarted(operation, folder + QLatin1String(" (bare: ") + (bare ? QLatin1String("true")
                                                                                  : QLatin1String("false"))
                                           + QLatin1Char(')'));
    // The two refusals close the bracket too, so that no refused init stays "running".
    if (GitRepository::isGitDirectory(folder)) {
        const GitError error = GitError::invalidRepository(folder, QStringLiteral("Directory is already a Git repository"));
        logger.operationFailed(operation, error);
        throw error;
    }
    if (!QFileInfo::exists(folder)) {
        std::error_code code;
        std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), code);
        if (code) {
            const PlatformError error = PlatformError::fromErrno(code.value(), folder, true);
            logger.operationFailed(operation, error.localizedDescription);
            throw error;
        }
    }
    GitRepositoryPtr repository;
    try {
        repository = GitRepository::init(folder, bare);
    } catch (const LibGit2Error &error) {
        logger.operationFailed(operation, error);
        throw GitError::operationFailed(QStringLiteral("init"), error.localizedDescription());
    }
    store(folder, repository);
    logger.operationCompleted(operation);
    NotificationHub::shared().post(repositoryLoadedNotification, this,
                                   {{QStringLiteral("repository"), QVariant::fromValue(repository)},
                                    {QStringLiteral("path"), folder},
                                    {QStringLiteral("isNew"), true}});
    return repository;
}
