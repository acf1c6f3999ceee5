// Staging, unstaging and discarding whole files: the git program's own add, reset and checkout,
// handed the exact bytes of each path on standard input, then checked against the index.
#include "git/GitStatusManager.h"

#include "git/GitError.h"
#include "git/GitIndexLock.h"
#include "git/GitLaunchError.h"
#include "git/GitLogger.h"
#include "git/LibGit2Error.h"
#include "git/LibGit2Owned.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <git2.h>

#include <sys/stat.h>

namespace {

using Index = LibGit2Owned<git_index, git_index_free>;

// One index entry as far as staging changes it.
struct IndexedFile {
    git_oid id;
    uint32_t mode;
    friend bool operator==(const IndexedFile &a, const IndexedFile &b)
    {
        return a.mode == b.mode && git_oid_equal(&a.id, &b.id);
    }
};

// The index as it is on disk (the git program writes it behind libgit2's back).
QHash<QByteArray, IndexedFile> readIndex(const GitRepository &repository)
{
    GitRepository::Handle handle = repository.handle();
    Index index;
    LibGit2Error::check(git_repository_index(index.out(), handle));
    LibGit2Error::check(git_index_read(index.pointer, 1));
    QHash<QByteArray, IndexedFile> files;
    const size_t count = git_index_entrycount(index.pointer);
    files.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i) {
        const git_index_entry *entry = git_index_get_byindex(index.pointer, i);
        // Conflict stages share a path: the last one read stands for the path.
        files.insert(QByteArray(entry->path), IndexedFile{entry->id, entry->mode});
    }
    return files;
}

// Whether `path` is `asked` or lies below it ("." is the whole tree).
bool isWithin(const QByteArray &path, const QByteArray &asked)
{
    return asked == "." || path == asked || (path.startsWith(asked) && path.at(asked.size()) == '/');
}

bool isWithinAny(const QByteArray &path, const QList<QByteArray> &asked)
{
    for (const QByteArray &one : asked)
        if (isWithin(path, one))
            return true;
    return false;
}

bool isKnownToIndex(const QHash<QByteArray, IndexedFile> &index, const QByteArray &path)
{
    if (index.contains(path))
        return true;
    const QByteArray folder = path + '/';
    for (auto it = index.keyBegin(); it != index.keyEnd(); ++it)
        if (it->startsWith(folder))
            return true;
    return false;
}

// The error text of a failed git run: git's own words, or what stopped it.
QString failureText(const GitCommandResult &result)
{
    const QString text = result.errorOutput().trimmed();
    if (!text.isEmpty())
        return GitIndexLock::described(text);
    if (result.exitCode == GitCommandResult::crashExitCode)
        return QStringLiteral("git was stopped");
    return QStringLiteral("git ended with status %1").arg(result.exitCode);
}

// Tracked paths whose working-tree file differs from the index.
QList<QByteArray> unstagedChanges(const GitCommandRunner &runner, const GitRepository &repository)
{
    const GitCommandResult result =
        runner.run(repository, GitCommand(QStringLiteral("diff-files")).args({QStringLiteral("--name-only"), QStringLiteral("-z")}).userAction());
    if (!result.succeeded())
        throw GitError::operationFailed(QStringLiteral("diff-files"), failureText(result));
    QList<QByteArray> paths = result.standardOutput.split('\0');
    paths.removeAll(QByteArray());
    return paths;
}

// The paths git's "add --verbose" reports as changed in the index ("add 'x'", "remove 'x'"),
// which is what this stage did, whatever another program did to the index meanwhile. A name
// holding a line break continues on the next line.
QList<QByteArray> reportedChanges(const QByteArray &output)
{
    QList<QByteArray> paths;
    QByteArray pending;
    const auto take = [&] {
        for (const QByteArray &prefix : {QByteArrayLiteral("add '"), QByteArrayLiteral("remove '")}) {
            if (pending.startsWith(prefix) && pending.endsWith('\'') && pending.size() > prefix.size()) {
                QByteArray path = pending.mid(prefix.size(), pending.size() - prefix.size() - 1);
                if (path.endsWith('/')) // a repository inside the tree: "add 'inner/'"
                    path.chop(1);
                paths.append(path);
                pending.clear();
                return;
            }
        }
    };
    for (const QByteArray &line : output.split('\n')) {
        if (!pending.isEmpty() && (line.startsWith("add '") || line.startsWith("remove '")))
            pending.clear(); // an unmatched line: git's, not a path
        pending = pending.isEmpty() ? line : pending + '\n' + line;
        take();
    }
    return paths;
}

