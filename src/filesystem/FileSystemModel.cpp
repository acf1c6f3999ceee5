#include "filesystem/FileSystemModel.h"

#include "filesystem/IconCacheManager.h"
#include "filesystem/LargeBufferAllocator.h"
#include "git/GitError.h"
#include "git/GitIconOverlayManager.h"
#include "git/GitLogger.h"
#include "git/GitOverlayStatus.h"
#include "git/GitRepositoryManager.h"
#include "git/GitStatusManager.h"
#include "platform/NotificationHub.h"
#include "platform/DirectoryEntries.h"
#include "platform/DirectoryWatcher.h"
#include "platform/FreedMemory.h"
#include "platform/FileTags.h"
#include "platform/HiddenFiles.h"
#include "platform/MainThread.h"
#include "platform/MimeIcons.h"
#include "platform/MountTable.h"
#include "platform/NativePath.h"
#include "platform/TreeWalker.h"
#include "platform/UniqueFd.h"
#include "platform/UserAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// Below this many entries a listing is built on the calling thread alone.
constexpr qsizetype ParallelListingThreshold = 2048;

QDateTime dateFrom(const struct statx_timestamp &time)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000, Qt::UTC);
}

// The folder's path as the file system's bytes: a name that is not valid UTF-8 is kept exactly.
QByteArray folderPath(const QUrl &url)
{
    return NativePath::fromUrl(url);
}

// What every item of one folder shares.
struct FolderContext {
    int dirfd = -1;
    QByteArray nativeDir; // ends in "/"
    QString dir;          // ends in "/"; for showing and icons only, it may not name the folder exactly
    HiddenFiles hidden;
    UserAccess access;
    bool modeDecides = false;
    QDateTime now;
    // Entries that are mount points of other file systems: read without a question to the
    // mounted file system, whose server may no longer answer.
    QSet<QByteArray> mountPoints;

    FolderContext(int fd, const QByteArray &path)
        : dirfd(fd), nativeDir(path), hidden(HiddenFiles::forDirectoryFd(fd)),
          modeDecides(UserAccess::modeBitsDecideIn(fd)), now(QDateTime::currentDateTimeUtc())
    {
        if (!nativeDir.endsWith('/'))
            nativeDir.append('/');
        dir = QFile::decodeName(nativeDir);
    }
};

// Icons already fetched while building one batch, so the shared cache is asked once per extension.
class IconMemo
{
public:
    QIcon icon(const QString &path, const QString &name, bool isDirectory, bool isLink)
    {
        if (isLink) {
            const QString key = isDirectory ? QStringLiteral("/") : IconCacheManager::extensionKey(name);
            const auto found = m_linkIcons.constFind(key);
            if (found != m_linkIcons.constEnd())
                return *found;
            const QIcon linked = MimeIcons::withLinkEmblem(icon(path, name, isDirectory, false));
            m_linkIcons.insert(key, linked);
            return linked;
        }
        IconCacheManager &cache = IconCacheManager::shared();
        if (isDirectory)
            return cache.folderIcon();
        const QString key = IconCacheManager::extensionKey(name);
        if (key == QLatin1String("app"))
            return cache.iconForPath(path, false);
        const auto found = m_icons.constFind(key);
        if (found != m_icons.constEnd())
            return *found;
        const QIcon icon = cache.iconForPath(path, false);
        m_icons.insert(key, icon);
        return icon;
    }

private:
    QHash<QString, QIcon> m_icons;
    // Link icons by extension; "/" for links to folders.
    QHash<QString, QIcon> m_linkIcons;
};

