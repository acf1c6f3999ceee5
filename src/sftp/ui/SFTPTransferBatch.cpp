#include "sftp/ui/SFTPTransferBatch.h"

#include "filesystem/FileOperationsManager.h"
#include "platform/AlertPresenter.h"
#include "platform/FileCopier.h"
#include "platform/HandBack.h"
#include "platform/NativePath.h"
#include "platform/PlatformError.h"
#include "platform/SystemLog.h"
#include "platform/Trash.h"
#include "sftp/SFTPManager.h"
#include "sftp/SFTPRemoteName.h"

#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The batches that run (GUI thread only).
QList<QPointer<SFTPTransferBatch>> &runningList()
{
    static QList<QPointer<SFTPTransferBatch>> list;
    return list;
}

void logError(const QString &message)
{
    SystemLog::write(QStringLiteral("com.velmora.app"), QStringLiteral("SFTPBrowser"), SystemLog::Type::Error, message);
}

QString joinRemote(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// A name that can be one path component at the target: anything else could leave the folder.
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// "<base> 1.<ext>": the name a copy gets when the user keeps both, as local copies name it.
QString numberedName(const QString &name, int number, bool folder)
{
    const qsizetype dot = folder ? -1 : name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return QStringLiteral("%1 %2").arg(name).arg(number);
    return QStringLiteral("%1 %2%3").arg(name.left(dot)).arg(number).arg(name.mid(dot));
}

// What is at a local path itself: 0 nothing, 1 a folder, 2 anything else.
int localKind(const QString &path)
{
    struct stat info {};
    if (::lstat(SFTPRemoteName::encode(path).constData(), &info) != 0)
        return 0;
    return S_ISDIR(info.st_mode) ? 1 : 2;
}

bool removeLocal(const QString &path, QString *error)
{
    std::error_code failed;
    std::filesystem::remove_all(std::filesystem::path(SFTPRemoteName::encode(path).toStdString()), failed);
    if (failed)
        *error = QString::fromLocal8Bit(failed.message().c_str());
    return !failed;
}

} // namespace

SFTPTransferBatch::SFTPTransferBatch(Direction direction, const QUuid &connectionId, QObject *alertWindow, QObject *parent)
    : QObject(parent), m_direction(direction), m_connectionId(connectionId), m_alertWindow(alertWindow),
      m_cancel(makeCancelFlag())
{
    m_finished.start();
}

SFTPTransferBatch::~SFTPTransferBatch()
{
    // A batch that goes with its owner stops what it started.
    m_cancel->store(true);
    if (isRunning()) {
        runningList().removeAll(this);
    }
    if (!m_ended) {
        discardStaged();
        m_finished.finish();
    }
}

SFTPTransferBatch *SFTPTransferBatch::upload(const QUuid &connectionId, const QList<QUrl> &localUrls,
                                             const QString &remoteFolder, QObject *alertWindow, QObject *parent)
{
    auto *batch = new SFTPTransferBatch(Direction::upload, connectionId, alertWindow, parent);
    batch->m_remoteFolder = remoteFolder;
    for (const QUrl &url : localUrls) {
        Entry entry;
        entry.local = url;
        const QString path = SFTPManager::localPath(url);
        entry.name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        struct stat info {};
        // A link chosen by the user is taken for what it points to, as a copy would.
        entry.folder = ::stat(NativePath::fromUrl(url).constData(), &info) == 0 && S_ISDIR(info.st_mode);
        batch->m_entries.append(entry);
    }
    return batch;
}

SFTPTransferBatch *SFTPTransferBatch::download(const QUuid &connectionId, const QList<SFTPFileItem> &entries,
                                               const QString &localFolder, QObject *alertWindow, QObject *parent)
{
    auto *batch = new SFTPTransferBatch(Direction::download, connectionId, alertWindow, parent);
    batch->m_localFolder = localFolder;
    for (const SFTPFileItem &item : entries) {
        Entry entry;
        entry.name = item.name;
        entry.remote = item;
        entry.folder = item.isDirectory;
        batch->m_entries.append(entry);
    }
    return batch;
}

int SFTPTransferBatch::runningCount()
{
    return int(runningList().size());
}

