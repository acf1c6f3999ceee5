#include "git/GitStatusManager.h"

#include "git/GitError.h"
#include "git/LibGit2Error.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

#include <sys/stat.h>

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

std::optional<GitStatusManager::IndexStamp> GitStatusManager::indexStamp(const GitRepository &repository)
{
    struct stat info {};
    if (::stat(QFile::encodeName(repository.gitDirectory() + QStringLiteral("index")).constData(), &info) != 0)
        return std::nullopt;
    return IndexStamp{quint64(info.st_dev),       quint64(info.st_ino),      qint64(info.st_size),
                      qint64(info.st_mtim.tv_sec), qint64(info.st_mtim.tv_nsec), qint64(info.st_ctim.tv_sec),
                      qint64(info.st_ctim.tv_nsec)};
}

void GitStatusManager::store(const GitRepository &repository, GitStatusReader::Result read,
                             std::optional<IndexStamp> index, double started)
{
    const RepositoryState state = repository.repositoryState();
    auto shared = std::make_shared<const GitStatusReader::Result>(std::move(read));
    const GitRepositoryStatus status = summarize(*shared, state);
    const QString key = repository.gitDirectory();
    std::lock_guard lock(m_statusLock);
    // A read that began before the cache was dropped (a change was made meanwhile), or before
    // the read it would replace, is older than what the cache must hold.
    if (started < m_allDroppedAt || started < m_droppedAt.value(key, m_allDroppedAt))
        return;
    if (const auto cached = m_statusCache.constFind(key); cached != m_statusCache.cend() && cached->timestamp > started)
        return;
    m_statusCache.insert(key, CachedStatus{status, started, std::move(shared), index});
}

GitStatusReader::Result GitStatusManager::WholeRead::wait()
{
    std::unique_lock guard(lock);
    finished.wait(guard, [this] { return done; });
    if (error)
        std::rethrow_exception(error);
    return *result;
}

void GitStatusManager::WholeRead::finish(std::optional<GitStatusReader::Result> answer, std::exception_ptr thrown)
{
    {
        std::lock_guard guard(lock);
        result = std::move(answer);
        error = std::move(thrown);
        done = true;
    }
    finished.notify_all();
}

GitStatusReader::Result GitStatusManager::readWhole(const GitRepository &repository, bool mayShare)
{
    const QString key = repository.gitDirectory();
    std::shared_ptr<WholeRead> read;
    bool shared = false;
    {
        std::lock_guard lock(m_statusLock);
        const double dropped = std::max(m_allDroppedAt, m_droppedAt.value(key, m_allDroppedAt));
        const auto running = m_wholeReads.constFind(key);
        if (mayShare && running != m_wholeReads.cend() && (*running)->started >= dropped) {
            read = *running;
            shared = true;
        } else {
            read = std::make_shared<WholeRead>();
            read->started = now();
            m_wholeReads.insert(key, read);
        }
    }
    if (shared)
        return read->wait();
    std::optional<GitStatusReader::Result> result;
    std::exception_ptr error;
    try {
        result = readWholeNow(repository, read->started);
    } catch (...) {
        error = std::current_exception();
    }
    {
        std::lock_guard lock(m_statusLock);
        if (m_wholeReads.value(key) == read)
            m_wholeReads.remove(key);
    }
    read->finish(result, error);
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

GitStatusReader::Result GitStatusManager::readWholeNow(const GitRepository &repository, double started)
{
    // Taken before the tree is read: an index rewritten while it is read no longer matches.
    const std::optional<IndexStamp> index = indexStamp(repository);
    if (std::optional<GitStatusReader::Result> read = wholeInProcess(repository)) {
        store(repository, *read, index, started);
        return std::move(*read);
    }
    GitStatusReader reader;
    reader.setTimeLimit(m_readTimeLimit);
    GitStatusReader::Result read = *reader.read(repository, {}, GitStatusReader::Untracked::eachFile);
    // The in-process check is not made here: it holds the whole index in memory, which a
    // summary alone (the figures beside a folder) has no use for. The first read that could
    // stand on this one has it made.
    store(repository, read, index, started);
    return read;
}

std::shared_ptr<GitWorktreeCheck> GitStatusManager::WorktreeChecks::find(const QString &gitDirectory)
{
    std::lock_guard guard(lock);
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).first == gitDirectory) {
            auto found = list.takeAt(i);
            list.append(found);
            return found.second;
        }
    }
    return nullptr;
}

void GitStatusManager::WorktreeChecks::prepare(const std::shared_ptr<WorktreeChecks> &checks,
                                               const QString &gitDirectory, const QString &workingDirectory)
{
    constexpr qsizetype kept = 4;
    std::shared_ptr<GitWorktreeCheck> check = checks->find(gitDirectory);
    if (!check) {
        auto made = std::make_shared<GitWorktreeCheck>(workingDirectory);
        std::lock_guard guard(checks->lock);
        // Two reads may have made one at once: one index in memory is enough.
        for (const auto &[directory, existing] : std::as_const(checks->list)) {
            if (directory == gitDirectory)
                check = existing;
        }
        if (!check) {
            check = std::move(made);
            checks->list.append({gitDirectory, check});
            while (checks->list.size() > kept)
                checks->list.removeFirst();
        }
    }
    check->loadIndex();
}

