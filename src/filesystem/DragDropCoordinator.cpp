/*
 * Decides whether and how local files may be dropped on a folder, then does the copying, moving or
 * linking on a pool thread. The queries compare cleaned local paths and device numbers, and an
 * empty path stands for a URL that is not a local file. The three operations wrap their work in a
 * lambda for perform, which runs it on a worker, captures a failure and brings the outcome back to
 * the main thread. The drop target test relies on the dragged items set when the drag began, which
 * dragEnded clears.
 */
#include "filesystem/DragDropCoordinator.h"

#include "filesystem/FileOperationsManager.h"
#include "logging/ErrorAlertHelper.h"
#include "platform/FileCopier.h"
#include "platform/MainThread.h"
#include "platform/NativePath.h"
#include "platform/PlatformError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeData>
#include <QThreadPool>
#include <QTimer>

#include <cerrno>
#include <exception>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString copyOperation = QStringLiteral("Copy");
const QString moveOperation = QStringLiteral("Move");
const QString aliasOperation = QStringLiteral("Create Alias");

// The cleaned path of a URL naming a file on this machine; empty for anything else.
QString localPath(const QUrl &url)
{
    if (!url.isValid() || url.scheme() != QLatin1String("file"))
        return {};
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return {};
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    return QDir::cleanPath(path);
}

QString withSlash(const QString &folder)
{
    // The slash keeps prefix tests on whole names: "/a/b/" does not match "/a/bc". The root
    // already ends in one and must not get a second.
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

bool isWithin(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(withSlash(folder));
}

// The device of the item at `path` (the link itself unless `followLink`), or of its nearest
// existing folder.
QString deviceOf(QString path, bool followLink)
{
    struct stat info {};
    const auto read = [&info](const QString &p, bool follow) {
        const QByteArray native = QFile::encodeName(p);
        return (follow ? ::stat(native.constData(), &info) : ::lstat(native.constData(), &info)) == 0;
    };
    if (read(path, followLink))
        return QString::number(qulonglong(info.st_dev));
    // Climbs one folder at a time until something can be read, so a missing "/a/b/c" reports the
    // device of "/a/b" or "/a". The parents are followed through links because the item would
    // really live there. If even the root cannot be read, the result is empty.
    while (path != QLatin1String("/")) {
        path = QFileInfo(path).path();
        if (read(path, true))
            return QString::number(qulonglong(info.st_dev));
    }
    return {};
}

} // namespace

DragDropCoordinator::DragDropCoordinator(std::shared_ptr<FileOperationsManager> fileOperationsManager, QObject *parent)
    : QObject(parent), m_fileOperationsManager(std::move(fileOperationsManager))
{
    // The manager must not be null: it is dereferenced without a further check by the accessor and
    // by the work.
    Q_ASSERT(m_fileOperationsManager);
}

// Defined here because the header only forward-declares QTimer, and destroying the unique_ptr
// needs the complete type.
DragDropCoordinator::~DragDropCoordinator() = default;

