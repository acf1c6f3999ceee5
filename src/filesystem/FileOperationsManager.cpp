#include "filesystem/FileOperationsManager.h"

#include "platform/AlertPresenter.h"
#include "platform/FileCopier.h"
#include "platform/FileTimes.h"
#include "platform/MainThread.h"
#include "platform/MimeIcons.h"
#include "platform/NativePath.h"
#include "platform/ProgramQuit.h"
#include "platform/SystemLog.h"
#include "platform/Trash.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <future>
#include <cstdlib>
#include <optional>

#include <sys/stat.h>

namespace {

// The longest name Linux file systems take, in bytes.
constexpr qsizetype NameMax = 255;

FileOperationsManager::ProgressSheetFactory &sheetFactory()
{
    static FileOperationsManager::ProgressSheetFactory factory;
    return factory;
}

QByteArray localPath(const QUrl &url)
{
    const QByteArray path = NativePath::fromUrl(url);
    if (path.isEmpty())
        throw PlatformError::fromErrno(ENOENT, url.toString());
    return path;
}

QString shown(const QByteArray &path)
{
    return NativePath::display(path);
}

PlatformError errnoError(int error, const QByteArray &path, bool writing = false)
{
    return PlatformError::fromErrno(error, shown(path), writing);
}

// Base name and extension as file URLs split them: the text after the last dot is the
// extension, unless that dot starts the name or ends it.
std::pair<QByteArray, QByteArray> splitName(const QByteArray &name)
{
    const qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0 || dot == name.size() - 1)
        return {name, QByteArray()};
    return {name.left(dot), name.mid(dot + 1)};
}

// "<base><suffix>.<ext>", the base cut short (never inside a UTF-8 character) when the whole
// would pass the file system's limit.
QByteArray composeName(QByteArray base, const QByteArray &suffix, QByteArray ext)
{
    if (ext.size() + suffix.size() + 2 > NameMax) {
        // An extension that leaves no room is part of the base.
        base = base + '.' + ext;
        ext.clear();
    }
    const qsizetype room = NameMax - suffix.size() - (ext.isEmpty() ? 0 : ext.size() + 1);
    if (base.size() > room) {
        qsizetype cut = room;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
            --cut;
        base.truncate(cut);
    }
    return ext.isEmpty() ? base + suffix : base + suffix + '.' + ext;
}

// The real location of the item itself: its folder with links resolved, then its own name.
QByteArray realLocation(const QByteArray &path)
{
    char *folder = ::realpath(NativePath::parentFolder(path).constData(), nullptr);
    if (!folder)
        return path;
    const QByteArray real = NativePath::child(QByteArray(folder), NativePath::fileName(path));
    ::free(folder);
    return real;
}

QByteArray realFolder(const QByteArray &path)
{
    char *real = ::realpath(path.constData(), nullptr);
    if (!real)
        return path;
    const QByteArray result(real);
    ::free(real);
    return result;
}

bool isWithin(const QByteArray &path, const QByteArray &folder)
{
    return path == folder || path.startsWith(folder.endsWith('/') ? folder : folder + '/');
}

PlatformError refusal(const QString &description, const QByteArray &path)
{
    PlatformError error = PlatformError::file(PlatformError::UnknownFileError, description);
    error.userInfo.insert(QStringLiteral("FilePath"), shown(path));
    return error;
}