void GitStatusManager::prepareWorktreeCheck(const GitRepository &repository)
{
    WorktreeChecks::prepare(m_checks, repository.gitDirectory(), repository.workingDirectory());
}

void GitStatusManager::prepareWorktreeCheckLater(const GitRepository &repository)
{
    const QString gitDirectory = repository.gitDirectory();
    QString workingDirectory;
    try {
        workingDirectory = repository.workingDirectory();
    } catch (const std::exception &) {
        return;
    }
    {
        std::lock_guard guard(m_checks->lock);
        if (m_checks->preparing.contains(gitDirectory))
            return;
        m_checks->preparing.insert(gitDirectory);
    }
    QThreadPool::globalInstance()->start([checks = m_checks, gitDirectory, workingDirectory] {
        try {
            WorktreeChecks::prepare(checks, gitDirectory, workingDirectory);
        } catch (const std::exception &) {
            // The git program reads this repository's folders.
        }
        std::lock_guard guard(checks->lock);
        checks->preparing.remove(gitDirectory);
    });
}

std::optional<GitStatusManager::InProcessBasis> GitStatusManager::inProcessBasis(const GitRepository &repository)
{
    std::shared_ptr<const GitStatusReader::Result> whole;
    std::optional<IndexStamp> stamp;
    {
        std::lock_guard lock(m_statusLock);
        const auto cached = m_statusCache.constFind(repository.gitDirectory());
        if (cached == m_statusCache.cend())
            return std::nullopt;
        whole = cached->read;
        stamp = cached->index;
    }
    if (!whole || !stamp || !whole->headCommitHash || indexStamp(repository) != stamp)
        return std::nullopt;
    using K = GitFileStatus::Kind;
    for (const GitFileStatusEntry &entry : whole->entries) {
        if (entry.workingStatus.kind() == K::Conflicted || entry.indexStatus.kind() == K::Conflicted)
            return std::nullopt;
    }
    // Made in the background when the first read that could stand on it comes (a second folder
    // read, say), not by the whole read: a repository whose figures alone are shown holds no
    // index in memory. Until it is ready, git reads (libgit2 takes longer to load a large index
    // than git takes to read one folder).
    std::shared_ptr<GitWorktreeCheck> check = m_checks->find(repository.gitDirectory());
    if (!check) {
        prepareWorktreeCheckLater(repository);
        return std::nullopt;
    }
    const GitWorktreeCheck::Head head = check->head();
    if (head.commitHash != whole->headCommitHash || head.branch != whole->branch
        || (!head.branch && !whole->isDetachedHead))
        return std::nullopt;
    return InProcessBasis{std::move(whole), *stamp, std::move(check)};
}

GitStatusReader::Result GitStatusManager::composedRead(const GitStatusReader::Result &whole,
                                                       const QList<GitWorktreeCheck::Change> &changes,
                                                       const QByteArray &base, const QString &prefix)
{
    using K = GitFileStatus::Kind;
    GitStatusReader::Result result;
    result.branch = whole.branch;
    result.headCommitHash = whole.headCommitHash;
    result.isDetachedHead = whole.isDetachedHead;
    result.aheadCount = whole.aheadCount;
    result.behindCount = whole.behindCount;
    QHash<QByteArray, GitFileStatus> working;
    qsizetype firstUntracked = changes.size();
    for (qsizetype i = 0; i < changes.size(); ++i) {
        if (changes.at(i).working.kind() == K::Untracked) {
            firstUntracked = i;
            break;
        }
        working.insert(changes.at(i).path, changes.at(i).working);
    }
    QList<GitFileStatusEntry> tracked;
    for (const GitFileStatusEntry &entry : whole.entries) {
        const K index = entry.indexStatus.kind();
        if (index == K::Unmodified || entry.workingStatus.kind() == K::Untracked || !isBelow(entry.path, prefix))
            continue;
        const QByteArray path = entry.exactPath();
        // A file gone from the index has no working side; on disk it is untracked.
        const auto changed = working.constFind(path);
        const GitFileStatus side =
            index == K::Deleted || changed == working.cend() ? GitFileStatus::unmodified() : *changed;
        if (changed != working.cend())
            working.erase(changed);
        tracked.append(GitStatusReader::entry(path, base, entry.indexStatus, side));
    }
    for (qsizetype i = 0; i < firstUntracked; ++i) {
        if (working.contains(changes.at(i).path))
            tracked.append(GitStatusReader::entry(changes.at(i).path, base, GitFileStatus::unmodified(),
                                                  changes.at(i).working));
    }
    std::sort(tracked.begin(), tracked.end(), [](const GitFileStatusEntry &a, const GitFileStatusEntry &b) {
        return a.nativePath < b.nativePath;
    });
    result.entries = std::move(tracked);
    result.entries.reserve(result.entries.size() + changes.size() - firstUntracked);
    for (qsizetype i = firstUntracked; i < changes.size(); ++i)
        result.entries.append(GitStatusReader::entry(changes.at(i).path, base, GitFileStatus::unmodified(),
                                                     GitFileStatus::untracked()));
    return result;
}

