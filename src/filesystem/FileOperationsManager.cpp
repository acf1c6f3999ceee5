#include "filesystem/FileOperationsManager.h"

#include "platform/AlertPresenter.h"
#include "platform/FileCopier.h"
#include "platform/FileTimes.h"
#include "platform/MainThread.h"
#include "platform/MimeIcons.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <future>
#include <optional>

#include <sys/stat.h>

namespace {

FileOperationsManager::ProgressSheetFactory &sheetFactory()
{
    static FileOperationsManager::ProgressSheetFactory factory;
    return factory;
}

QString localPath(const QUrl &url)
{
    const QString path = url.toLocalFile();
    if (path.isEmpty())
        throw PlatformError::fromErrno(ENOENT, url.toString());
    return QDir::cleanPath(path);
}

QString parentOf(const QString &path)
{
    return QFileInfo(path).path();
}

QString nameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString childPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Base name and extension as file URLs split them: the text after the last dot is the
// extension, unless that dot starts the name or ends it.
std::pair<QString, QString> splitName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return {name, QString()};
    return {name.left(dot), name.mid(dot + 1)};
}

QString withExtension(const QString &base, const QString &ext)
{
    return ext.isEmpty() ? base : base + QLatin1Char('.') + ext;
}

// The real location of the item itself: its folder with links resolved, then its own name.
QString realLocation(const QString &path)
{
    const QString folder = QFileInfo(parentOf(path)).canonicalFilePath();
    return folder.isEmpty() ? path : childPath(folder, nameOf(path));
}