// What a move across file systems left at its source: the copy is complete either way.
PlatformError leftoverError(const QByteArray &source, const QByteArray &target,
                            const QList<FileCopier::Leftover> &leftovers)
{
    const QString name = shown(NativePath::fileName(source));
    const QString targetFolder = shown(NativePath::fileName(NativePath::parentFolder(target)));
    const bool appeared = std::any_of(leftovers.begin(), leftovers.end(),
                                      [](const FileCopier::Leftover &left) { return left.error == 0; });
    QString description;
    if (leftovers.size() == 1 && leftovers.first().path == source && leftovers.first().error != 0) {
        description = QStringLiteral("“%1” couldn’t be removed from its original location. The copy in “%2” is complete.")
                          .arg(name, targetFolder);
    } else if (appeared) {
        description = QStringLiteral("“%1” was copied to “%2”, but items that appeared or changed in it during the move "
                                     "were not copied and were left in its original location.")
                          .arg(name, targetFolder);
    } else {
        description = QStringLiteral("Some items of “%1” couldn’t be removed from its original location. "
                                     "The copy in “%2” is complete.")
                          .arg(name, targetFolder);
    }
    QStringList lines;
    for (const FileCopier::Leftover &left : leftovers.mid(0, 20)) {
        lines.append(left.error == 0 ? QStringLiteral("%1: not copied").arg(shown(left.path))
                                     : QStringLiteral("%1: %2").arg(shown(left.path),
                                                                    QString::fromLocal8Bit(std::strerror(left.error))));
    }
    if (leftovers.size() > 20)
        lines.append(QStringLiteral("and %1 more").arg(leftovers.size() - 20));
    PlatformError error = PlatformError::file(PlatformError::UnknownFileError, description);
    error.failureReason = lines.join(QLatin1Char('\n'));
    error.recoverySuggestion = QStringLiteral("Check the items left in the original location; nothing was lost.");
    error.userInfo.insert(QStringLiteral("FilePath"), shown(source));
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
QByteArray temporaryPath(const QByteArray &folder)
{
    for (;;) {
        const QByteArray candidate = NativePath::child(
            folder, ".velmora-replace-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0'));
        if (!FileCopier::exists(candidate))
            return candidate;
    }
}

void discard(const QByteArray &path)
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

void FileOperationsManager::cancelForGood()
{
    // Marked before the Cancel is raised: a run starting meanwhile either sees the mark after its
    // clear, or clears before the Cancel below is raised.
    m_cancelledForGood.store(true);
    m_cancel->store(true);
}

bool FileOperationsManager::shouldCancelOperation() const
{
    return m_cancel->load() || ProgramQuit::hasBegun();
}

FileOperationsManager::~FileOperationsManager()
{
    if (m_progressSheet)
        m_progressSheet->dismiss();
}

// Bulk operations

void FileOperationsManager::copyItems(const QList<QUrl> &sources, const QUrl &destination)
{
    runItems(sources, destination, Transfer::Copy, nullptr, [this](BulkRun &run, BulkItem &item, QByteArray target) {
        if (FileCopier::exists(target))
            target = NativePath::fromUrl(uniqueName(NativePath::toUrl(target)));
        return FileCopier::copy(item.source, target, progressOptions(run, item, false)) == FileCopier::Outcome::Copied
            ? ItemResult::Done
            : ItemResult::Stopped;
    });
}

void FileOperationsManager::moveItems(const QList<QUrl> &sources, const QUrl &destination)
{
    runItems(sources, destination, Transfer::Move, nullptr, [this](BulkRun &run, BulkItem &item, const QByteArray &target) {
        return moveItem(run, item, target);
    });
}

void FileOperationsManager::moveDroppedItems(const QList<QUrl> &sources, const QUrl &destination)
{
    runItems(sources, destination, Transfer::MoveDropped, "Move", [this](BulkRun &run, BulkItem &item, const QByteArray &target) {
        return moveItem(run, item, target);
    });
}

void FileOperationsManager::copyWithConflictResolution(const QList<QUrl> &sources, const QUrl &destination,
                                                       ConflictHandler handler)
{
    runItems(sources, destination, Transfer::Copy, "Copy", [this, &handler](BulkRun &run, BulkItem &item, const QByteArray &target) {
        FileCopier::Outcome outcome = FileCopier::Outcome::Copied;
        if (!FileCopier::exists(target)) {
            outcome = FileCopier::copy(item.source, target, progressOptions(run, item, false));
        } else {
            const QUrl targetUrl = NativePath::toUrl(target);
            const FileConflict conflict{NativePath::toUrl(item.source), targetUrl, makeConflictItem(targetUrl)};
            switch (handler ? handler(conflict) : resolveConflict(conflict)) {
            case FileConflictResolution::Skip:
                return ItemResult::Skipped;
            case FileConflictResolution::Cancel:
                return ItemResult::Stopped;
            case FileConflictResolution::Replace:
                if (!replaceItem(item.source, target))
                    outcome = FileCopier::Outcome::Cancelled;
                break;
            case FileConflictResolution::KeepBoth:
                outcome = FileCopier::copy(item.source, NativePath::fromUrl(uniqueName(targetUrl)), progressOptions(run, item, false));
                break;
            }
        }
        return outcome == FileCopier::Outcome::Copied ? ItemResult::Done : ItemResult::Stopped;
    });
}

FileOperationsManager::BulkRun FileOperationsManager::prepare(const QList<QUrl> &sources, const QUrl &destination,
                                                              bool moving)
{
    BulkRun run;
    run.folder = localPath(destination);
    struct stat info {};
    if (::stat(run.folder.constData(), &info) != 0)
        throw errnoError(errno, run.folder);
    if (!S_ISDIR(info.st_mode))
        throw errnoError(ENOTDIR, run.folder);
    const dev_t folderDevice = info.st_dev;
    const QByteArray folderReal = realFolder(run.folder);

    run.items.reserve(sources.size());
    for (const QUrl &url : sources) {
        BulkItem item;
        item.source = localPath(url);
        item.name = NativePath::fileName(item.source);
        if (::lstat(item.source.constData(), &info) != 0)
            throw errnoError(errno, item.source);
        const bool isFolder = S_ISDIR(info.st_mode);
        // A folder copied into itself or below itself would never end.
        if (isFolder && isWithin(folderReal, realLocation(item.source))) {
            const QString name = shown(item.name);
            throw refusal(moving ? QStringLiteral("The folder “%1” can’t be moved into itself.").arg(name)
                                 : QStringLiteral("The folder “%1” can’t be copied into itself.").arg(name),
                          item.source);
        }
        // On one file system a move is a rename: nothing to walk, whatever the folder holds.
        const bool renames = moving && info.st_dev == folderDevice;
        item.renames = renames;
        item.measured = !isFolder || !renames;
        item.size = !isFolder ? qint64(info.st_size) : renames ? 0 : FileCopier::treeSize(item.source);
        run.totalBytes += item.size;
        run.items.append(std::move(item));
    }
    return run;
}

void FileOperationsManager::runItems(const QList<QUrl> &sources, const QUrl &destination, Transfer transfer,
                                     const char *consoleWord, const ItemStep &step)
{
    if (sources.isEmpty())
        return;
    m_cancel->store(false);
    if (m_cancelledForGood.load())
        m_cancel->store(true);
    SheetCloser closer(*this);
    const bool moving = transfer != Transfer::Copy;
    // A copy shows its sheet before measuring; a move only once it finds something to copy.
    BulkRun run;
    if (!moving) {
        showProgress();
        run = prepare(sources, destination, false);
        run.sheetShown = true;
    } else {
        run = prepare(sources, destination, true);
        const bool copies = std::any_of(run.items.begin(), run.items.end(), [](const BulkItem &item) {
            return !item.renames;
        });
        if (copies) {
            showProgress();
            run.sheetShown = true;
        }
    }

    const qsizetype n = run.items.size();
    qint64 bytesDone = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (shouldCancelOperation())
            return;
        BulkItem &item = run.items[i];
        if (consoleWord)
            printLine(consoleWord, i, n);
        report(Progress{i, n, bytesDone, run.totalBytes, shown(item.name)});
        run.index = i;
        run.bytesDone = bytesDone;
        const ItemResult result = step(run, item, NativePath::child(run.folder, item.name));
        if (result == ItemResult::Stopped)
            return;
        if (result == ItemResult::Done)
            bytesDone += item.size;
    }
    if (consoleWord)
        printLine(consoleWord, n, n);
    report(Progress{n, n, bytesDone, run.totalBytes, QString()});
    if (run.leftover)
        throw *run.leftover;
}

void FileOperationsManager::mustCopy(BulkRun &run, BulkItem &item)
{
    if (!item.measured) {
        item.size = FileCopier::treeSize(item.source);
        item.measured = true;
        run.totalBytes += item.size;
    }
    if (!run.sheetShown) {
        showProgress();
        run.sheetShown = true;
    }
}

void FileOperationsManager::report(const Progress &progress)
{
    if (m_onProgress)
        m_onProgress(progress);
    updateProgress(progress);
}

FileCopier::Options FileOperationsManager::progressOptions(const BulkRun &run, const BulkItem &item, bool removePartialOnFailure)
{
    FileCopier::Options options(m_cancel.get(), removePartialOnFailure);
    struct Counter {
        qint64 bytes = 0;  // of the files copied whole
        qint64 inFile = 0; // of the file being copied
        qint64 reported = 0;
        QElapsedTimer sinceReport;
    };
    auto counter = std::make_shared<Counter>();
    counter->sinceReport.start();
    const Progress base{run.index, run.items.size(), run.bytesDone, run.totalBytes, shown(item.name)};
    const qint64 itemSize = item.size;
    const auto maybeReport = [this, counter, base, itemSize] {
        const qint64 bytes = counter->bytes + counter->inFile;
        // A few reports a second, or one per 64th of the item, show movement; one per file would
        // flood the sheet.
        // The item's own end is reported by the bulk frame.
        if (bytes >= itemSize || (counter->sinceReport.elapsed() < 100 && (bytes - counter->reported) * 64 < itemSize))
            return;
        counter->sinceReport.restart();
        counter->reported = bytes;
        Progress progress = base;
        progress.bytesCompleted += bytes;
        report(progress);
    };
    options.onCopied = [counter, maybeReport](const QByteArray &source) {
        struct stat info {};
        if (::lstat(source.constData(), &info) == 0 && !S_ISDIR(info.st_mode))
            counter->bytes += info.st_size;
        counter->inFile = 0;
        maybeReport();
    };
    options.onFileData = [counter, maybeReport](qint64 bytes) {
        counter->inFile = bytes;
        maybeReport();
    };
    return options;
}

FileOperationsManager::ItemResult FileOperationsManager::moveItem(BulkRun &run, BulkItem &item, QByteArray target)
{
    if (FileCopier::exists(target))
        target = NativePath::fromUrl(uniqueName(NativePath::toUrl(target)));
    const int error = FileCopier::renameNoReplace(item.source, target);
    if (error == 0)
        return ItemResult::Done;
    if (error != EXDEV)
        throw errnoError(error, error == EEXIST ? target : item.source, true);
    // Another file system: the source goes only once the whole copy is in place, and only what was copied.
    mustCopy(run, item);
    QList<FileCopier::Leftover> leftovers;
    if (FileCopier::moveAcross(item.source, target, progressOptions(run, item, true), &leftovers) == FileCopier::Outcome::Cancelled)
        return ItemResult::Stopped;
    if (!leftovers.isEmpty() && !run.leftover)
        run.leftover = leftoverError(item.source, target, leftovers);
    return ItemResult::Done;
}

bool FileOperationsManager::replaceItem(const QByteArray &source, const QByteArray &target)
{
    struct stat sourceInfo {};
    struct stat targetInfo {};
    if (::lstat(source.constData(), &sourceInfo) != 0)
        throw errnoError(errno, source);
    if (::lstat(target.constData(), &targetInfo) != 0)
        throw errnoError(errno, target);
    const bool sameItem = sourceInfo.st_dev == targetInfo.st_dev && sourceInfo.st_ino == targetInfo.st_ino;
    if (sameItem || isWithin(realLocation(source), realLocation(target))) {
        throw refusal(QStringLiteral("“%1” can’t be replaced by the item being copied, which it holds or is.")
                          .arg(shown(NativePath::fileName(target))),
                      target);
    }

    // The replacement is written in full under a temporary name before the old item is touched.
    const QByteArray folder = NativePath::parentFolder(target);
    const QByteArray fresh = temporaryPath(folder);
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
            throw errnoError(error, target, true);
        }
        return true;
    }
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) {
        discard(fresh);
        throw errnoError(error, target, true);
    }
    // No atomic exchange here: a file simply renames over a file; otherwise the old item is
    // put aside first and comes back if the new one cannot take its place.
    if (!S_ISDIR(sourceInfo.st_mode) && !S_ISDIR(targetInfo.st_mode)) {
        if (::rename(fresh.constData(), target.constData()) != 0) {
            error = errno;
            discard(fresh);
            throw errnoError(error, target, true);
        }
        return true;
    }
    const QByteArray aside = temporaryPath(folder);
    error = FileCopier::renameNoReplace(target, aside);
    if (error != 0) {
        discard(fresh);
        throw errnoError(error, target, true);
    }
    error = FileCopier::renameNoReplace(fresh, target);
    if (error != 0) {
        FileCopier::renameNoReplace(aside, target);
        discard(fresh);
        throw errnoError(error, target, true);
    }
    FileCopier::removeItem(aside);
    return true;
}