// Puts the index entries of `paths` back as `before` had them (a path it did not have leaves
// the index), touching no other entry: the index as it was before a stage that failed.
void restoreEntries(const GitCommandRunner &runner, const GitRepository &repository,
                    const QHash<QByteArray, IndexedFile> &before, const QList<QByteArray> &paths)
{
    if (paths.isEmpty())
        return;
    QByteArray lines;
    for (const QByteArray &path : paths) {
        const auto old = before.constFind(path);
        if (old == before.cend()) {
            lines += "0 " + QByteArray(GIT_OID_HEXSZ, '0');
        } else {
            char hex[GIT_OID_HEXSZ + 1] = {};
            git_oid_tostr(hex, sizeof hex, &old->id);
            lines += QByteArray::number(old->mode, 8) + ' ' + hex;
        }
        lines += '\t' + path + '\0';
    }
    runner.run(repository,
               GitCommand(QStringLiteral("update-index")).args({QStringLiteral("-z"), QStringLiteral("--index-info")}).input(lines).userAction());
}

// A folder holding a repository of its own becomes a bare commit entry, with no .gitmodules to
// say where it comes from: the index goes back as it was and the user decides.
void refuseNewGitlinks(const GitCommandRunner &runner, const GitRepository &repository,
                       const QHash<QByteArray, IndexedFile> &before, const QHash<QByteArray, IndexedFile> &after,
                       const QList<QByteArray> &changed)
{
    for (const QByteArray &path : changed) {
        const auto entry = after.constFind(path);
        if (entry != after.cend() && (entry->mode & 0170000) == 0160000 && !before.contains(path)) {
            restoreEntries(runner, repository, before, changed);
            throw GitError::nestedRepository(path);
        }
    }
}

// The working tree's relative path of `filePath` with "." and empty parts dropped and ".."
// taken back; none when it leaves the tree. The tree itself is the empty path.
std::optional<QByteArray> normalised(const QByteArray &relative)
{
    QList<QByteArray> parts;
    for (const QByteArray &part : relative.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (parts.isEmpty())
                return std::nullopt;
            parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return parts.join('/');
}

} // namespace

QByteArray GitStatusManager::nativeFilePath(const GitRepository &repository, const GitFileStatusEntry &entry)
{
    QByteArray relative = entry.exactPath();
    while (relative.endsWith('/'))
        relative.chop(1);
    return QFile::encodeName(repository.workingDirectory()) + '/' + relative;
}

std::optional<QByteArray> GitStatusManager::relativeNativePath(const QByteArray &workingDirectory, const QByteArray &filePath)
{
    if (filePath == workingDirectory)
        return QByteArray();
    const QByteArray prefix = workingDirectory.endsWith('/') ? workingDirectory : workingDirectory + '/';
    if (!filePath.startsWith(prefix))
        return std::nullopt;
    QByteArray relative = filePath.mid(prefix.size());
    while (relative.endsWith('/'))
        relative.chop(1);
    return relative;
}

QList<QByteArray> GitStatusManager::relativeNativePaths(const QList<QByteArray> &filePaths, const GitRepository &repository,
                                                        const std::function<GitError(const QString &, const QString &)> &refuse) const
{
    const QByteArray workingDirectory = QFile::encodeName(repository.workingDirectory());
    QList<QByteArray> result;
    result.reserve(filePaths.size());
    for (const QByteArray &path : filePaths) {
        std::optional<QByteArray> relative = relativeNativePath(workingDirectory, path);
        if (relative)
            relative = normalised(*relative);
        if (!relative)
            throw refuse(QFile::decodeName(path), QStringLiteral("The file is outside the repository's working tree"));
        // An empty item, "." or a path that comes back to the top names the whole working tree:
        // that is only ever done by asking for all changes, never by naming files.
        if (relative->isEmpty())
            throw refuse(QFile::decodeName(path),
                         QStringLiteral("This names the whole working tree, not a file in it; use the command for all changes"));
        result.append(*relative);
    }
    return result;
}

