#pragma once

#include "git/GitCommandRunner.h"
#include "git/GitRepository.h"
#include "git/GitSubmodule.h"

#include <QList>
#include <QString>

#include <optional>

// Lists a repository's submodules (from its ".gitmodules" and each initialised submodule's own
// HEAD and status) and changes them by running the git program. Stateless; every call blocks
// its thread while git runs (never the GUI thread). Failures of git throw
// GitError operationFailed(<"submodule init" etc.>, git's message).
//
// Posts, with the manager as sender: "GitSubmoduleManager.submoduleInitialized", "...Updated"
// and "...Removed" with "name" and "path" (relative), "...Added" with "url" and "path" as given.
class GitSubmoduleManager
{
public:
    static inline const QString submoduleInitializedNotification = QStringLiteral("GitSubmoduleManager.submoduleInitialized");
    static inline const QString submoduleUpdatedNotification = QStringLiteral("GitSubmoduleManager.submoduleUpdated");
    static inline const QString submoduleAddedNotification = QStringLiteral("GitSubmoduleManager.submoduleAdded");
    static inline const QString submoduleRemovedNotification = QStringLiteral("GitSubmoduleManager.submoduleRemoved");

    explicit GitSubmoduleManager(GitCommandRunner runner = GitCommandRunner());

    // In the order of ".gitmodules"; empty (and no git run) without that file.
    QList<GitSubmodule> submodules(const GitRepository &repository) const;
    void initSubmodule(const GitSubmodule &submodule, const GitRepository &repository) const;
    void updateSubmodule(const GitSubmodule &submodule, const GitRepository &repository, bool recursive = true,
                         bool remote = false) const;
    // A local folder or file URL is added only where the user's git configuration allows the
    // file protocol for submodules; the program does not widen it.
    void addSubmodule(const QString &url, const QString &path, const GitRepository &repository,
                      const std::optional<QString> &name = std::nullopt,
                      const std::optional<QString> &branch = std::nullopt) const;
    // A repository already inside the working tree, at `relativePath` (the file system's bytes),
    // recorded as a submodule by git's own "submodule add": ".gitmodules" gets its path and
    // `url`, and the index its current commit and ".gitmodules". Nothing is cloned or fetched.
    void addExistingRepository(const QByteArray &relativePath, const QByteArray &url,
                               const GitRepository &repository) const;
    // The address such a repository is recorded with: its own "remote.origin.url" (without the
    // user information an address may carry), else (none, or one relative to the nested
    // repository) its path relative to the superproject ("./lib"), as git records a local
    // repository. Its configuration file is only read.
    QByteArray existingRepositoryURL(const QByteArray &relativePath, const GitRepository &repository) const;
    // De-initialises and removes the submodule, then deletes its copy of the repository inside
    // the Git directory. A name that could point elsewhere ("..", absolute, empty parts) is
    // refused before anything runs.
    void removeSubmodule(const GitSubmodule &submodule, const GitRepository &repository) const;
    void initAllSubmodules(const GitRepository &repository) const;
    void updateAllSubmodules(const GitRepository &repository, bool init = true, bool recursive = true,
                             bool remote = false) const;
    void syncSubmodules(const GitRepository &repository) const;

    struct Entry {
        QString name;
        QString path;
        QString url;
        std::optional<QString> branch;
        friend bool operator==(const Entry &, const Entry &) = default;
    };
    // The sections of a ".gitmodules" text that have a name, a path and a url.
    static QList<Entry> parseGitmodules(const QString &text);
    // Whether a submodule name can only name a folder below "modules/".
    static bool isSafeName(const QString &name);

private:
    QString relativePath(const GitSubmodule &submodule, const QString &workingDirectory) const;
    void run(const GitRepository &repository, const GitCommand &command, const QString &logName,
             const std::optional<QString> &details, const QString &failureWord,
             const std::optional<QString> &notification, const QVariantMap &userInfo,
             const std::optional<QString> &addedPath = std::nullopt) const;
    void deleteModuleDirectory(const GitRepository &repository, const QString &name) const;

    GitCommandRunner m_runner;
};
