#pragma once

#include "git/GitRepository.h"

#include <QHash>
#include <QString>

#include <mutex>

// Opens a repository once per root for the file system model and keeps it for the whole run;
// creates new repositories. Each open or creation is bracketed in the Git logger and announced
// with "GitRepositoryManager.repositoryLoaded" (object: the manager; "repository", "path", and
// "isNew" for a created one), posted on the calling thread.
class GitRepositoryManager
{
public:
    static inline const QString repositoryLoadedNotification = QStringLiteral("GitRepositoryManager.repositoryLoaded");

    static GitRepositoryManager &shared();

    // The registered repository of the root at or above `path`, opened and registered on first
    // use. Throws GitError: repositoryNotFound (naming `path`) or invalidRepository (naming the root).
    GitRepositoryPtr openRepository(const QString &path);
    // Creates a repository in `folder` (created when missing) and registers it under `folder`.
    // Throws GitError invalidRepository when `folder` already is a repository root, operationFailed
    // ("init") when libgit2 fails, or PlatformError when the folder cannot be created.
    GitRepositoryPtr initRepository(const QString &folder, bool bare);

private:
    void store(const QString &key, const GitRepositoryPtr &repository);

    // Held only for a lookup or an insertion, never while libgit2 works or a notification is posted.
    std::mutex m_registryLock;
    QHash<QString, GitRepositoryPtr> m_registry;
};