std::optional<FileItem> buildItem(const FolderContext &folder, const char *nativeName, IconMemo &icons,
                                  FileSystemModel::ItemReading *reading = nullptr)
{
    // The root of a mount is read from what the kernel holds of it: a question to its file
    // system (fresh attributes, extended attributes, access(2)) waits for good on a network or
    // FUSE mount whose server went away, and with it the whole folder's listing.
    const bool mountPoint = !folder.mountPoints.isEmpty()
        && folder.mountPoints.contains(QByteArray::fromRawData(nativeName, qsizetype(std::strlen(nativeName))));
    struct statx info {};
    if (::statx(folder.dirfd, nativeName,
                AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (mountPoint ? AT_STATX_DONT_SYNC : AT_STATX_SYNC_AS_STAT),
                STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return std::nullopt;

    FileItem item;
    item.name = QFile::decodeName(nativeName);
    if (item.name.isEmpty())
        return std::nullopt;

    thread_local QByteArray nativePath;
    nativePath.clear();
    nativePath.append(folder.nativeDir).append(nativeName);
    const FileTags::Probe probe = mountPoint ? FileTags::Probe{} : FileTags::probe(nativePath.constData());

    // For the icon only: the item keeps its folder (shared by the listing) and its name as bytes.
    const QString path = folder.dir + item.name;
    item.setLocation(folder.nativeDir, QByteArray(nativeName));
    item.isDirectory = (info.stx_mask & STATX_TYPE) && S_ISDIR(info.stx_mode);
    item.isSymbolicLink = (info.stx_mask & STATX_TYPE) && S_ISLNK(info.stx_mode);
    qint64 size = (info.stx_mask & STATX_SIZE) ? qint64(info.stx_size) : 0;
    if (item.isSymbolicLink) {
        // A link stands for what it points to: a link to a folder is a folder (/bin -> usr/bin),
        // one to a file has that file's size. A dangling link stays a small file.
        struct statx target {};
        const bool found = ::statx(folder.dirfd, nativeName, AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT,
                                   STATX_TYPE | STATX_SIZE, &target) == 0;
        if (found && (target.stx_mask & STATX_TYPE)) {
            item.isDirectory = S_ISDIR(target.stx_mode);
            if (target.stx_mask & STATX_SIZE)
                size = qint64(target.stx_size);
        }
        if (reading)
            reading->linkTargetMissing = !found;
    }
    item.isMountPoint = mountPoint;
    item.isHidden = folder.hidden.isHidden(nativeName);
    // Folders carry no logical size of their own.
    item.size = item.isDirectory ? 0 : size;
    item.dateModified = (info.stx_mask & STATX_MTIME) ? dateFrom(info.stx_mtime) : folder.now;
    item.dateCreated = (info.stx_mask & STATX_BTIME) ? dateFrom(info.stx_btime) : folder.now;
    if (reading)
        reading->creationReported = info.stx_mask & STATX_BTIME;
    item.kind = FileKind::forName(item.name, item.isDirectory);
    item.icon = icons.icon(path, item.name, item.isDirectory, item.isSymbolicLink);
    item.tags = probe.tags;
    const UserAccess::Answer access = mountPoint
        ? folder.access.fromModeBits(info)
        : folder.access.check(folder.dirfd, nativeName, info, probe.hasAccessAcl, folder.modeDecides);
    item.permissions = FilePermissions{access.readable, access.writable, access.executable};
    return item;
}

// Builds the items of one range [begin, end) into `out` (indexed from 0 for the whole
// listing), marking in `built` those that were made (an entry that vanished is not).
using RangeBuilder = std::function<void(qsizetype begin, qsizetype end, FileItem *out, char *built)>;

// Runs `buildRange` over [0, count) in chunks across the global thread pool when there is
// enough work. Every chunk writes straight into the one list returned, which is made at its
// exact size up front: no list per chunk and no joining copy, and nothing of a large listing
// is left behind in the threads' allocator arenas but the items' own strings.
QList<FileItem> buildInChunks(qsizetype count, const RangeBuilder &buildRange)
{
    QList<FileItem> items(count);
    std::vector<char, LargeBufferAllocator<char>> built(size_t(count), 0);
    FileItem *out = items.data();
    if (count < ParallelListingThreshold) {
        buildRange(0, count, out, built.data());
    } else {
        const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
        const qsizetype chunkSize = std::max<qsizetype>(256, count / (qsizetype(threads) * 4) + 1);
        QList<std::pair<qsizetype, qsizetype>> ranges;
        for (qsizetype begin = 0; begin < count; begin += chunkSize)
            ranges.append({begin, std::min(count, begin + chunkSize)});
        QtConcurrent::blockingMap(ranges, [&](const std::pair<qsizetype, qsizetype> &range) {
            buildRange(range.first, range.second, out, built.data());
        });
    }
    // Entries that vanished while they were read leave no gap.
    qsizetype kept = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (!built[size_t(i)])
            continue;
        if (kept != i)
            out[kept] = std::move(out[i]);
        ++kept;
    }
    if (kept != count)
        items.resize(kept);
    return items;
}

QList<FileItem> buildItems(const FolderContext &folder, const DirectoryEntries &entries)
{
    return buildInChunks(entries.size(), [&](qsizetype begin, qsizetype end, FileItem *out, char *built) {
        IconMemo icons;
        for (qsizetype i = begin; i < end; ++i) {
            if (auto item = buildItem(folder, entries.name(i), icons)) {
                out[i] = std::move(*item);
                built[i] = 1;
            }
        }
    });
}

// Lower-cased query, matched against entry names without decoding them when both are ASCII.
class NameMatcher
{
public:
    explicit NameMatcher(const QString &query)
        : m_query(query.toLower())
    {
        bool ascii = true;
        for (QChar c : m_query)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii)
            m_asciiQuery = m_query.toLatin1();
        m_ascii = ascii;
    }

    bool matches(const char *name) const
    {
        const size_t length = std::strlen(name);
        bool nameAscii = true;
        for (size_t i = 0; i < length && nameAscii; ++i)
            nameAscii = static_cast<unsigned char>(name[i]) < 0x80;
        if (m_ascii && nameAscii)
            return asciiContains(name, length);
        return QFile::decodeName(name).toLower().contains(m_query);
    }

private:
    bool asciiContains(const char *name, size_t length) const
    {
        const size_t needle = size_t(m_asciiQuery.size());
        if (needle == 0)
            return true;
        if (needle > length)
            return false;
        const char *query = m_asciiQuery.constData();
        for (size_t start = 0; start + needle <= length; ++start) {
            size_t i = 0;
            while (i < needle && lower(name[start + i]) == query[i])
                ++i;
            if (i == needle)
                return true;
        }
        return false;
    }
    static char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

    QString m_query;
    QByteArray m_asciiQuery;
    bool m_ascii = false;
};