// Main-thread operations

void FileOperationsManager::deleteItems(const QList<QUrl> &urls, bool permanently)
{
    for (const QUrl &url : urls) {
        const QByteArray path = localPath(url);
        if (permanently) {
            FileCopier::removeItem(path);
            continue;
        }
        if (!FileCopier::exists(path))
            throw errnoError(ENOENT, path);
        Trash::moveToTrash(path);
    }
}

void FileOperationsManager::renameItem(const QUrl &url, const QString &newName)
{
    renameItemNative(url, QFile::encodeName(newName));
}

void FileOperationsManager::renameItemNative(const QUrl &url, const QByteArray &newName)
{
    const QByteArray path = localPath(url);
    if (!isValidName(newName)) {
        PlatformError error =
            refusal(QStringLiteral("The name “%1” can’t be used.").arg(NativePath::visibleName(newName)), path);
        error.code = InvalidFileName;
        throw error;
    }
    const QByteArray target = NativePath::child(NativePath::parentFolder(path), newName);
    // Linux's rename would silently replace an item already called `newName`.
    const int error = FileCopier::renameNoReplace(path, target);
    if (error != 0)
        throw errnoError(error, error == EEXIST ? target : path, true);
}

QList<QUrl> FileOperationsManager::duplicateItem(const QList<QUrl> &urls)
{
    QList<QUrl> copies;
    for (const QUrl &url : urls) {
        const QByteArray path = localPath(url);
        const QByteArray folder = NativePath::parentFolder(path);
        const auto [base, ext] = splitName(NativePath::fileName(path));
        QByteArray candidate;
        for (int k = 0;; ++k) {
            const QByteArray suffix = k == 0 ? QByteArray(" copy") : " copy " + QByteArray::number(k);
            candidate = NativePath::child(folder, composeName(base, suffix, ext));
            if (!FileCopier::exists(candidate))
                break;
        }
        FileCopier::copy(path, candidate, {nullptr, true});
        copies.append(NativePath::toUrl(candidate));
    }
    return copies;
}