bool isWithin(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

PlatformError refusal(const QString &description, const QString &path)
{
    PlatformError error = PlatformError::file(PlatformError::UnknownFileError, description);
    error.userInfo.insert(QStringLiteral("FilePath"), path);
    return error;
}

FileConflictResolution resolutionForButton(int index)
{
    switch (index) {
    case 0: return FileConflictResolution::Replace;
    case 1: return FileConflictResolution::KeepBoth;
    case 2: return FileConflictResolution::Skip;
    default: return FileConflictResolution::Cancel;
    }
}

// A free hidden name in `folder` for work in progress.
QString temporaryPath(const QString &folder)
{
    for (;;) {
        const QString candidate = childPath(
            folder, QStringLiteral(".velmora-replace-%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
        if (!FileCopier::exists(candidate))
            return candidate;
    }
}

void discard(const QString &path)
{
    try {
        FileCopier::removeItem(path);
    } catch (const PlatformError &) {
    }
}

void printLine(const char *what, qsizetype done, qsizetype total)
{
    std::printf("%s progress: %lld/%lld\n", what, static_cast<long long>(done), static_cast<long long>(total));
    std::fflush(stdout);
}

// Hides the sheet on every way out of a bulk operation.
class SheetCloser
{
public:
    explicit SheetCloser(FileOperationsManager &manager) : m_manager(manager) { }
    ~SheetCloser() { m_manager.hideProgress(); }
    SheetCloser(const SheetCloser &) = delete;
    SheetCloser &operator=(const SheetCloser &) = delete;

private:
    FileOperationsManager &m_manager;
};

} // namespace

void FileOperationsManager::LogChannel::info(const QString &message) const
{
    SystemLog::write(subsystem, category, SystemLog::Type::Info, message);
}

void FileOperationsManager::LogChannel::error(const QString &message) const
{
    SystemLog::write(subsystem, category, SystemLog::Type::Error, message);
}

void FileOperationsManager::setProgressSheetFactory(ProgressSheetFactory factory)
{
    sheetFactory() = std::move(factory);
}

FileOperationsManager::FileOperationsManager() : m_context(std::make_unique<QObject>()) { }

FileOperationsManager::~FileOperationsManager()
{
    if (m_progressViewController)
        m_progressViewController->dismiss();
}

// Bulk operations

void FileOperationsManager::copyItems(const QList<QUrl> &sources, const QUrl &destination)
{
    runBulk(sources, destination, Transfer::Copy);
}

void FileOperationsManager::moveItems(const QList<QUrl> &sources, const QUrl &destination)
{
    runBulk(sources, destination, Transfer::Move);
}

void FileOperationsManager::moveDroppedItems(const QList<QUrl> &sources, const QUrl &destination)
{
    runBulk(sources, destination, Transfer::MoveDropped);
}

QList<qint64> FileOperationsManager::measure(const QList<QUrl> &sources, const QUrl &destination, bool moving)
{
    const QString folder = localPath(destination);
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        throw PlatformError::fromErrno(errno, folder);
    if (!S_ISDIR(info.st_mode))
        throw PlatformError::fromErrno(ENOTDIR, folder);
    const QString realFolder = QFileInfo(folder).canonicalFilePath();

    QList<qint64> sizes;
    sizes.reserve(sources.size());
    for (const QUrl &url : sources) {
        const QString path = localPath(url);
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            throw PlatformError::fromErrno(errno, path);
        // A folder copied into itself or below itself would never end.
        if (S_ISDIR(info.st_mode) && isWithin(realFolder, realLocation(path))) {
            throw refusal(moving ? QStringLiteral("The folder “%1” can’t be moved into itself.").arg(nameOf(path))
                                 : QStringLiteral("The folder “%1” can’t be copied into itself.").arg(nameOf(path)),
                          path);
        }
        sizes.append(S_ISDIR(info.st_mode) ? FileCopier::treeSize(path) : qint64(info.st_size));
    }
    return sizes;
}

void FileOperationsManager::report(const Progress &progress)
{
    if (m_onProgress)
        m_onProgress(progress);
    updateProgress(progress);
}

void FileOperationsManager::runBulk(const QList<QUrl> &sources, const QUrl &destination, Transfer transfer)
{
    if (sources.isEmpty())
        return;
    m_cancel->store(false);
    showProgress();
    SheetCloser closer(*this);

    const QList<qint64> sizes = measure(sources, destination, transfer != Transfer::Copy);
    qint64 totalBytes = 0;
    for (qint64 size : sizes)
        totalBytes += size;
    const QString folder = localPath(destination);
    const qsizetype n = sources.size();
    qint64 bytesDone = 0;

    for (qsizetype i = 0; i < n; ++i) {
        if (m_cancel->load())
            return;
        const QString source = localPath(sources[i]);
        const QString name = nameOf(source);
        QString target = childPath(folder, name);
        if (transfer == Transfer::MoveDropped)
            printLine("Move", i, n);
        report(Progress{i, n, bytesDone, totalBytes, name});
        if (FileCopier::exists(target))
            target = uniqueName(QUrl::fromLocalFile(target)).toLocalFile();
        const bool finished = transfer == Transfer::Copy
            ? FileCopier::copy(source, target, {m_cancel.get(), false}) == FileCopier::Outcome::Copied
            : moveItem(source, target);
        if (!finished)
            return;
        bytesDone += sizes[i];
    }
    if (transfer == Transfer::MoveDropped)
        printLine("Move", n, n);
    report(Progress{n, n, bytesDone, totalBytes, QString()});
}

bool FileOperationsManager::moveItem(const QString &source, const QString &target)
{
    const int error = FileCopier::renameNoReplace(source, target);
    if (error == 0)
        return true;
    if (error != EXDEV)
        throw PlatformError::fromErrno(error, error == EEXIST ? target : source, true);
    // Another file system: the source goes only once the whole copy is in place.
    if (FileCopier::copy(source, target, {m_cancel.get(), true}) == FileCopier::Outcome::Cancelled)
        return false;
    FileCopier::removeItem(source);
    return true;
}

void FileOperationsManager::copyWithConflictResolution(const QList<QUrl> &sources, const QUrl &destination,
                                                       ConflictHandler handler)
{
    if (sources.isEmpty())
        return;
    m_cancel->store(false);
    showProgress();
    SheetCloser closer(*this);

    const QList<qint64> sizes = measure(sources, destination, false);
    qint64 totalBytes = 0;
    for (qint64 size : sizes)
        totalBytes += size;
    const QString folder = localPath(destination);
    const qsizetype n = sources.size();
    qint64 bytesDone = 0;

    for (qsizetype i = 0; i < n; ++i) {
        if (m_cancel->load())
            return;
        const QString source = localPath(sources[i]);
        const QString name = nameOf(source);
        const QString target = childPath(folder, name);
        printLine("Copy", i, n);
        report(Progress{i, n, bytesDone, totalBytes, name});

        FileCopier::Outcome outcome = FileCopier::Outcome::Copied;
        if (!FileCopier::exists(target)) {
            outcome = FileCopier::copy(source, target, {m_cancel.get(), false});
        } else {
            const QUrl targetUrl = QUrl::fromLocalFile(target);
            const FileConflict conflict{QUrl::fromLocalFile(source), targetUrl, makeConflictItem(targetUrl)};
            switch (handler ? handler(conflict) : resolveConflict(conflict)) {
            case FileConflictResolution::Skip:
                continue;
            case FileConflictResolution::Cancel:
                return;
            case FileConflictResolution::Replace:
                if (!replaceItem(source, target))
                    outcome = FileCopier::Outcome::Cancelled;
                break;
            case FileConflictResolution::KeepBoth:
                outcome = FileCopier::copy(source, uniqueName(targetUrl).toLocalFile(), {m_cancel.get(), false});
                break;
            }
        }
        if (outcome == FileCopier::Outcome::Cancelled)
            return;
        bytesDone += sizes[i];
    }
    printLine("Copy", n, n);
    report(Progress{n, n, bytesDone, totalBytes, QString()});
}

bool FileOperationsManager::replaceItem(const QString &source, const QString &target)
{
    struct stat sourceInfo {};
    struct stat targetInfo {};
    if (::lstat(QFile::encodeName(source).constData(), &sourceInfo) != 0)
        throw PlatformError::fromErrno(errno, source);
    if (::lstat(QFile::encodeName(target).constData(), &targetInfo) != 0)
        throw PlatformError::fromErrno(errno, target);
    const bool sameItem = sourceInfo.st_dev == targetInfo.st_dev && sourceInfo.st_ino == targetInfo.st_ino;
    if (sameItem || isWithin(realLocation(source), realLocation(target))) {
        throw refusal(QStringLiteral("“%1” can’t be replaced by the item being copied, which it holds or is.")
                          .arg(nameOf(target)),
                      target);
    }

    // The replacement is written in full under a temporary name before the old item is touched.
    const QString folder = parentOf(target);
    const QString fresh = temporaryPath(folder);
    if (FileCopier::copy(source, fresh, {m_cancel.get(), true}) == FileCopier::Outcome::Cancelled)
        return false;

    int error = FileCopier::exchange(fresh, target);
    if (error == 0) {
        FileCopier::removeItem(fresh); // now the old item
        return true;
    }
    if (error == ENOENT && !FileCopier::exists(target)) {
        // The old item went away meanwhile.
        error = FileCopier::renameNoReplace(fresh, target);
        if (error != 0) {
            discard(fresh);
            throw PlatformError::fromErrno(error, target, true);
        }
        return true;
    }
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) {
        discard(fresh);
        throw PlatformError::fromErrno(error, target, true);
    }
    // No atomic exchange here: a file simply renames over a file; otherwise the old item is
    // put aside first and comes back if the new one cannot take its place.
    if (!S_ISDIR(sourceInfo.st_mode) && !S_ISDIR(targetInfo.st_mode)) {
        if (::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(target).constData()) != 0) {
            error = errno;
            discard(fresh);
            throw PlatformError::fromErrno(error, target, true);
        }
        return true;
    }
    const QString aside = temporaryPath(folder);
    error = FileCopier::renameNoReplace(target, aside);
    if (error != 0) {
        discard(fresh);
        throw PlatformError::fromErrno(error, target, true);
    }
    error = FileCopier::renameNoReplace(fresh, target);
    if (error != 0) {
        FileCopier::renameNoReplace(aside, target);
        discard(fresh);
        throw PlatformError::fromErrno(error, target, true);
    }
    FileCopier::removeItem(aside);
    return true;
}

