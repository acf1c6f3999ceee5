#include "git/GitStatusManager.h"

#include "git/GitError.h"

#include <QSet>

namespace {

bool isBelow(const QString &path, const QString &folderPrefix)
{
    return folderPrefix.isEmpty() || path.startsWith(folderPrefix);
}

// The whole read with the entries below `folderPrefix` ("" for all, else ending in "/") taken
// from a newer read of that folder. A folder the newer read lists as wholly untracked keeps
// the files the whole read found in it, when it found any.
GitStatusReader::Result mergedRead(const GitStatusReader::Result &whole, const GitStatusReader::Result &folder,
                                   const QString &folderPrefix)
{
    GitStatusReader::Result merged = folder;
    merged.entries.clear();
    QStringList untrackedFolders;
    for (const GitFileStatusEntry &entry : folder.entries) {
        if (entry.path.endsWith(QLatin1Char('/')))
            untrackedFolders.append(entry.path);
    }
    QSet<QString> keptFolders;
    for (const GitFileStatusEntry &entry : whole.entries) {
        if (!isBelow(entry.path, folderPrefix)) {
            merged.entries.append(entry);
            continue;
        }
        for (const QString &untracked : std::as_const(untrackedFolders)) {
            if (entry.path.startsWith(untracked)
                && entry.workingStatus.kind() == GitFileStatus::Kind::Untracked) {
                merged.entries.append(entry);
                keptFolders.insert(untracked);
                break;
            }
        }
    }
    for (const GitFileStatusEntry &entry : folder.entries) {
        if (!keptFolders.contains(entry.path))
            merged.entries.append(entry);
    }
    return merged;
}

} // namespace

GitRepositoryStatus GitStatusManager::summarize(const GitStatusReader::Result &read, RepositoryState state)
{
    GitRepositoryStatus status;
    status.isDetachedHead = read.isDetachedHead;
    status.headCommitHash = read.headCommitHash;
    // Before the first commit HEAD names a branch that does not exist yet.
    if (read.headCommitHash)
        status.currentBranch = read.branch;
    status.aheadCount = read.aheadCount;
    status.behindCount = read.behindCount;
    status.state = state;
    using K = GitFileStatus::Kind;
    for (const GitFileStatusEntry &entry : read.entries) {
        const K index = entry.indexStatus.kind();
        const K working = entry.workingStatus.kind();
        if (working == K::Conflicted || index == K::Conflicted) {
            ++status.conflictedCount;
            continue;
        }
        if (index != K::Unmodified && index != K::Ignored && index != K::Untracked)
            ++status.stagedCount;
        if (working == K::Modified || working == K::Deleted || working == K::TypeChanged)
            ++status.modifiedCount;
        else if (working == K::Untracked)
            ++status.untrackedCount;
    }
    return status;
}

void GitStatusManager::store(const GitRepository &repository, GitStatusReader::Result read)
{
    const RepositoryState state = repository.repositoryState();
    auto shared = std::make_shared<const GitStatusReader::Result>(std::move(read));
    const GitRepositoryStatus status = summarize(*shared, state);
    std::lock_guard lock(m_statusLock);
    m_statusCache.insert(repository.gitDirectory(), CachedStatus{status, now(), std::move(shared)});
}

GitStatusReader::Result GitStatusManager::readWhole(const GitRepository &repository)
{
    GitStatusReader reader;
    reader.setTimeLimit(m_readTimeLimit);
    GitStatusReader::Result read = *reader.read(repository, {}, GitStatusReader::Untracked::eachFile);
    store(repository, read);
    return read;
}

std::optional<GitStatusReader::Result> GitStatusManager::folderStatus(const GitRepository &repository,
                                                                      const QString &relativeFolder,
                                                                      const GitCommandRunner::CancelCheck &isCancelled)
{
    GitStatusReader reader;
    reader.setTimeLimit(m_readTimeLimit);
    const QStringList pathspec = relativeFolder.isEmpty() ? QStringList() : QStringList{relativeFolder};
    std::optional<GitStatusReader::Result> read =
        reader.read(repository, pathspec, GitStatusReader::Untracked::foldersWhole, isCancelled);
    if (!read)
        return read;
    const RepositoryState state = repository.repositoryState();
    const QString prefix = relativeFolder.isEmpty() ? QString() : relativeFolder + QLatin1Char('/');
    const QString key = repository.gitDirectory();
    std::shared_ptr<const GitStatusReader::Result> whole;
    {
        std::lock_guard lock(m_statusLock);
        if (const auto cached = m_statusCache.constFind(key); cached != m_statusCache.cend())
            whole = cached->read;
    }
    if (!whole)
        return read;
    auto merged = std::make_shared<const GitStatusReader::Result>(mergedRead(*whole, *read, prefix));
    const GitRepositoryStatus status = summarize(*merged, state);
    std::lock_guard lock(m_statusLock);
    // Unless a newer whole read or a drop came in meanwhile; the age stays that of the whole read.
    if (const auto cached = m_statusCache.find(key); cached != m_statusCache.end() && cached->read == whole) {
        cached->status = status;
        cached->read = std::move(merged);
    }
    return read;
}

std::optional<GitRepositoryStatus> GitStatusManager::cachedStatus(const GitRepository &repository)
{
    std::lock_guard lock(m_statusLock);
    const auto cached = m_statusCache.constFind(repository.gitDirectory());
    if (cached == m_statusCache.cend())
        return std::nullopt;
    return cached->status;
}