void GitStatusManager::addToIndex(const QList<QByteArray> &relativePaths, const GitRepository &repository)
{
    const QByteArray base = QFile::encodeName(repository.workingDirectory()) + '/';
    const QHash<QByteArray, IndexedFile> before = readIndex(repository);
    // What git would refuse as a whole is passed over here, one path at a time: a name that is
    // neither on disk nor in the index, and an ignored file the index does not hold.
    QList<QByteArray> paths;
    QList<QByteArray> untrackedFiles;
    {
        GitRepository::Handle handle = repository.handle();
        for (const QByteArray &path : relativePaths) {
            struct stat info {};
            const bool exists = ::lstat((base + path).constData(), &info) == 0;
            const bool known = isKnownToIndex(before, path);
            if (!exists && !known)
                continue;
            if (exists && !known) {
                int ignored = 0;
                if (git_ignore_path_is_ignored(&ignored, handle, path.constData()) == 0 && ignored)
                    continue;
                if (!S_ISDIR(info.st_mode))
                    untrackedFiles.append(path);
            }
            paths.append(path);
        }
    }
    if (paths.isEmpty())
        return;
    // git's own add: the repository's clean filters and attributes apply as they do for the user.
    // It reports each index entry it changes, and only those are this stage's doing.
    const GitCommandResult result = m_runner.run(
        repository, GitCommand(QStringLiteral("add")).args({QStringLiteral("--all"), QStringLiteral("--verbose")}).pathsFromInput(paths));
    const QList<QByteArray> changed = reportedChanges(result.standardOutput);
    // A failure leaves the index as it was: what this stage changed goes back.
    const auto fail = [&](const QString &reason) {
        restoreEntries(m_runner, repository, before, changed);
        return GitError::operationFailed(QStringLiteral("add"), reason);
    };
    if (!result.succeeded())
        throw fail(failureText(result));

    const QHash<QByteArray, IndexedFile> after = readIndex(repository);
    for (const QByteArray &path : changed)
        if (!isWithinAny(path, paths))
            throw fail(QStringLiteral("git also staged '%1', which was not asked for").arg(QFile::decodeName(path)));
    refuseNewGitlinks(m_runner, repository, before, after, changed);
    for (const QByteArray &path : untrackedFiles)
        if (!after.contains(path))
            throw fail(QStringLiteral("'%1' did not reach the index").arg(QFile::decodeName(path)));
    for (const QByteArray &path : unstagedChanges(m_runner, repository))
        if (isWithinAny(path, paths))
            throw fail(QStringLiteral("'%1' still differs from what was staged").arg(QFile::decodeName(path)));
}

void GitStatusManager::resetInIndex(const QList<QByteArray> &relativePaths, const GitRepository &repository)
{
    // No "HEAD": without a first commit git then takes the paths out of the index, where naming
    // HEAD would fail because it cannot be resolved yet.
    const GitCommandResult result =
        m_runner.run(repository, GitCommand(QStringLiteral("reset")).arg(QStringLiteral("-q")).pathsFromInput(relativePaths));
    if (!result.succeeded())
        throw GitError::operationFailed(QStringLiteral("reset"), failureText(result));
    const GitCommandResult staged = m_runner.run(
        repository, GitCommand(QStringLiteral("diff")).args({QStringLiteral("--cached"), QStringLiteral("--name-only"), QStringLiteral("-z")}));
    if (!staged.succeeded())
        return; // no HEAD to compare with: the paths left the index
    for (const QByteArray &path : staged.standardOutput.split('\0'))
        if (!path.isEmpty() && isWithinAny(path, relativePaths))
            throw GitError::operationFailed(QStringLiteral("reset"),
                                            QStringLiteral("'%1' is still staged").arg(QFile::decodeName(path)));
}