void SFTPTransferBatch::cancelAll()
{
    const QList<QPointer<SFTPTransferBatch>> running = runningList();
    for (const QPointer<SFTPTransferBatch> &batch : running) {
        if (batch)
            batch->cancel();
    }
}

void SFTPTransferBatch::askBeforeStopping(int running, const QString &action, QObject *window,
                                          std::function<void()> proceed)
{
    if (running <= 0) {
        proceed();
        return;
    }
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = tr("Transfers in Progress");
    alert.message = tr("%1 transfer(s) are still running. If you continue, they are cancelled and what was not "
                       "transferred yet stays where it was.")
                        .arg(running);
    alert.buttons = {action, tr("Cancel")};
    alert.defaultButton = 1;
    alert.parentWindow = window;
    AlertPresenter::shared().present(alert, [proceed = std::move(proceed)](const AlertPresenter::Response &response) {
        if (response.buttonIndex == 0)
            proceed();
    });
}

void SFTPTransferBatch::start()
{
    if (m_started)
        return;
    m_started = true;
    runningList().append(this);
    next();
}

void SFTPTransferBatch::cancel()
{
    if (!isRunning())
        return;
    m_cancel->store(true);
    m_cancelled = true;
    // A replace whose new copy is complete is putting it in place: the batch ends with it.
    if (!m_swapping)
        finish();
}

QString SFTPTransferBatch::remoteTarget(const QString &name) const
{
    return joinRemote(m_remoteFolder, name);
}

QString SFTPTransferBatch::localTarget(const QString &name) const
{
    return m_localFolder + QLatin1Char('/') + name;
}

void SFTPTransferBatch::next()
{
    if (m_ended)
        return;
    if (m_index >= m_entries.size()) {
        finish();
        return;
    }
    const Entry entry = m_entries.at(m_index++);
    if (!isPlainName(entry.name)) {
        finishEntry(entry, tr("The name cannot be used at the target"), false);
        return;
    }
    checkTarget(entry);
}

void SFTPTransferBatch::checkTarget(const Entry &entry)
{
    if (m_direction == Direction::download) {
        const QString target = localTarget(entry.name);
        const int kind = localKind(target);
        if (kind == 0) {
            transfer(entry, target, false);
            return;
        }
        ask(entry, kind == 1, [this, entry, target, kind](Answer answer) { resolve(entry, target, kind == 1, answer); });
        return;
    }
    const QString target = remoteTarget(entry.name);
    HandBack::whenFinished(this, SFTPManager::shared().entryAt(target, m_connectionId),
                           [this, entry, target](QFuture<SFTPResult<std::optional<SFTPFileItem>>> done) {
                               if (m_ended)
                                   return;
                               const SFTPResult<std::optional<SFTPFileItem>> found = done.result();
                               if (!found) {
                                   finishEntry(entry, found.errorDescription(), false);
                                   return;
                               }
                               if (!found.value()) {
                                   transfer(entry, target, false);
                                   return;
                               }
                               const bool folder = found.value()->isDirectory
                                   && (found.value()->permissions.value_or(0) & 0170000) == 0040000;
                               ask(entry, folder, [this, entry, target, folder](Answer answer) {
                                   resolve(entry, target, folder, answer);
                               });
                           });
}

void SFTPTransferBatch::ask(const Entry &entry, bool targetIsFolder, std::function<void(Answer)> answered)
{
    const bool mergeable = entry.folder && targetIsFolder;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.parentWindow = m_alertWindow;
    const QString shown = SFTPRemoteName::display(entry.name);
    if (mergeable) {
        alert.title = tr("Folder Already Exists");
        alert.message = tr("A folder named \"%1\" already exists in this location. Do you want to merge the two, "
                           "or replace it?")
                            .arg(shown);
        alert.buttons = {tr("Merge"), tr("Replace"), tr("Keep Both"), tr("Skip"), tr("Cancel")};
    } else {
        alert.title = tr("File Already Exists");
        alert.message = tr("A file named \"%1\" already exists in this location. Do you want to replace it?").arg(shown);
        alert.buttons = {tr("Replace"), tr("Keep Both"), tr("Skip"), tr("Cancel")};
    }
    QPointer<SFTPTransferBatch> self(this);
    AlertPresenter::shared().present(alert, [self, mergeable, answered](const AlertPresenter::Response &response) {
        if (!self || self->m_ended)
            return;
        static const Answer withMerge[] = {Answer::merge, Answer::replace, Answer::keepBoth, Answer::skip, Answer::cancel};
        static const Answer withoutMerge[] = {Answer::replace, Answer::keepBoth, Answer::skip, Answer::cancel};
        const int index = response.buttonIndex;
        if (mergeable)
            answered(index >= 0 && index < 5 ? withMerge[index] : Answer::cancel);
        else
            answered(index >= 0 && index < 4 ? withoutMerge[index] : Answer::cancel);
    });
}