// What the model keeps of a status read between merges, for the menus' questions: each
// entry's bytes and states in fresh storage of their own, without the URL (the item showing the
// file has that) and without the text of a path that decodes from its bytes. The read itself is
// then freed whole, so its pages go back to the system: in a large folder full of changes it
// would otherwise cost more than the items themselves.
QList<GitFileStatusEntry> keptEntries(const QList<GitFileStatusEntry> &entries)
{
    QList<GitFileStatusEntry> kept;
    kept.reserve(entries.size());
    for (const GitFileStatusEntry &entry : entries) {
        GitFileStatusEntry &copy = kept.emplaceBack();
        copy.nativePath = QByteArray(entry.nativePath.constData(), entry.nativePath.size());
        if (entry.nativePath.isEmpty() || QFile::decodeName(entry.nativePath) != entry.path)
            copy.path = QString(entry.path.constData(), entry.path.size());
        copy.indexStatus = entry.indexStatus;
        copy.workingStatus = entry.workingStatus;
    }
    return kept;
}

// Only items that carry a status are written: writing through every item would copy a list
// still shared with the listing that made it.
void clearGitStatus(QList<FileItem> &items)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (std::as_const(items)[i].gitStatus)
            items[i].gitStatus.reset();
    }
}

// Freeing a large listing item by item would hold up the GUI thread.
void releaseInBackground(QList<FileItem> items)
{
    if (items.size() >= 1024)
        QThreadPool::globalInstance()->start([items = std::move(items)]() mutable { items = {}; });
}

} // namespace

FileSystemModel::FileSystemModel(QObject *parent)
    : QObject(parent),
      m_calculationQueue(std::make_shared<SerialQueue>(QStringLiteral("com.norvane.foldersizecalculation"), QThread::LowPriority)),
      m_gitQueue(QStringLiteral("com.velmora.gitstatus"))
{
    observeGitNotifications();
}

FileSystemModel::~FileSystemModel()
{
    m_closed->store(true);
    // A size or search may be held for good by a file system that no longer answers: its end
    // is not waited for (it finds the model closed and hands back nothing).
    SerialQueue::letGo(std::move(m_calculationQueue));
    m_eventStream.reset();
    m_changeCallback = nullptr;
}

QString FileSystemModel::watchedPath() const
{
    return m_eventStream ? m_eventStream->path() : QString();
}