void GitStatusManager::stagePaths(const QList<QByteArray> &filePaths, const GitRepositoryPtr &repository)
{
    if (filePaths.isEmpty())
        return;
    GitLogger &logger = GitLogger::shared();
    const QString operation = QStringLiteral("Stage files");
    logger.operationStarted(operation, QStringLiteral("%1 files").arg(filePaths.size()));
    try {
        addToIndex(relativeNativePaths(filePaths, *repository, &GitError::stagingFailed), *repository);
    } catch (const GitError &error) {
        logger.operationFailed(operation, error);
        if (error.kind() == GitError::Case::stagingFailed || error.kind() == GitError::Case::nestedRepository)
            throw;
        throw GitError::stagingFailed(QFile::decodeName(filePaths.first()), error.localizedDescription());
    } catch (const std::exception &error) {
        logger.operationFailed(operation, error);
        throw GitError::stagingFailed(QFile::decodeName(filePaths.first()), describeError(error));
    }
    invalidateCache(*repository);
    logger.operationCompleted(operation);
    postChanged(repository, QStringLiteral("stage"));
}

void GitStatusManager::unstagePaths(const QList<QByteArray> &filePaths, const GitRepositoryPtr &repository)
{
    if (filePaths.isEmpty())
        return;
    GitLogger &logger = GitLogger::shared();
    const QString operation = QStringLiteral("Unstage files");
    logger.operationStarted(operation, QStringLiteral("%1 files").arg(filePaths.size()));
    try {
        resetInIndex(relativeNativePaths(filePaths, *repository, &GitError::unstagingFailed), *repository);
    } catch (const GitError &error) {
        logger.operationFailed(operation, error);
        if (error.kind() == GitError::Case::unstagingFailed)
            throw;
        throw GitError::unstagingFailed(QFile::decodeName(filePaths.first()), error.localizedDescription());
    } catch (const std::exception &error) {
        logger.operationFailed(operation, error);
        throw GitError::unstagingFailed(QFile::decodeName(filePaths.first()), describeError(error));
    }
    invalidateCache(*repository);
    logger.operationCompleted(operation);
    postChanged(repository, QStringLiteral("unstage"));
}

void GitStatusManager::discardPaths(const QList<QByteArray> &filePaths, const GitRepositoryPtr &repository)
{
    if (filePaths.isEmpty())
        return;
    GitLogger &logger = GitLogger::shared();
    const QString operation = QStringLiteral("Discard changes");
    logger.operationStarted(operation, QStringLiteral("%1 files").arg(filePaths.size()));
    const QString word = QStringLiteral("discard changes");
    try {
        const QList<QByteArray> relative = relativeNativePaths(
            filePaths, *repository, [&](const QString &path, const QString &reason) {
                return GitError::operationFailed(word, QStringLiteral("'%1': %2").arg(path, reason));
            });
        // Only what the index holds has a version to go back to: nothing is touched otherwise.
        const QHash<QByteArray, IndexedFile> index = readIndex(*repository);
        QList<QByteArray> tracked;
        for (const QByteArray &path : relative) {
            if (path != "." && !isKnownToIndex(index, path))
                throw GitError::operationFailed(
                    word, QStringLiteral("'%1' is not tracked: git has no version of it to go back to")
                              .arg(QFile::decodeName(path)));
            tracked.append(path);
        }
        {
            // git's own checkout from the index: smudge filters and attributes apply.
            const GitCommandResult result = m_runner.run(
                *repository, GitCommand(QStringLiteral("checkout")).arg(QStringLiteral("-q")).pathsFromInput(tracked));
            if (!result.succeeded())
                throw GitError::operationFailed(word, failureText(result));
            for (const QByteArray &path : unstagedChanges(m_runner, *repository))
                if (isWithinAny(path, tracked))
                    throw GitError::operationFailed(
                        word, QStringLiteral("'%1' still has changes").arg(QFile::decodeName(path)));
        }
    } catch (const GitError &error) {
        logger.operationFailed(operation, error);
        throw;
    } catch (const std::exception &error) {
        logger.operationFailed(operation, error);
        throw GitError::operationFailed(word, describeError(error));
    }
    invalidateCache(*repository);
    logger.operationCompleted(operation);
    postChanged(repository, QStringLiteral("discard"));
}

void GitStatusManager::stageFiles(const QStringList &filePaths, const GitRepositoryPtr &repository)
{
    QList<QByteArray> paths;
    for (const QString &path : filePaths)
        paths.append(QFile::encodeName(path));
    stagePaths(paths, repository);
}