void SFTPTransferBatch::resolve(const Entry &entry, const QString &target, bool targetIsFolder, Answer answer)
{
    switch (answer) {
    case Answer::cancel:
        cancel();
        return;
    case Answer::skip:
        ++m_skipped;
        next();
        return;
    case Answer::merge:
        transfer(entry, target, true);
        return;
    case Answer::keepBoth:
        if (m_direction == Direction::download) {
            // The name a local copy would get.
            transfer(entry, SFTPManager::localPath(FileOperationsManager::uniqueName(SFTPManager::localUrl(target))), false);
            return;
        }
        freeRemoteName(entry, numberedName(entry.name, 1, entry.folder), 1);
        return;
    case Answer::replace:
        break;
    }
    // Replace. A file over a file is replaced in one step by the transfer itself. Anything
    // involving a folder lands beside the old item under a temporary name and takes its place
    // only when complete, so a transfer that fails leaves the old item as it was.
    if (!targetIsFolder && !entry.folder) {
        transfer(entry, target, false);
        return;
    }
    const QByteArray staged = NativePath::temporaryName(
        SFTPRemoteName::encode(entry.name),
        ".velmora-new-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36));
    const QString staging = m_direction == Direction::download ? localTarget(SFTPRemoteName::decode(staged))
                                                               : remoteTarget(SFTPRemoteName::decode(staged));
    QString aside;
    if (m_direction == Direction::upload) {
        aside = remoteTarget(SFTPRemoteName::decode(NativePath::temporaryName(
            SFTPRemoteName::encode(entry.name),
            ".velmora-old-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36))));
        // Noted on the connection before the copy is made: a connection cut off meanwhile
        // leaves the note, and the next one removes the copy (or finishes the swap).
        SFTPManager::shared().noteReplace(staging, target, aside, m_connectionId);
    }
    const QFuture<SFTPResult<>> running =
        transfer(entry, staging, false, [this, entry, target, staging, aside](const QString &error, bool cancelled) {
            m_staged.reset();
            if (m_direction == Direction::download)
                finishLocalReplace(entry, target, staging, error, cancelled);
            else
                finishRemoteReplace(entry, target, staging, aside, error, cancelled);
        });
    if (!m_ended)
        m_staged = Staged{running, staging, target, aside};
}

void SFTPTransferBatch::discardStaged()
{
    if (!m_staged)
        return;
    Staged staged = *std::exchange(m_staged, std::nullopt);
    const bool local = m_direction == Direction::download;
    const QUuid connectionId = m_connectionId;
    // Not on the GUI thread, and not tied to this batch: a cancelled batch ends at once and
    // goes, while its transfer stops only at its next piece of data.
    staged.running.then(QtFuture::Launch::Async, [staged, local, connectionId](QFuture<SFTPResult<>>) {
        if (local) {
            QString ignored;
            removeLocal(staged.path, &ignored);
        } else {
            SFTPManager::shared().abandonReplace(staged.path, staged.target, staged.aside, connectionId);
        }
    });
}

void SFTPTransferBatch::failReplace(const Entry &entry, const QString &error)
{
    const QString line = QStringLiteral("%1: %2").arg(SFTPRemoteName::display(entry.name), error);
    m_keptOnFailure.append(line);
    finishEntry(entry, error + tr("; the existing item was kept as it was"), false);
}

void SFTPTransferBatch::finishLocalReplace(const Entry &entry, const QString &target, const QString &staging,
                                           const QString &error, bool cancelled)
{
    QString ignored;
    if (cancelled || !error.isEmpty()) {
        removeLocal(staging, &ignored);
        if (cancelled)
            finishEntry(entry, {}, true);
        else
            failReplace(entry, error);
        return;
    }
    // The old item goes to the Trash, where the user can take it back; then the new one takes
    // its name.
    const QByteArray old = SFTPRemoteName::encode(target);
    try {
        Trash::moveToTrash(old);
    } catch (const PlatformError &trashError) {
        removeLocal(staging, &ignored);
        failReplace(entry, trashError.localizedDescription);
        return;
    }
    if (const int failed = FileCopier::renameNoReplace(SFTPRemoteName::encode(staging), old); failed != 0) {
        finishEntry(entry, tr("%1; the old item is in the Trash and the new one is at %2")
                               .arg(QString::fromLocal8Bit(std::strerror(failed)), SFTPRemoteName::display(staging)),
                    false);
        return;
    }
    finishEntry(entry, {}, false);
}

void SFTPTransferBatch::finishRemoteReplace(const Entry &entry, const QString &target, const QString &staging,
                                            const QString &aside, const QString &error, bool cancelled)
{
    SFTPManager &manager = SFTPManager::shared();
    if (cancelled || !error.isEmpty()) {
        // What came of the new item goes; the old one was never touched.
        HandBack::whenFinished(this, manager.abandonReplace(staging, target, aside, m_connectionId),
                               [this, entry, error, cancelled](QFuture<SFTPResult<>>) {
                                   if (m_ended)
                                       return;
                                   if (cancelled)
                                       finishEntry(entry, {}, true);
                                   else
                                       failReplace(entry, error);
                               });
        return;
    }
    // The old item steps aside, the new one takes its name, and only then is the old one removed:
    // one piece of work on the server's connection, which runs to its end once begun, so that a
    // Cancel cannot stop it half way with the old item moved aside (and a closed connection is
    // made good by the next one).
    m_swapping = true;
    HandBack::whenFinished(this, manager.replaceWithStaged(staging, target, aside, m_connectionId),
                           [this, entry](QFuture<SFTPResult<SFTPReplaceOutcome>> swapped) {
                               m_swapping = false;
                               const SFTPResult<SFTPReplaceOutcome> result = swapped.result();
                               if (!result)
                                   failReplace(entry, result.errorDescription());
                               else if (result.value().oldKept)
                                   failReplace(entry, result.value().problem);
                               else
                                   finishEntry(entry, result.value().problem, false);
                           });
}

void SFTPTransferBatch::freeRemoteName(const Entry &entry, const QString &candidate, int number)
{
    const QString target = remoteTarget(candidate);
    HandBack::whenFinished(this, SFTPManager::shared().entryAt(target, m_connectionId),
                           [this, entry, target, number](QFuture<SFTPResult<std::optional<SFTPFileItem>>> done) {
                               if (m_ended)
                                   return;
                               const SFTPResult<std::optional<SFTPFileItem>> found = done.result();
                               if (!found)
                                   finishEntry(entry, found.errorDescription(), false);
                               else if (found.value())
                                   freeRemoteName(entry, numberedName(entry.name, number + 1, entry.folder), number + 1);
                               else
                                   transfer(entry, target, false);
                           });
}

SFTPProgressHandler SFTPTransferBatch::progressHandler()
{
    // Made here, read on the GUI thread only.
    const QPointer<QObject> guard(this);
    return [guard](const SFTPTransferProgress &progress) {
        HandBack::post(guard, [guard, progress] {
            if (auto *batch = qobject_cast<SFTPTransferBatch *>(guard.data()))
                batch->report(progress);
        });
    };
}

int SFTPTransferBatch::progressPercent(const SFTPTransferProgress &progress)
{
    if (progress.totalBytes <= 0)
        return 0;
    return int(double(progress.bytesTransferred) / double(progress.totalBytes) * 100.0);
}

void SFTPTransferBatch::report(const SFTPTransferProgress &progress)
{
    if (m_ended)
        return;
    const int percent = progressPercent(progress);
    const QString verb = m_direction == Direction::upload ? tr("Uploading") : tr("Downloading");
    // The file by its name: a download reports the whole remote path.
    const QString name = progress.currentFile.section(QLatin1Char('/'), -1);
    QString text = QStringLiteral("%1 %2... %3%").arg(verb, SFTPRemoteName::display(name)).arg(percent);
    if (m_entries.size() > 1)
        text += QStringLiteral(" (%1 of %2)").arg(m_index).arg(m_entries.size());
    emit progressed(text, percent);
}

QFuture<SFTPResult<>> SFTPTransferBatch::transfer(const Entry &entry, const QString &target, bool merge, Completion done)
{
    if (m_ended)
        return {};
    SFTPManager &manager = SFTPManager::shared();
    const SFTPProgressHandler progress = progressHandler();
    QFuture<SFTPResult<>> running;
    if (m_direction == Direction::upload) {
        running = entry.folder ? manager.uploadDirectory(entry.local, target, m_connectionId, progress, m_cancel, merge)
                               : manager.uploadFile(entry.local, target, m_connectionId, progress, m_cancel);
    } else {
        const QUrl local = SFTPManager::localUrl(target);
        running = entry.folder ? manager.downloadDirectory(entry.remote.path, local, m_connectionId, progress, m_cancel)
                               : manager.downloadFile(entry.remote.path, local, m_connectionId, progress, m_cancel);
    }
    const QString verb = m_direction == Direction::upload ? tr("Uploading") : tr("Downloading");
    QString text = QStringLiteral("%1 %2...").arg(verb, SFTPRemoteName::display(entry.name));
    if (m_entries.size() > 1)
        text += QStringLiteral(" (%1 of %2)").arg(m_index).arg(m_entries.size());
    emit progressed(text, 0);
    HandBack::whenFinished(this, running, [this, entry, done](QFuture<SFTPResult<>> finished) {
        if (m_ended)
            return;
        const SFTPResult<> result = finished.result();
        const bool cancelled = result.error() && result.error()->kind() == SFTPError::Case::transferCancelled;
        const QString error = result.ok() ? QString() : result.errorDescription();
        if (done)
            done(error, cancelled);
        else
            finishEntry(entry, error, cancelled);
    });
    return running;
}

void SFTPTransferBatch::finishEntry(const Entry &entry, const QString &error, bool cancelled)
{
    if (cancelled) {
        cancel();
        return;
    }
    if (error.isEmpty()) {
        ++m_succeeded;
    } else {
        const QString line = QStringLiteral("%1: %2").arg(SFTPRemoteName::display(entry.name), error);
        m_failures.append(line);
        logError((m_direction == Direction::upload ? QStringLiteral("Failed to upload ") : QStringLiteral("Failed to download "))
                 + line);
    }
    if (m_cancelled)
        finish();
    else
        next();
}

void SFTPTransferBatch::finish()
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_started) {
        runningList().removeAll(this);
    }
    discardStaged();
    if (!m_keptOnFailure.isEmpty()) {
        // A status line fades; what a failed replace left is said where it stays until read.
        AlertPresenter::Alert alert;
        alert.style = AlertPresenter::Style::Warning;
        alert.parentWindow = m_alertWindow;
        alert.title = m_keptOnFailure.size() == 1 ? tr("The Item Could Not Be Replaced") : tr("Items Could Not Be Replaced");
        alert.message = tr("The existing item was kept as it was:\n%1").arg(SFTPError::namedFailures(m_keptOnFailure, QStringLiteral("\n")));
        AlertPresenter::shared().present(alert, [](const AlertPresenter::Response &) {});
    }
    m_finished.finish();
    emit ended();
}

QString SFTPTransferBatch::summary() const
{
    const bool up = m_direction == Direction::upload;
    if (m_cancelled) {
        QString text = up ? tr("Upload cancelled") : tr("Download cancelled");
        if (m_succeeded > 0)
            text += tr(" after %1 item(s)").arg(m_succeeded);
        if (!m_failures.isEmpty())
            text += tr("; %1 error(s): %2").arg(m_failures.size()).arg(SFTPError::namedFailures(m_failures, QStringLiteral("; ")));
        return text;
    }
    if (m_failures.isEmpty())
        return (up ? tr("Uploaded %1 item(s)") : tr("Downloaded %1 item(s)")).arg(m_succeeded);
    return (up ? tr("Upload completed with %1 error(s): %2") : tr("Download completed with %1 error(s): %2"))
        .arg(m_failures.size())
        .arg(SFTPError::namedFailures(m_failures, QStringLiteral("; ")));
}