GitStatusManager::InProcess GitStatusManager::folderStatusInProcess(const GitRepository &repository,
                                                                    const QString &relativeFolder,
                                                                    const GitCommandRunner::CancelCheck &isCancelled,
                                                                    std::optional<GitStatusReader::Result> &answer)
{
    // A name that is not UTF-8 is not known here by its bytes.
    if (relativeFolder.contains(QChar::ReplacementCharacter))
        return InProcess::needsGit;
    QList<GitWorktreeCheck::Change> changes;
    QElapsedTimer clock;
    clock.start();
    bool timedOut = false;
    const qint64 limitMs = qint64(m_readTimeLimit * 1000);
    GitWorktreeCheck::Outcome outcome;
    std::optional<InProcessBasis> basis;
    try {
        basis = inProcessBasis(repository);
        if (!basis)
            return InProcess::needsGit;
        outcome = basis->check->check(QFile::encodeName(relativeFolder), [&] {
            if (isCancelled && isCancelled())
                return true;
            timedOut = clock.elapsed() > limitMs;
            return timedOut;
        }, changes);
    } catch (const LibGit2Error &) {
        // An index libgit2 cannot read (an extension it lacks, say): git reads it, or says why not.
        return InProcess::needsGit;
    }
    if (outcome == GitWorktreeCheck::Outcome::needsGit)
        return InProcess::needsGit;
    if (outcome == GitWorktreeCheck::Outcome::cancelled) {
        if (timedOut)
            throw GitError::operationFailed(QStringLiteral("status"),
                                            QStringLiteral("the status read did not finish within %1 s").arg(m_readTimeLimit));
        return InProcess::cancelled;
    }
    const QByteArray base = QFile::encodeName(repository.workingDirectory()) + '/';
    const QString prefix = relativeFolder.isEmpty() ? QString() : relativeFolder + QLatin1Char('/');
    answer = composedRead(*basis->whole, changes, base, prefix);
    return InProcess::answered;
}

std::optional<GitStatusReader::Result> GitStatusManager::wholeInProcess(const GitRepository &repository)
{
    QList<GitWorktreeCheck::Change> changes;
    QElapsedTimer clock;
    clock.start();
    std::atomic<bool> timedOut{false};
    const qint64 limitMs = qint64(m_readTimeLimit * 1000);
    std::optional<InProcessBasis> basis;
    try {
        basis = inProcessBasis(repository);
        if (!basis)
            return std::nullopt;
        // Each group asks from its own thread.
        const GitWorktreeCheck::Outcome outcome = basis->check->checkWhole(wholeCheckThreads, [&] {
            if (clock.elapsed() > limitMs)
                timedOut = true;
            return timedOut.load();
        }, changes);
        if (outcome == GitWorktreeCheck::Outcome::cancelled)
            throw GitError::operationFailed(QStringLiteral("status"),
                                            QStringLiteral("the status read did not finish within %1 s").arg(m_readTimeLimit));
        if (outcome != GitWorktreeCheck::Outcome::answered)
            return std::nullopt;
    } catch (const LibGit2Error &) {
        return std::nullopt;
    }
    // The index rewritten while the tree was checked: the cached read no longer matches it.
    if (indexStamp(repository) != basis->index)
        return std::nullopt;
    return composedRead(*basis->whole, changes, QFile::encodeName(repository.workingDirectory()) + '/', QString());
}

std::optional<GitStatusReader::Result> GitStatusManager::folderStatus(const GitRepository &repository,
                                                                      const QString &relativeFolder,
                                                                      const GitCommandRunner::CancelCheck &isCancelled)
{
    const double started = now();
    std::optional<GitStatusReader::Result> read;
    const InProcess inProcess = folderStatusInProcess(repository, relativeFolder, isCancelled, read);
    if (inProcess == InProcess::cancelled)
        return std::nullopt;
    if (inProcess == InProcess::needsGit) {
        GitStatusReader reader;
        reader.setTimeLimit(m_readTimeLimit);
        const QStringList pathspec = relativeFolder.isEmpty() ? QStringList() : QStringList{relativeFolder};
        read = reader.read(repository, pathspec, GitStatusReader::Untracked::foldersWhole, isCancelled);
        if (!read)
            return read;
    }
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
    // Unless a newer whole read or a drop came in meanwhile, or the whole read began after this
    // one (it is the newer); the age stays that of the whole read.
    if (const auto cached = m_statusCache.find(key);
        cached != m_statusCache.end() && cached->read == whole && started >= cached->timestamp) {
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