void GitStatusManager::unstageFiles(const QStringList &filePaths, const GitRepositoryPtr &repository)
{
    QList<QByteArray> paths;
    for (const QString &path : filePaths)
        paths.append(QFile::encodeName(path));
    unstagePaths(paths, repository);
}

void GitStatusManager::stageAll(const GitRepositoryPtr &repository, const CancelCheck &isCancelled)
{
    GitLogger &logger = GitLogger::shared();
    const QString operation = QStringLiteral("Stage all changes");
    logger.operationStarted(operation);
    try {
        const QHash<QByteArray, IndexedFile> before = readIndex(*repository);
        // One run of git's own add over the whole tree: one index update, filters as git applies them.
        const GitCommandResult result = m_runner.run(
            repository->workingDirectory(),
            GitCommand(QStringLiteral("add")).args({QStringLiteral("-A"), QStringLiteral("--verbose")}), {}, isCancelled);
        if (result.cancelled)
            throw GitError::operationCancelled(QStringLiteral("stage all"));
        if (!result.succeeded())
            throw GitError::operationFailed(QStringLiteral("add"), failureText(result));
        refuseNewGitlinks(m_runner, *repository, before, readIndex(*repository), reportedChanges(result.standardOutput));
    } catch (const GitError &error) {
        logger.operationFailed(operation, error);
        if (error.kind() == GitError::Case::operationCancelled || error.kind() == GitError::Case::nestedRepository)
            throw;
        throw GitError::stagingFailed(QStringLiteral("*"), error.localizedDescription());
    } catch (const std::exception &error) {
        logger.operationFailed(operation, error);
        throw GitError::stagingFailed(QStringLiteral("*"), describeError(error));
    }
    invalidateCache(*repository);
    logger.operationCompleted(operation);
    postChanged(repository, QStringLiteral("stageAll"));
}

void GitStatusManager::unstageAll(const GitRepositoryPtr &repository, const CancelCheck &isCancelled)
{
    GitLogger &logger = GitLogger::shared();
    const QString operation = QStringLiteral("Unstage all changes");
    logger.operationStarted(operation);
    try {
        // The whole index back to HEAD (without a first commit: emptied) in one run.
        const GitCommandResult result = m_runner.run(repository->workingDirectory(),
                                                     GitCommand(QStringLiteral("reset")).arg(QStringLiteral("-q")), {}, isCancelled);
        if (result.cancelled)
            throw GitError::operationCancelled(QStringLiteral("unstage all"));
        if (!result.succeeded())
            throw GitError::operationFailed(QStringLiteral("reset"), failureText(result));
    } catch (const GitError &error) {
        logger.operationFailed(operation, error);
        if (error.kind() == GitError::Case::operationCancelled)
            throw;
        throw GitError::unstagingFailed(QStringLiteral("*"), error.localizedDescription());
    } catch (const std::exception &error) {
        logger.operationFailed(operation, error);
        throw GitError::unstagingFailed(QStringLiteral("*"), describeError(error));
    }
    invalidateCache(*repository);
    logger.operationCompleted(operation);
    postChanged(repository, QStringLiteral("unstageAll"));
}

QList<QByteArray> GitStatusManager::notIgnored(const QList<QByteArray> &relativePaths, const GitRepository &repository) const
{
    if (relativePaths.isEmpty())
        return {};
    QByteArray input;
    for (const QByteArray &path : relativePaths)
        input += path + '\0';
    const GitCommandResult result = m_runner.run(
        repository,
        GitCommand(QStringLiteral("check-ignore")).args({QStringLiteral("-z"), QStringLiteral("--no-index"), QStringLiteral("--stdin")}).input(input));
    // 0: some are ignored, 1: none is.
    if (result.exitCode != 0 && result.exitCode != 1)
        throw GitError::operationFailed(QStringLiteral("check ignore"), failureText(result));
    const QList<QByteArray> listed = result.standardOutput.split('\0');
    const QSet<QByteArray> ignored(listed.cbegin(), listed.cend());
    QList<QByteArray> remaining;
    for (const QByteArray &path : relativePaths)
        if (!ignored.contains(path))
            remaining.append(path);
    return remaining;
}