// Main-thread operations

void FileOperationsManager::deleteItems(const QList<QUrl> &urls, bool permanently)
{
    for (const QUrl &url : urls) {
        const QString path = localPath(url);
        if (permanently) {
            FileCopier::removeItem(path);
            continue;
        }
        if (!FileCopier::exists(path))
            throw PlatformError::fromErrno(ENOENT, path);
        QFile file(path);
        if (!file.moveToTrash()) {
            PlatformError error = PlatformError::file(
                PlatformError::UnknownFileError, QStringLiteral("“%1” couldn’t be moved to the Trash.").arg(nameOf(path)));
            error.failureReason = file.errorString();
            error.userInfo.insert(QStringLiteral("FilePath"), path);
            throw error;
        }
    }
}

void FileOperationsManager::renameItem(const QUrl &url, const QString &newName)
{
    const QString path = localPath(url);
    if (!isValidName(newName)) {
        PlatformError error = refusal(QStringLiteral("The name “%1” can’t be used.").arg(newName), path);
        error.code = InvalidFileName;
        throw error;
    }
    const QString target = childPath(parentOf(path), newName);
    // Linux's rename would silently replace an item already called `newName`.
    const int error = FileCopier::renameNoReplace(path, target);
    if (error != 0)
        throw PlatformError::fromErrno(error, error == EEXIST ? target : path, true);
}

QList<QUrl> FileOperationsManager::duplicateItem(const QList<QUrl> &urls)
{
    QList<QUrl> copies;
    for (const QUrl &url : urls) {
        const QString path = localPath(url);
        const QString folder = parentOf(path);
        const auto [base, ext] = splitName(nameOf(path));
        QString candidate;
        for (int k = 0;; ++k) {
            const QString stem = k == 0 ? base + QStringLiteral(" copy") : base + QStringLiteral(" copy %1").arg(k);
            candidate = childPath(folder, withExtension(stem, ext));
            if (!FileCopier::exists(candidate))
                break;
        }
        FileCopier::copy(path, candidate, {nullptr, true});
        copies.append(QUrl::fromLocalFile(candidate));
    }
    return copies;
}