bool DragDropCoordinator::isValidDropTarget(const QUrl &destination) const
{
    // With no dragged items recorded there is nothing to compare, so the destination is accepted.
    if (m_currentDraggedItems.isEmpty())
        return true;
    const QString destinationPath = localPath(destination);
    for (const FileItem &item : m_currentDraggedItems) {
        // Comparing whole URLs first also covers items without a local path, which the path tests
        // below skip.
        if (item.url() == destination)
            return false;
        const QString itemPath = localPath(item.url());
        if (itemPath.isEmpty() || destinationPath.isEmpty())
            continue;
        if (itemPath == destinationPath)
            return false;
        if (item.isDirectory && destinationPath.startsWith(withSlash(itemPath)))
            return false;
    }

    // Links can name the same folder differently: compare where things really are. A dragged
    // item keeps its own name (a dragged link is not followed).
    const QString realDestination = destinationPath.isEmpty() ? QString() : QFileInfo(destinationPath).canonicalFilePath();
    // A destination that does not resolve has no real location to compare, so the path tests above
    // decide alone.
    if (realDestination.isEmpty())
        return true;
    // Real paths of parent folders, kept so that many items dragged from one folder resolve it
    // only once.
    QHash<QString, QString> realFolders;
    for (const FileItem &item : m_currentDraggedItems) {
        if (!item.isDirectory)
            continue;
        const QString itemPath = localPath(item.url());
        if (itemPath.isEmpty() || itemPath == QLatin1String("/"))
            continue;
        const QFileInfo info(itemPath);
        const QString folder = info.path();
        auto found = realFolders.constFind(folder);
        if (found == realFolders.constEnd())
            found = realFolders.insert(folder, QFileInfo(folder).canonicalFilePath());
        if (found->isEmpty())
            continue;
        // Only the parent is resolved and the item's own name is put back. If "/home/link" points
        // to "/data", the dragged "/home/link/a" becomes "/data/a", and a drop on "/data/a/b" is
        // refused although the original paths share no prefix.
        const QString realItem = withSlash(*found) + info.fileName();
        struct stat status {};
        // A dragged link to a folder is not a folder itself, so a drop into its target stays
        // allowed.
        if (::lstat(QFile::encodeName(realItem).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
            continue;
        if (isWithin(realDestination, realItem))
            return false;
    }
    return true;
}

std::optional<QList<QUrl>> DragDropCoordinator::fileURLs(const QMimeData *mimeData)
{
    if (!mimeData || !mimeData->hasUrls())
        return std::nullopt;
    QList<QUrl> urls;
    for (const QUrl &url : mimeData->urls()) {
        // URLs that are not local are left out rather than failing the whole drop, and the others
        // are rebuilt from their cleaned paths.
        const QString path = localPath(url);
        if (!path.isEmpty())
            urls.append(QUrl::fromLocalFile(path));
    }
    if (urls.isEmpty())
        return std::nullopt;
    return urls;
}

DropOperation DragDropCoordinator::dropOperation(const QList<QUrl> &urls, const QUrl &destination,
                                                 Qt::KeyboardModifiers modifiers)
{
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    // Both keys must be tested before either alone, or Ctrl+Shift would be taken for a plain copy.
    if (control && shift)
        return DropOperation::Alias;
    // An empty list ends here as a copy, even with Shift held, so urls.first() below has an
    // element to read.
    if (control || urls.isEmpty())
        return DropOperation::Copy;
    if (shift)
        return DropOperation::Move;
    // A dragged link moves as a link, so its own device counts, not its target's.
    const QString sourcePath = localPath(urls.first());
    const QString sourceVolume = sourcePath.isEmpty() ? QString() : deviceOf(sourcePath, false);
    const QString destinationVolume = volumeIdentifier(destination);
    // Two unknown volumes would compare equal as empty strings, so the source must be known before
    // a move is chosen.
    if (!sourceVolume.isEmpty() && sourceVolume == destinationVolume)
        return DropOperation::Move;
    return DropOperation::Copy;
}

QString DragDropCoordinator::volumeIdentifier(const QUrl &url)
{
    const QString path = localPath(url);
    return path.isEmpty() ? QString() : deviceOf(path, true);
}

void DragDropCoordinator::copyItems(const QList<QUrl> &urls, const QUrl &destination, Completion completion)
{
    // No conflict handler: every taken name is put to the user on the main thread.
    perform(copyOperation, [urls, destination](FileOperationsManager &manager) {
        manager.copyWithConflictResolution(urls, destination);
    }, std::move(completion));
}

void DragDropCoordinator::moveItems(const QList<QUrl> &urls, const QUrl &destination, Completion completion)
{
    perform(moveOperation, [urls, destination](FileOperationsManager &manager) {
        manager.moveDroppedItems(urls, destination);
    }, std::move(completion));
}

void DragDropCoordinator::createAliases(const QList<QUrl> &urls, const QUrl &destination, Completion completion)
{
    perform(aliasOperation, [urls, destination](FileOperationsManager &) {
        writeAliases(urls, destination);
    }, std::move(completion));
}

void DragDropCoordinator::perform(const QString &operation, Work work, Completion completion)
{
    // The guard is made here, on the main thread; the worker only tests and copies it.
    QPointer<DragDropCoordinator> guard(this);
    std::shared_ptr<FileOperationsManager> manager = m_fileOperationsManager;
    // The lambda is mutable so that std::move really empties its captures. In a const one the
    // manager would be copied, and the worker could end up releasing the last reference.
    QThreadPool::globalInstance()->start([guard, manager = std::move(manager), operation, work = std::move(work),
                                          completion = std::move(completion)]() mutable {
        if (!guard) {
            // The manager is let go on the main thread, where its sheet lives.
            MainThread::post([manager = std::move(manager)] { });
            return;
        }
        // An exception from the work, such as one thrown by writeAliases, becomes a value here so
        // that it can be carried to the main thread.
        std::optional<PlatformError> failure = PlatformError::capture([&] { work(*manager); });
        MainThread::post([guard, manager = std::move(manager), operation, failure = std::move(failure),
                          completion = std::move(completion)] {
            // Tested again because the coordinator may have been destroyed while the work ran;
            // then neither the alert nor the completion follows.
            if (!guard)
                return;
            if (failure) {
                manager->logger().error(
                    QStringLiteral("File operation failed: %1 - %2").arg(operation, failure->localizedDescription));
                ErrorAlertHelper::shared().handleFileOperationError(*failure, operation, std::nullopt, std::nullopt,
                                                                    manager->parentWindow());
            }
            if (completion)
                completion(!failure);
        });
    });
}

void DragDropCoordinator::writeAliases(const QList<QUrl> &urls, const QUrl &destination)
{
    // Checked before the loop so that a bad destination fails before a link is made, and even when
    // the list is empty.
    if (localPath(destination).isEmpty())
        throw PlatformError::fromErrno(ENOENT, destination.toString());
    QByteArray folder = NativePath::fromUrl(destination);
    if (!folder.endsWith('/'))
        folder.append('/');
    // Links are made in order and not undone: if the third item fails, the first two links remain.
    for (const QUrl &url : urls) {
        if (localPath(url).isEmpty())
            throw PlatformError::fromErrno(ENOENT, url.toString());
        // The file system's own bytes: a name that is not valid UTF-8 is linked exactly.
        const QByteArray source = NativePath::fromUrl(url);
        struct stat info {};
        // lstat looks at the item itself, so a link whose target is gone can still be given an
        // alias.
        if (::lstat(source.constData(), &info) != 0)
            throw PlatformError::fromErrno(errno, NativePath::display(source));
        const QByteArray name = NativePath::fileName(source);
        // Without a name the target would be the destination folder itself.
        if (name.isEmpty())
            throw PlatformError::fromErrno(EINVAL, NativePath::display(source));

        // symlink() never replaces: a name taken meanwhile just moves on to the next free one.
        QByteArray target = folder + name;
        for (int attempt = 0;; ++attempt) {
            if (FileCopier::exists(target))
                target = NativePath::fromUrl(FileOperationsManager::uniqueName(NativePath::toUrl(target)));
            if (::symlink(source.constData(), target.constData()) == 0)
                break;
            // Saved at once, since later calls may change errno before it is reported.
            const int error = errno;
            // Only a taken name is worth another try. Attempts count from 0, so the 101st clash in
            // a row is reported instead of looping forever.
            if (error != EEXIST || attempt >= 100)
                throw PlatformError::fromErrno(error, NativePath::display(target), true);
        }
    }
}

Qt::DropActions DragDropCoordinator::sourceOperationMask()
{
    // Link belongs here because toDropAction reports an alias drop as LinkAction.
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

void DragDropCoordinator::dragEnded()
{
    endSpringLoading();
    m_currentDraggedItems.clear();
}

void DragDropCoordinator::endSpringLoading()
{
    // The timer may not exist, so this can be called at any point, also twice. Timer and folder
    // are cleared together, leaving no folder behind without its timer.
    if (m_springLoadTimer)
        m_springLoadTimer->stop();
    m_springLoadTimer.reset();
    m_springLoadFolder.reset();
}