// Helpers

qint64 FileOperationsManager::totalSize(const QUrl &url)
{
    const QByteArray path = localPath(url);
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        throw errnoError(errno, path);
    return S_ISDIR(info.st_mode) ? FileCopier::treeSize(path) : qint64(info.st_size);
}

qint64 FileOperationsManager::directorySize(const QUrl &url)
{
    return FileCopier::treeSize(localPath(url));
}

QUrl FileOperationsManager::uniqueName(const QUrl &url)
{
    const QByteArray path = NativePath::fromUrl(url);
    const QByteArray folder = NativePath::parentFolder(path);
    const auto [base, ext] = splitName(NativePath::fileName(path));
    QByteArray candidate = path;
    for (int k = 1; FileCopier::exists(candidate); ++k)
        candidate = NativePath::child(folder, composeName(base, ' ' + QByteArray::number(k), ext));
    return NativePath::toUrl(candidate);
}

FileItem FileOperationsManager::makeConflictItem(const QUrl &url)
{
    const QByteArray path = localPath(url);
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        throw errnoError(errno, path);
    const bool isDirectory = S_ISDIR(info.st_mode);
    const QString text = shown(path);
    FileItem item;
    item.setUrl(url);
    item.name = shown(NativePath::fileName(path));
    item.size = info.st_size;
    item.dateModified = QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000);
    item.dateCreated = FileTimes::creationTime(text).value_or(QDateTime::currentDateTime());
    item.kind = isDirectory ? FileKind::folder() : FileKind::other(QString());
    item.isDirectory = isDirectory;
    item.isHidden = item.name.startsWith(QLatin1Char('.'));
    item.icon = isDirectory ? MimeIcons::folderIcon() : MimeIcons::iconForPath(text);
    item.permissions = FilePermissions{true, true, false};
    return item;
}

