#include "git/GitSubmoduleManager.h"

#include "git/GitError.h"
#include "git/GitLogger.h"
#include "git/GitOperationLog.h"
#include "git/GitRemote.h"
#include "git/LibGit2Owned.h"
#include "platform/NotificationHub.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <git2.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString unquoted(QString value)
{
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2);
    return value;
}

// `path` equals `folder` or lies below it (both canonical).
bool isInside(const QString &path, const QString &folder)
{
    return !folder.isEmpty() && (path == folder || path.startsWith(folder + QLatin1Char('/')));
}

} // namespace

GitSubmoduleManager::GitSubmoduleManager(GitCommandRunner runner) : m_runner(std::move(runner)) {}

QList<GitSubmoduleManager::Entry> GitSubmoduleManager::parseGitmodules(const QString &text)
{
    QList<Entry> entries;
    Entry current;
    auto emitCurrent = [&] {
        if (!current.name.isEmpty() && !current.path.isEmpty() && !current.url.isEmpty())
            entries.append(current);
    };
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]"));
    for (const QString &rawLine : text.split(lineBreaks)) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            emitCurrent();
            current = Entry();
            // Only [submodule "<name>"] opens a section whose keys are read.
            if (line.startsWith(QLatin1String("[submodule \"")) && line.endsWith(QLatin1String("\"]")) && line.size() > 14)
                current.name = line.mid(12, line.size() - 14);
            continue;
        }
        if (current.name.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        // git's configuration allows any spacing around "=" and any case in key names.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed().toLower();
        const QString value = unquoted(line.mid(equals + 1));
        if (key == QLatin1String("path"))
            current.path = value;
        else if (key == QLatin1String("url"))
            current.url = value;
        else if (key == QLatin1String("branch"))
            current.branch = value;
    }
    emitCurrent();
    return entries;
}