DirectoryListingResult FileSystemModel::listDirectory(const QUrl &url)
{
    const QByteArray path = folderPath(url);
    struct stat info {};
    if (path.isEmpty() || ::stat(path.constData(), &info) != 0)
        return DirectoryListingResult::failure(FileSystemError::notFound(url));
    if (!S_ISDIR(info.st_mode))
        return DirectoryListingResult::failure(FileSystemError::invalidPath(url));

    UniqueFd dir(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int error = dir.get() < 0 ? errno : 0;
    DirectoryEntries entries;
    if (dir.get() >= 0)
        entries.read(dir.get(), &error);
    if (error == EACCES || error == EPERM)
        return DirectoryListingResult::failure(FileSystemError::permissionDenied(url));
    if (error != 0)
        return DirectoryListingResult::failure(FileSystemError::unknown(QString::fromLocal8Bit(std::strerror(error))));

    FolderContext folder(dir.get(), path);
    folder.mountPoints = MountTable::mountPointsIn(path);
    return DirectoryListingResult::success(buildItems(folder, entries));
}

DirectoryListingResult FileSystemModel::loadDirectory(const QUrl &url)
{
    assertGuiThread();
    const DirectoryListingResult result = listDirectory(url);
    if (!result)
        return result;
    setListing(url, result.items(), m_gitStatusEnabled ? findGitRepository(url) : nullptr);
    return DirectoryListingResult::success(items());
}

void FileSystemModel::setListing(const QUrl &url, QList<FileItem> items, GitRepositoryPtr repository)
{
    setListing(url, std::move(items), {}, std::move(repository));
}

void FileSystemModel::setListing(const QUrl &url, QList<FileItem> items, QList<FileItem> leftOut,
                                 GitRepositoryPtr repository, std::optional<quint64> statusesFrom)
{
    assertGuiThread();
    QList<FileItem> old;
    QList<FileItem> oldLeftOut;
    {
        std::lock_guard lock(m_itemsLock);
        // The same folder again: keep each item's status until the new one is merged, so
        // badges do not blink off on every refresh. A pane's lister has usually carried them
        // already, off this thread; only a merge since then is carried here.
        if (m_currentDirectory == url && statusesFrom != m_itemsVersion)
            carryGitStatus({&m_items, &m_leftOutItems}, {&items, &leftOut});
        m_currentDirectory = url;
        old = std::exchange(m_items, std::move(items));
        oldLeftOut = std::exchange(m_leftOutItems, std::move(leftOut));
        ++m_itemsVersion;
        ++m_listingGeneration;
        m_gitRepository = m_gitStatusEnabled ? std::move(repository) : nullptr;
        m_gitStatusError.reset();
        if (!m_gitRepository) {
            m_gitEntries.clear();
            clearGitStatus(m_items);
            clearGitStatus(m_leftOutItems);
        }
    }
    watchGitDirectory();
    releaseInBackground(std::move(old));
    releaseInBackground(std::move(oldLeftOut));
    if (hasGitRepository())
        updateGitStatusForItems();
}

bool FileSystemModel::rearrange(quint64 version, QList<FileItem> items, QList<FileItem> leftOut)
{
    assertGuiThread();
    QList<FileItem> old;
    QList<FileItem> oldLeftOut;
    {
        std::lock_guard lock(m_itemsLock);
        if (version != m_itemsVersion)
            return false;
        old = std::exchange(m_items, std::move(items));
        oldLeftOut = std::exchange(m_leftOutItems, std::move(leftOut));
        ++m_itemsVersion;
    }
    releaseInBackground(std::move(old));
    releaseInBackground(std::move(oldLeftOut));
    return true;
}

void FileSystemModel::carryGitStatus(std::initializer_list<const QList<FileItem> *> before,
                                     std::initializer_list<QList<FileItem> *> after)
{
    const auto anyStatus = [](const QList<FileItem> &part) {
        return std::any_of(part.cbegin(), part.cend(), [](const FileItem &item) { return item.gitStatus.has_value(); });
    };
    qsizetype count = 0;
    bool any = false;
    for (const QList<FileItem> *part : before) {
        count += part->size();
        any = any || anyStatus(*part);
    }
    for (const QList<FileItem> *part : after)
        any = any || anyStatus(*part);
    // Outside a repository nothing carries a status: no table of paths is worth making.
    if (!any)
        return;
    QHash<QByteArray, const FileItem *> previous;
    previous.reserve(count);
    for (const QList<FileItem> *part : before) {
        for (const FileItem &item : *part)
            previous.insert(item.nativePath(), &item);
    }
    for (QList<FileItem> *part : after) {
        for (qsizetype i = 0; i < part->size(); ++i) {
            const FileItem &item = std::as_const(*part)[i];
            const FileItem *earlier = previous.value(item.nativePath());
            // A folder where a file was (or the reverse) is another item: its status is read anew.
            std::optional<GitFileStatus> status;
            if (earlier && earlier->isDirectory == item.isDirectory)
                status = earlier->gitStatus;
            // Written only where it differs: the list may be shared with the pane that made it.
            if (item.gitStatus != status)
                (*part)[i].gitStatus = std::move(status);
        }
    }
}

void FileSystemModel::watchGitDirectory()
{
    const GitRepositoryPtr repository = gitRepository();
    const QString gitDirectory = repository ? repository->gitDirectory() : QString();
    if (gitDirectory == m_watchedGitDirectory)
        return;
    m_watchedGitDirectory = gitDirectory;
    m_gitDirectoryWatcher.reset();
    if (!repository)
        return;
    // A git command run elsewhere (a terminal, an editor) rewrites the index, HEAD or a ref file
    // beside them: the cached figures are dropped and the shown folder read again.
    std::weak_ptr<GitRepository> watched = repository;
    m_gitDirectoryWatcher = DirectoryWatcher::create(gitDirectory, watchLatencySeconds, [this, watched] {
        const GitRepositoryPtr changed = watched.lock();
        if (!changed || changed != gitRepository())
            return;
        GitStatusManager::shared().invalidateCache(*changed);
        updateGitStatusForItems();
    });
}

void FileSystemModel::waitForGitStatus()
{
    m_gitQueue.waitForIdle();
    // The merges the queue handed back to this thread.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void FileSystemModel::assertGuiThread()
{
    Q_ASSERT_X(MainThread::isCurrent(), "FileSystemModel", "the model's state is written on the GUI thread only");
}

void FileSystemModel::invalidateFolderSize(const QUrl &url)
{
    assertGuiThread();
    m_folderSizeCache.remove(url);
}

std::optional<FileItem> FileSystemModel::makeFileItem(const QUrl &url, ItemReading *reading)
{
    const QByteArray path = folderPath(url);
    if (path.isEmpty() || path == "/")
        return std::nullopt;
    const QByteArray parent = NativePath::parentFolder(path);
    // O_PATH: a folder that may only be searched still gives its entries.
    UniqueFd dir(::open(parent.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return std::nullopt;
    const FolderContext folder(dir.get(), parent);
    IconMemo icons;
    return buildItem(folder, NativePath::fileName(path).constData(), icons, reading);
}

FileKind FileSystemModel::fileKind(const QUrl &url, bool isDirectory)
{
    return FileKind::forName(url.fileName(), isDirectory);
}

FilePermissions FileSystemModel::makePermissions(const QUrl &url) const
{
    const UserAccess::Answer answer = UserAccess::ask(AT_FDCWD, folderPath(url).constData());
    return FilePermissions{answer.readable, answer.writable, answer.executable};
}

void FileSystemModel::startWatching(const QUrl &url, std::function<void()> callback)
{
    assertGuiThread();
    if (m_eventStream) {
        m_eventStream.reset();
        m_changeCallback = nullptr;
    }
    m_changeCallback = std::move(callback);

    m_eventStream = DirectoryWatcher::createNative(folderPath(url), watchLatencySeconds, [this] {
        if (m_changeCallback)
            m_changeCallback();
    });
}

void FileSystemModel::calculateFolderSize(const QUrl &url, std::function<void(qint64)> completion)
{
    const auto cached = m_folderSizeCache.constFind(url);
    if (cached != m_folderSizeCache.constEnd()) {
        completion(*cached);
        return;
    }

    QPointer<FileSystemModel> model(this);
    std::weak_ptr<std::atomic<bool>> closed = m_closed;
    m_calculationQueue->async([model, closed, url, completion = std::move(completion)] {
        const auto flag = closed.lock();
        if (!flag || flag->load())
            return;
        const qint64 size = folderSize(url, flag.get());
        if (flag->load())
            return;
        MainThread::post([model, url, size, completion] {
            if (!model)
                return;
            assertGuiThread();
            model->m_folderSizeCache.insert(url, size);
            completion(size);
        });
    });
}

qint64 FileSystemModel::folderSize(const QUrl &url, const std::atomic<bool> *cancelled)
{
    const QByteArray path = folderPath(url);
    if (path.isEmpty())
        return 0;
    std::atomic<qint64> total{0};
    TreeWalker::Options options;
    options.skipHidden = true;
    // Other file systems mounted inside (and /proc, /sys and the like) are no part of a folder's size.
    options.stayOnFileSystem = true;
    TreeWalker::walk(path, options, [&](const TreeWalker::Entry &entry) {
        if (entry.type != DT_REG)
            return;
        struct statx info {};
        if (::statx(entry.dirfd, entry.name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT,
                    STATX_TYPE | STATX_SIZE, &info) != 0)
            return;
        if ((info.stx_mask & STATX_TYPE) && S_ISREG(info.stx_mode) && (info.stx_mask & STATX_SIZE))
            total.fetch_add(qint64(info.stx_size), std::memory_order_relaxed);
    }, cancelled);
    return total.load();
}

void FileSystemModel::search(const QString &query, const QUrl &folder, std::function<void(QList<FileItem>)> completion)
{
    QPointer<FileSystemModel> model(this);
    std::weak_ptr<std::atomic<bool>> closed = m_closed;
    m_calculationQueue->async([model, closed, query, folder, completion = std::move(completion)] {
        const auto flag = closed.lock();
        if (!flag || flag->load())
            return;
        QList<FileItem> results = searchItems(query, folder, flag.get());
        if (flag->load())
            return;
        MainThread::post([model, results = std::move(results), completion] {
            if (model)
                completion(results);
        });
    });
}

QList<FileItem> FileSystemModel::searchItems(const QString &query, const QUrl &folder, const std::atomic<bool> *cancelled)
{
    const QByteArray path = folderPath(folder);
    if (path.isEmpty())
        return {};

    // The walk only collects matching names, folder by folder; items are built afterwards, in parallel.
    const NameMatcher matcher(query);
    struct FolderHits;
    struct Hit {
        const FolderHits *folder;
        qsizetype index;
        qsizetype nameOffset;
    };
    struct FolderHits {
        QList<qsizetype> position;
        QByteArray dirPath;
        QByteArray names; // NUL-terminated, back to back
        std::vector<Hit> hits;
    };
    QMutex foldersLock;
    std::vector<std::unique_ptr<FolderHits>> folders;
    TreeWalker::walk(path, TreeWalker::Options{}, [&](const TreeWalker::Entry &entry) {
        if (!matcher.matches(entry.name))
            return;
        if (!entry.folderState.has_value()) {
            auto folderHits = std::make_unique<FolderHits>(FolderHits{entry.folderPosition, entry.dirPath, {}, {}});
            entry.folderState = folderHits.get();
            QMutexLocker lock(&foldersLock);
            folders.push_back(std::move(folderHits));
        }
        // Only this thread touches the folder's own records while its entries are visited.
        FolderHits *folderHits = std::any_cast<FolderHits *>(entry.folderState);
        folderHits->hits.push_back(Hit{folderHits, entry.index, folderHits->names.size()});
        folderHits->names.append(entry.name, qsizetype(std::strlen(entry.name)) + 1);
    }, cancelled);

    std::vector<Hit> hits;
    for (const auto &folderHits : folders)
        hits.insert(hits.end(), folderHits->hits.begin(), folderHits->hits.end());
    // Back into the order of a depth-first walk: folder position, then entry index.
    std::sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) {
        if (a.folder == b.folder)
            return a.index < b.index;
        const QList<qsizetype> &pa = a.folder->position;
        const QList<qsizetype> &pb = b.folder->position;
        const qsizetype la = pa.size() + 1;
        const qsizetype lb = pb.size() + 1;
        for (qsizetype i = 0; i < std::min(la, lb); ++i) {
            const qsizetype va = i < pa.size() ? pa[i] : a.index;
            const qsizetype vb = i < pb.size() ? pb[i] : b.index;
            if (va != vb)
                return va < vb;
        }
        return la < lb;
    });

    return buildInChunks(qsizetype(hits.size()), [&](qsizetype begin, qsizetype end, FileItem *out, char *built) {
        if (cancelled && cancelled->load())
            return;
        IconMemo icons;
        std::unique_ptr<UniqueFd> dir;
        std::unique_ptr<FolderContext> context;
        const FolderHits *contextFolder = nullptr;
        for (qsizetype i = begin; i < end; ++i) {
            const Hit &hit = hits[size_t(i)];
            if (contextFolder != hit.folder) {
                context.reset();
                dir = std::make_unique<UniqueFd>(::open(hit.folder->dirPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                contextFolder = hit.folder;
                if (dir->get() >= 0)
                    context = std::make_unique<FolderContext>(dir->get(), hit.folder->dirPath);
            }
            if (!context)
                continue;
            if (auto item = buildItem(*context, hit.folder->names.constData() + hit.nameOffset, icons)) {
                out[i] = std::move(*item);
                built[i] = 1;
            }
        }
    });
}

std::optional<QUrl> FileSystemModel::currentDirectory() const
{
    std::lock_guard lock(m_itemsLock);
    return m_currentDirectory;
}

QList<FileItem> FileSystemModel::items() const
{
    std::lock_guard lock(m_itemsLock);
    if (m_leftOutItems.isEmpty())
        return m_items;
    return m_items + m_leftOutItems;
}

FileSystemModel::Listing FileSystemModel::listing() const
{
    std::lock_guard lock(m_itemsLock);
    return Listing{m_items, m_leftOutItems, m_itemsVersion};
}

GitRepositoryPtr FileSystemModel::gitRepository() const
{
    std::lock_guard lock(m_itemsLock);
    return m_gitRepository;
}

GitRepositoryPtr FileSystemModel::findGitRepository(const QUrl &url)
{
    const std::optional<QString> root = GitRepository::findRepositoryRoot(folderPath(url));
    if (!root)
        return nullptr;
    try {
        return GitRepositoryManager::shared().openRepository(*root);
    } catch (const GitError &error) {
        GitLogger::shared().warning(QStringLiteral("Failed to detect Git repository: ") + error.localizedDescription(),
                                    "Managers/FileSystemModel", "detectGitRepository(for:)", __LINE__);
        return nullptr;
    }
}

void FileSystemModel::detectGitRepository(const QUrl &url)
{
    assertGuiThread();
    GitRepositoryPtr repository = m_gitStatusEnabled ? findGitRepository(url) : nullptr;
    std::lock_guard lock(m_itemsLock);
    m_gitRepository = std::move(repository);
}

void FileSystemModel::updateGitStatusForItems()
{
    quint64 generation;
    {
        std::lock_guard lock(m_itemsLock);
        generation = m_listingGeneration;
    }
    m_latestGeneration.store(generation);
    std::shared_ptr<std::atomic<bool>> closed = m_closed;
    m_gitQueue.async([this, closed, generation, gate = m_statusReadGate] {
        if (gate && !closed->load())
            gate();
        if (!closed->load())
            mergeGitStatus(generation);
    });
}

bool FileSystemModel::applyGitStatus(QList<FileItem> &items, const QList<GitFileStatusEntry> &entries,
                                     const QString &workingDirectory)
{
    // Files by their path, folders by the kind of the entries below them: one pass over the
    // entries, one look-up per row.
    QHash<QString, const GitFileStatusEntry *> byPath;
    QHash<QString, GitOverlayStatus> folderKinds;
    byPath.reserve(entries.size());
    const QString base = workingDirectory + QLatin1Char('/');
    for (const GitFileStatusEntry &entry : entries) {
        byPath.insert(base + entry.path, &entry);
        // Every folder above the entry (up to the root) shows the entry's kind when it ranks highest;
        // among equals the earlier entry stays.
        const GitOverlayStatus kind = GitOverlayStatus::forEntry(entry);
        qsizetype slash = entry.path.indexOf(QLatin1Char('/'));
        while (slash > 0) {
            const QString folder = base + entry.path.left(slash);
            const auto known = folderKinds.find(folder);
            if (known == folderKinds.end())
                folderKinds.insert(folder, kind);
            else if (kind.priority() > known->priority())
                *known = kind;
            slash = entry.path.indexOf(QLatin1Char('/'), slash + 1);
        }
    }
    // Folders git lists whole as untracked ("name/"): whatever lies inside is untracked too, also
    // when the folder shown is one of them or lies inside one.
    QSet<QString> untrackedFolders;
    for (const GitFileStatusEntry &entry : entries) {
        if (entry.path.endsWith(QLatin1Char('/')) && entry.workingStatus.kind() == GitFileStatus::Kind::Untracked)
            untrackedFolders.insert(base + entry.path.chopped(1));
    }
    QHash<QString, bool> parentInsideUntracked;
    const auto insideUntracked = [&](const QString &path) {
        if (untrackedFolders.isEmpty())
            return false;
        const QString parent = path.left(path.lastIndexOf(QLatin1Char('/')));
        const auto known = parentInsideUntracked.constFind(parent);
        if (known != parentInsideUntracked.cend())
            return *known;
        bool inside = false;
        for (QString folder = parent; folder.size() > base.size() && !inside;
             folder = folder.left(folder.lastIndexOf(QLatin1Char('/'))))
            inside = untrackedFolders.contains(folder);
        parentInsideUntracked.insert(parent, inside);
        return inside;
    };
    const auto statusOf = [&](const FileItem &item) -> std::optional<GitFileStatus> {
        const QString path = item.path();
        if (insideUntracked(path))
            return GitFileStatus::untracked();
        if (item.isDirectory) {
            GitOverlayStatus kind = folderKinds.value(path, GitOverlayStatus::normal);
            // A submodule is an entry of its own.
            if (const GitFileStatusEntry *own = byPath.value(path)) {
                const GitOverlayStatus ownKind = GitOverlayStatus::forEntry(*own);
                if (ownKind.priority() > kind.priority())
                    kind = ownKind;
            }
            return GitOverlayStatus::folderStatus(kind);
        }
        const GitFileStatusEntry *entry = byPath.value(path);
        if (!entry) {
            if (item.isHidden)
                return std::nullopt;
            return GitFileStatus::unmodified();
        }
        using K = GitFileStatus::Kind;
        const K index = entry->indexStatus.kind();
        const K working = entry->workingStatus.kind();
        if (index == K::Conflicted || working == K::Conflicted)
            return GitFileStatus::conflicted();
        if (index == K::Unmodified || index == K::Ignored)
            return entry->workingStatus;
        return entry->indexStatus;
    };
    // Only items whose status changes are written: writing through every item would copy a
    // list still shared with the pane that shows it.
    bool changed = false;
    for (qsizetype i = 0; i < items.size(); ++i) {
        std::optional<GitFileStatus> status = statusOf(std::as_const(items)[i]);
        if (std::as_const(items)[i].gitStatus != status) {
            items[i].gitStatus = std::move(status);
            changed = true;
        }
    }
    return changed;
}

// Reads the shown folder's status on the Git queue; the items take it on the GUI thread. A read
// for a folder no longer shown is ended as soon as a newer listing asks.
void FileSystemModel::mergeGitStatus(quint64 generation)
{
    const GitRepositoryPtr repository = gitRepository();
    const std::optional<QUrl> folder = currentDirectory();
    if (!repository || !folder)
        return;
    std::optional<GitStatusReader::Result> read;
    QString workingDirectory;
    try {
        workingDirectory = repository->workingDirectory();
        const QString relative =
            GitStatusManager::relativePath(workingDirectory, QFile::decodeName(folderPath(*folder))).value_or(QString());
        read = GitStatusManager::shared().folderStatus(*repository, relative, [this, generation] {
            return m_closed->load() || m_latestGeneration.load() != generation;
        });
    } catch (const std::exception &error) {
        // git's own reason ("repository damaged: ...") is what the pane shows.
        const auto *gitError = dynamic_cast<const GitError *>(&error);
        const QString message = gitError && gitError->kind() == GitError::Case::operationFailed
            ? gitError->texts().value(1)
            : describeError(error);
        GitLogger::shared().warning(QStringLiteral("Failed to get Git status: ") + message,
                                    "Managers/FileSystemModel", "updateGitStatusForItems()", __LINE__);
        QMetaObject::invokeMethod(this, [this, generation, repository, message] {
            {
                std::lock_guard lock(m_itemsLock);
                if (generation != m_listingGeneration || m_gitRepository != repository)
                    return;
                m_gitStatusError = message;
                m_gitEntries.clear();
                // No stale badges: what the read could not tell is not shown.
                clearGitStatus(m_items);
                clearGitStatus(m_leftOutItems);
                ++m_itemsVersion;
            }
            NotificationHub::shared().post(gitStatusChangedNotification, this);
        }, Qt::QueuedConnection);
        return;
    }
    if (!read)
        return;
    QList<GitFileStatusEntry> kept = keptEntries(read->entries);
    QMetaObject::invokeMethod(this, [this, generation, repository, entries = std::move(read->entries),
                                     kept = std::move(kept), workingDirectory]() mutable {
        {
            std::lock_guard lock(m_itemsLock);
            // A newer listing has scheduled its own merge.
            if (generation != m_listingGeneration || m_gitRepository != repository)
                return;
            m_gitStatusError.reset();
            // A read that changes no item leaves the items as they were: a pane filtering them
            // meanwhile need not start again.
            const bool shownChanged = applyGitStatus(m_items, entries, workingDirectory);
            if (applyGitStatus(m_leftOutItems, entries, workingDirectory) || shownChanged)
                ++m_itemsVersion;
            m_gitEntries = kept;
            m_gitEntriesWorkingDirectory = workingDirectory;
        }
        NotificationHub::shared().post(gitStatusChangedNotification, this);
        // What a large read leaves free goes back to the system.
        const qsizetype count = entries.size();
        entries = {};
        FreedMemory::giveBackAfterLargeWork(size_t(count));
    }, Qt::QueuedConnection);
}

QHash<QUrl, GitFileStatusEntry> FileSystemModel::gitStatusEntries(const QList<FileItem> &items) const
{
    assertGuiThread();
    QHash<QUrl, GitFileStatusEntry> result;
    if (items.isEmpty() || m_gitEntries.isEmpty())
        return result;
    // By the bytes of the path, so that two names that decode to the same text stay apart.
    QHash<QByteArray, QUrl> wanted;
    for (const FileItem &item : items)
        wanted.insert(item.nativePath(), item.url());
    const QByteArray base = NativePath::fromUrl(QUrl::fromLocalFile(m_gitEntriesWorkingDirectory)) + '/';
    for (const GitFileStatusEntry &entry : m_gitEntries) {
        // A kept entry without text is one whose bytes decode to it.
        const auto found = wanted.constFind(base + (entry.path.isEmpty() ? entry.nativePath : entry.exactPath()));
        if (found != wanted.cend()) {
            GitFileStatusEntry &kept = *result.insert(*found, entry);
            kept.url = *found;
            if (kept.path.isEmpty())
                kept.path = QFile::decodeName(kept.nativePath);
        }
    }
    return result;
}

void FileSystemModel::observeGitNotifications()
{
    NotificationHub &hub = NotificationHub::shared();
    // Recognised by the repository the staging worked on: its Git directory names it.
    hub.observe(GitStatusManager::statusChangedNotification, this, [this](const NotificationHub::Notification &note) {
        const GitRepositoryPtr changed = note.userInfo.value(QStringLiteral("repository")).value<GitRepositoryPtr>();
        const GitRepositoryPtr own = gitRepository();
        if (!own || !changed || changed->gitDirectory() != own->gitDirectory())
            return;
        updateGitStatusForItems();
    });
    hub.observe(GitIconOverlayManager::settingsChangedNotification, this,
                [this](const NotificationHub::Notification &) {
                    NotificationHub::shared().post(gitStatusChangedNotification, this);
                });
}