FileConflictResolution FileOperationsManager::resolveConflict(const FileConflict &conflict)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    // Replacing a folder takes everything in it: the question says which it is.
    const bool folder = conflict.existingFile.isDirectory;
    alert.title = folder ? QStringLiteral("Folder Already Exists") : QStringLiteral("File Already Exists");
    alert.message = (folder ? QStringLiteral("A folder named \"%1\" already exists in this location. Do you want to replace it?")
                            : QStringLiteral("A file named \"%1\" already exists in this location. Do you want to replace it?"))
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
    return isValidName(QFile::encodeName(name));
}

bool FileOperationsManager::isValidName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

bool FileOperationsManager::isSameVolume(const QUrl &url, const QUrl &folder)
{
    return FileCopier::sameDevice(NativePath::fromUrl(url), NativePath::fromUrl(folder));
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
        if (m_progressSheet)
            m_progressSheet->dismiss();
        std::weak_ptr<std::atomic<bool>> cancel = m_cancel;
        sheet->setOnCancel([cancel] {
            if (auto flag = cancel.lock())
                flag->store(true);
        });
        m_progressSheet = std::move(sheet);
        m_progressSheet->present(m_parentWindow);
    }, m_context.get());
}

void FileOperationsManager::updateProgress(const Progress &progress)
{
    MainThread::post([this, progress] {
        if (m_progressSheet)
            m_progressSheet->update(progress);
    }, m_context.get());
}

void FileOperationsManager::hideProgress()
{
    MainThread::post([this] {
        if (std::unique_ptr<ProgressSheet> sheet = std::move(m_progressSheet))
            sheet->dismiss();
    }, m_context.get());
}