bool GitSubmoduleManager::isSafeName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(0)))
        return false;
    for (const QString &part : name.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

QList<GitSubmodule> GitSubmoduleManager::submodules(const GitRepository &repository) const
{
    GitOperationLog log(QStringLiteral("List submodules"));
    const QString workingDirectory = repository.workingDirectory();
    QFile file(workingDirectory + QStringLiteral("/.gitmodules"));
    if (!file.exists()) {
        GitLogger::shared().info(QStringLiteral("List submodules: No .gitmodules file"));
        log.completed();
        return {};
    }
    if (!file.open(QIODevice::ReadOnly))
        throw GitError::operationFailed(QStringLiteral("list submodules"), file.errorString());
    QList<GitSubmodule> result;
    const QString canonicalTree = QFileInfo(workingDirectory).canonicalFilePath();
    for (const Entry &entry : parseGitmodules(QString::fromUtf8(file.readAll()))) {
        GitSubmodule submodule;
        submodule.name = entry.name;
        submodule.path = workingDirectory + QLatin1Char('/') + entry.path;
        submodule.url = entry.url;
        // ".gitmodules" comes with the repository: a path that climbs out of the working tree
        // (by "..", or through a link) would have git run in a folder it does not own.
        const QString canonical = QFileInfo(submodule.path).canonicalFilePath();
        if (!isSafeName(entry.path) || (!canonical.isEmpty() && (canonical == canonicalTree || !isInside(canonical, canonicalTree)))) {
            GitLogger::shared().error(
                QStringLiteral("List submodules: '%1' names a path outside the working tree: %2").arg(entry.name, entry.path));
            continue;
        }
        submodule.isInitialized = QFileInfo::exists(submodule.path + QStringLiteral("/.git"));
        if (submodule.isInitialized) {
            const GitCommandResult head =
                m_runner.run(submodule.path, GitCommand(QStringLiteral("rev-parse")).arg(QStringLiteral("HEAD")));
            if (head.succeeded())
                submodule.commitHash = head.output().trimmed();
            // Nested submodules are not looked into: git would run a status of its own in each,
            // with drivers of repositories this read never switched off. A nested submodule that
            // moved to another commit still counts as a change.
            const GitCommandResult status = m_runner.run(
                submodule.path,
                GitCommand(QStringLiteral("status")).args({QStringLiteral("--porcelain"), QStringLiteral("--ignore-submodules=dirty")}));
            submodule.hasLocalChanges = status.succeeded() && !status.output().trimmed().isEmpty();
        }
        result.append(submodule);
    }
    log.completed();
    return result;
}

QString GitSubmoduleManager::relativePath(const GitSubmodule &submodule, const QString &workingDirectory) const
{
    const QString prefix = workingDirectory + QLatin1Char('/');
    if (submodule.path.startsWith(prefix) && submodule.path.size() > prefix.size())
        return submodule.path.mid(prefix.size());
    throw GitError::invalidPath(submodule.path);
}

void GitSubmoduleManager::run(const GitRepository &repository, const GitCommand &command, const QString &logName,
                              const std::optional<QString> &details, const QString &failureWord,
                              const std::optional<QString> &notification, const QVariantMap &userInfo,
                              const std::optional<QString> &addedPath) const
{
    GitOperationLog log(logName, details);
    try {
        const GitCommandResult result = m_runner.run(repository, command);
        if (!result.succeeded()) {
            const QString error = result.errorOutput();
            if (addedPath && error.contains(QLatin1String("already exists")))
                throw GitError::operationFailed(failureWord,
                                                QStringLiteral("Submodule already exists at path '%1'").arg(*addedPath));
            throw GitError::operationFailed(failureWord, error.trimmed());
        }
    } catch (const std::exception &error) {
        log.failed(error);
        throw;
    }
    if (notification)
        NotificationHub::shared().post(*notification, this, userInfo);
    log.completed();
}

void GitSubmoduleManager::initSubmodule(const GitSubmodule &submodule, const GitRepository &repository) const
{
    const QString path = relativePath(submodule, repository.workingDirectory());
    run(repository, GitCommand(QStringLiteral("submodule")).arg(QStringLiteral("init")).path(path),
        QStringLiteral("Initialize submodule"), submodule.name, QStringLiteral("submodule init"),
        submoduleInitializedNotification, {{QStringLiteral("name"), submodule.name}, {QStringLiteral("path"), path}});
}

void GitSubmoduleManager::updateSubmodule(const GitSubmodule &submodule, const GitRepository &repository,
                                          bool recursive, bool remote) const
{
    const QString path = relativePath(submodule, repository.workingDirectory());
    GitCommand command(QStringLiteral("submodule"));
    // Progress keeps the run from looking stalled while a large submodule is cloned.
    command.arg(QStringLiteral("update")).arg(QStringLiteral("--progress"));
    if (recursive)
        command.arg(QStringLiteral("--recursive"));
    if (remote)
        command.arg(QStringLiteral("--remote"));
    command.path(path);
    run(repository, command, QStringLiteral("Update submodule"), submodule.name, QStringLiteral("submodule update"),
        submoduleUpdatedNotification, {{QStringLiteral("name"), submodule.name}, {QStringLiteral("path"), path}});
}

void GitSubmoduleManager::addSubmodule(const QString &url, const QString &path, const GitRepository &repository,
                                       const std::optional<QString> &name, const std::optional<QString> &branch) const
{
    GitCommand command(QStringLiteral("submodule"));
    command.arg(QStringLiteral("add"));
    if (name && !name->isEmpty())
        command.arg(QStringLiteral("--name")).arg(*name);
    if (branch && !branch->isEmpty())
        command.arg(QStringLiteral("-b")).arg(*branch);
    // User information (a password typed into the address) is neither logged nor written to
    // .gitmodules and .git/config, where every clone of the project would carry it.
    const QString address = GitRemote::withoutCredentials(url.trimmed());
    // A repository on this machine is the user's own choice: git refuses the file transport for
    // submodules unless told otherwise.
    if (address.startsWith(QLatin1Char('/')) || address.startsWith(QLatin1String("file://")))
        command.config(QStringLiteral("protocol.file.allow"), QStringLiteral("always"));
    command.path(address).path(path);
    run(repository, command, QStringLiteral("Add submodule"), QStringLiteral("URL: %1, Path: %2").arg(address, path),
        QStringLiteral("submodule add"), submoduleAddedNotification,
        {{QStringLiteral("url"), address}, {QStringLiteral("path"), path}}, path);
}

QByteArray GitSubmoduleManager::existingRepositoryURL(const QByteArray &relativePath, const GitRepository &repository) const
{
    const QByteArray folder = QFile::encodeName(repository.workingDirectory()) + '/' + relativePath;
    // The nested repository's own configuration file and nothing else: running git inside the
    // folder would take the superproject's settings if the nested one were damaged.
    QByteArray gitDirectory = folder + "/.git";
    // A ".git" file names the Git directory ("gitdir: …"), and a linked worktree's Git directory
    // names the common one that holds the configuration.
    const auto linked = [](const QByteArray &file, const QByteArray &prefix) -> std::optional<QByteArray> {
        struct stat info {};
        if (::lstat(file.constData(), &info) != 0 || !S_ISREG(info.st_mode))
            return std::nullopt;
        const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return std::nullopt;
        char buffer[4096];
        const ssize_t size = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        const QByteArray line = QByteArray(buffer, size > 0 ? qsizetype(size) : 0).trimmed();
        if (!line.startsWith(prefix))
            return std::nullopt;
        return line.mid(prefix.size()).trimmed();
    };
    if (const auto target = linked(gitDirectory, "gitdir:"))
        gitDirectory = target->startsWith('/') ? *target : folder + '/' + *target;
    if (const auto common = linked(gitDirectory + "/commondir", ""))
        gitDirectory = common->startsWith('/') ? *common : gitDirectory + '/' + *common;
    QByteArray url;
    {
        LibGit2Owned<git_config, git_config_free> config;
        git_buf value = GIT_BUF_INIT;
        const QByteArray file = gitDirectory + "/config";
        if (git_config_open_ondisk(config.out(), file.constData()) == 0
            && git_config_get_string_buf(&value, config.pointer, "remote.origin.url") == 0)
            url = QByteArray(value.ptr, qsizetype(value.size));
        git_buf_dispose(&value);
    }
    const QString text = QString::fromUtf8(url);
    // An address that is not text (or not one line) cannot be cleaned of a password safely. A
    // relative one ("../lib.git") is relative to the nested repository, where .gitmodules would
    // read it from the superproject's remote: neither is recorded.
    const QByteArray trimmed = url.trimmed();
    if (!trimmed.isEmpty() && text.toUtf8() == url && !url.contains('\n') && !trimmed.startsWith("./")
        && !trimmed.startsWith("../"))
        return GitRemote::withoutCredentials(text.trimmed()).toUtf8();
    return "./" + relativePath;
}

void GitSubmoduleManager::addExistingRepository(const QByteArray &relativePath, const QByteArray &url,
                                                const GitRepository &repository) const
{
    const QString shownPath = QFile::decodeName(relativePath);
    const QString shownURL = GitRemote::withoutCredentials(QString::fromUtf8(url));
    // git takes a folder that already holds a repository as it is ("Adding existing repo"):
    // no transport runs, so none needs allowing.
    GitCommand command(QStringLiteral("submodule"));
    command.arg(QStringLiteral("add")).nativePath(url).nativePath(relativePath);
    run(repository, command, QStringLiteral("Add submodule"), QStringLiteral("URL: %1, Path: %2").arg(shownURL, shownPath),
        QStringLiteral("submodule add"), submoduleAddedNotification,
        {{QStringLiteral("url"), shownURL}, {QStringLiteral("path"), shownPath}}, shownPath);
}

void GitSubmoduleManager::removeSubmodule(const GitSubmodule &submodule, const GitRepository &repository) const
{
    GitOperationLog log(QStringLiteral("Remove submodule"), submodule.name);
    try {
        if (!isSafeName(submodule.name))
            throw GitError::operationFailed(QStringLiteral("submodule remove"),
                                            QStringLiteral("Invalid submodule name '%1'").arg(submodule.name));
        const QString path = relativePath(submodule, repository.workingDirectory());
        // A submodule that was never initialised cannot be de-initialised; "rm" still removes it.
        m_runner.run(repository, GitCommand(QStringLiteral("submodule")).arg(QStringLiteral("deinit"))
                                     .arg(QStringLiteral("-f")).path(path));
        const GitCommandResult removed =
            m_runner.run(repository, GitCommand(QStringLiteral("rm")).arg(QStringLiteral("-f")).path(path));
        if (!removed.succeeded())
            throw GitError::operationFailed(QStringLiteral("submodule remove"), removed.errorOutput().trimmed());
        deleteModuleDirectory(repository, submodule.name);
        NotificationHub::shared().post(submoduleRemovedNotification, this,
                                       {{QStringLiteral("name"), submodule.name}, {QStringLiteral("path"), path}});
    } catch (const std::exception &error) {
        log.failed(error);
        throw;
    }
    log.completed();
}

void GitSubmoduleManager::deleteModuleDirectory(const GitRepository &repository, const QString &name) const
{
    // git knows where the repository keeps a submodule's copy (the common Git directory of a
    // linked worktree, a relocated Git directory); only a folder it names inside the
    // repository's own Git directory is deleted.
    const GitCommandResult located = m_runner.run(
        repository, GitCommand(QStringLiteral("rev-parse")).arg(QStringLiteral("--git-path"))
                        .arg(QStringLiteral("modules/") + name));
    const GitCommandResult common = m_runner.run(
        repository, GitCommand(QStringLiteral("rev-parse")).arg(QStringLiteral("--git-common-dir")));
    if (!located.succeeded() || !common.succeeded())
        return;
    const QDir workingDirectory(repository.workingDirectory());
    const QString target = QFileInfo(workingDirectory.absoluteFilePath(located.output().trimmed())).canonicalFilePath();
    const QString gitDirectory = QFileInfo(workingDirectory.absoluteFilePath(common.output().trimmed())).canonicalFilePath();
    const QString modules = gitDirectory + QStringLiteral("/modules");
    if (target.isEmpty() || !isInside(target, modules) || target == modules)
        return;
    QDir(target).removeRecursively(); // a failure leaves the copy behind; the removal itself is done
}

void GitSubmoduleManager::initAllSubmodules(const GitRepository &repository) const
{
    run(repository, GitCommand(QStringLiteral("submodule")).arg(QStringLiteral("init")),
        QStringLiteral("Initialize all submodules"), std::nullopt, QStringLiteral("submodule init"), std::nullopt, {});
}

void GitSubmoduleManager::updateAllSubmodules(const GitRepository &repository, bool init, bool recursive,
                                              bool remote) const
{
    GitCommand command(QStringLiteral("submodule"));
    // Progress keeps the run from looking stalled while a large submodule is cloned.
    command.arg(QStringLiteral("update")).arg(QStringLiteral("--progress"));
    if (init)
        command.arg(QStringLiteral("--init"));
    if (recursive)
        command.arg(QStringLiteral("--recursive"));
    if (remote)
        command.arg(QStringLiteral("--remote"));
    run(repository, command, QStringLiteral("Update all submodules"), std::nullopt, QStringLiteral("submodule update"),
        std::nullopt, {});
}

void GitSubmoduleManager::syncSubmodules(const GitRepository &repository) const
{
    run(repository, GitCommand(QStringLiteral("submodule")).arg(QStringLiteral("sync")),
        QStringLiteral("Sync submodules"), std::nullopt, QStringLiteral("submodule sync"), std::nullopt, {});
}