// Helpers

qint64 FileOperationsManager::totalSize(const QUrl &url)
{
    const QString path = localPath(url);
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        throw PlatformError::fromErrno(errno, path);
    return S_ISDIR(info.st_mode) ? FileCopier::treeSize(path) : qint64(info.st_size);
}

qint64 FileOperationsManager::directorySize(const QUrl &url)
{
    return FileCopier::treeSize(localPath(url));
}

QUrl FileOperationsManager::uniqueName(const QUrl &url)
{
    const QString path = QDir::cleanPath(url.toLocalFile());
    const QString folder = parentOf(path);
    const auto [base, ext] = splitName(nameOf(path));
    QString candidate = path;
    for (int k = 1; FileCopier::exists(candidate); ++k)
        candidate = childPath(folder, withExtension(base + QLatin1Char(' ') + QString::number(k), ext));
    return QUrl::fromLocalFile(candidate);
}

FileItem FileOperationsManager::makeConflictItem(const QUrl &url)
{
    const QString path = localPath(url);
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        throw PlatformError::fromErrno(errno, path);
    const bool isDirectory = S_ISDIR(info.st_mode);
    FileItem item;
    item.url = url;
    item.name = nameOf(path);
    item.size = info.st_size;
    item.dateModified = QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000);
    item.dateCreated = FileTimes::creationTime(path).value_or(QDateTime::currentDateTime());
    item.kind = isDirectory ? FileKind::folder() : FileKind::other(QString());
    item.isDirectory = isDirectory;
    item.isHidden = item.name.startsWith(QLatin1Char('.'));
    item.icon = isDirectory ? MimeIcons::folderIcon() : MimeIcons::iconForPath(path);
    item.permissions = FilePermissions{true, true, false};
    return item;
}

FileConflictResolution FileOperationsManager::resolveConflict(const FileConflict &conflict)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("File Already Exists");
    alert.message = QStringLiteral("A file named \"%1\" already exists in this location. Do you want to replace it?")
                        .arg(conflict.existingFile.name);
    alert.buttons = {QStringLiteral("Replace"), QStringLiteral("Keep Both"), QStringLiteral("Skip"),
                     QStringLiteral("Cancel")};

    if (MainThread::isCurrent()) {
        std::optional<int> answer;
        QEventLoop loop;
        AlertPresenter::shared().present(alert, [&answer, &loop](const AlertPresenter::Response &response) {
            answer = response.buttonIndex;
            loop.quit();
        });
        if (!answer)
            loop.exec();
        return resolutionForButton(answer.value_or(-1));
    }
    if (!QCoreApplication::instance())
        return FileConflictResolution::Cancel;
    // The worker waits while the main thread asks.
    auto promise = std::make_shared<std::promise<int>>();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    std::future<int> answer = promise->get_future();
    MainThread::post([alert, promise, answered] {
        AlertPresenter::shared().present(alert, [promise, answered](const AlertPresenter::Response &response) {
            if (!answered->exchange(true))
                promise->set_value(response.buttonIndex);
        });
    });
    return resolutionForButton(answer.get());
}

bool FileOperationsManager::isValidName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool FileOperationsManager::isSameVolume(const QUrl &url, const QUrl &folder)
{
    return FileCopier::sameDevice(url.toLocalFile(), folder.toLocalFile());
}

// Progress sheet

void FileOperationsManager::showProgress()
{
    MainThread::post([this] {
        if (!m_parentWindow || !sheetFactory())
            return;
        std::unique_ptr<ProgressSheet> sheet = sheetFactory()();
        if (!sheet)
            return;
        if (m_progressViewController)
            m_progressViewController->dismiss();
        std::weak_ptr<std::atomic<bool>> cancel = m_cancel;
        sheet->setOnCancel([cancel] {
            if (auto flag = cancel.lock())
                flag->store(true);
        });
        m_progressViewController = std::move(sheet);
        m_progressViewController->present(m_parentWindow);
    }, m_context.get());
}

void FileOperationsManager::updateProgress(const Progress &progress)
{
    MainThread::post([this, progress] {
        if (m_progressViewController)
            m_progressViewController->update(progress);
    }, m_context.get());
}

void FileOperationsManager::hideProgress()
{
    MainThread::post([this] {
        if (std::unique_ptr<ProgressSheet> sheet = std::move(m_progressViewController))
            sheet->dismiss();
    }, m_context.get());
}
