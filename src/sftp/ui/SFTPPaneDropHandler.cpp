#include "sftp/ui/SFTPPaneDropHandler.h"

#include "filesystem/FileConflict.h"
#include "filesystem/FileOperationsManager.h"
#include "panes/PaneViewController.h"
#include "platform/SystemLog.h"
#include "sftp/SFTPDragData.h"
#include "sftp/SFTPManager.h"
#include "sftp/ui/SFTPDragSession.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

constexpr int messageHideMs = 3000;

struct DropDownload {
    QList<SFTPFileItem> entries;
    QString folder;
    int index = 0;
    int successes = 0;
    int failures = 0;
    QPointer<PaneViewController> pane;
};

void finish(const std::shared_ptr<DropDownload> &run)
{
    PaneViewController *pane = run->pane;
    if (!pane)
        return;
    if (run->failures > 0)
        emit pane->statusMessageShown(QObject::tr("Download completed with %1 error(s)").arg(run->failures));
    else
        emit pane->statusMessageShown(QObject::tr("Downloaded %1 item(s)").arg(run->successes));
    pane->refresh();
    QTimer::singleShot(messageHideMs, pane, [pane] { emit pane->statusMessageHidden(); });
}

void step(QObject *context, const std::shared_ptr<DropDownload> &run)
{
    while (run->index < run->entries.size()) {
        const SFTPFileItem entry = run->entries.at(run->index++);
        QString target = SFTPPaneDropHandler::targetPath(run->folder, entry.name);
        if (target.isEmpty()) {
            ++run->failures;
            SystemLog::write(QStringLiteral("com.velmora.app"), QStringLiteral("SFTPBrowser"), SystemLog::Type::Error,
                             QStringLiteral("Refused to download %1: not a plain file name").arg(entry.name));
            continue;
        }
        if (QFileInfo(target).exists() || QFileInfo(target).isSymLink()) {
            const QUrl existing = QUrl::fromLocalFile(target);
            FileConflict conflict;
            conflict.source = QUrl(QStringLiteral("sftp:") + entry.path);
            conflict.destination = existing;
            conflict.existingFile = FileOperationsManager::makeConflictItem(existing);
            const FileConflictResolution answer = FileOperationsManager::resolveConflict(conflict);
            if (answer == FileConflictResolution::Cancel) {
                run->index = int(run->entries.size());
                break;
            }
            if (answer == FileConflictResolution::Skip)
                continue;
            if (answer == FileConflictResolution::KeepBoth)
                target = FileOperationsManager::uniqueName(existing).toLocalFile();
            // Replace: the transfer lands under a temporary name and only then takes the place
            // of the old entry.
        }
        SFTPManager &manager = SFTPManager::shared();
        const QUrl local = QUrl::fromLocalFile(target);
        QFuture<SFTPResult<>> transfer = entry.isDirectory
            ? manager.downloadDirectory(entry.path, local, entry.connectionId)
            : manager.downloadFile(entry.path, local, entry.connectionId);
        transfer.then(context, [context, run, entry](const SFTPResult<> &result) {
            if (result.ok()) {
                ++run->successes;
            } else {
                ++run->failures;
                SystemLog::write(QStringLiteral("com.velmora.app"), QStringLiteral("SFTPBrowser"), SystemLog::Type::Error,
                                 QStringLiteral("Failed to download %1: %2").arg(entry.name, result.errorDescription()));
            }
            step(context, run);
        });
        return;
    }
    finish(run);
}

} // namespace

bool SFTPPaneDropHandler::acceptsPayload(const QByteArray &payload) const
{
    return m_session.isCurrent(payload) && SFTPDragData::fromJson(payload).has_value();
}

QString SFTPPaneDropHandler::targetPath(const QString &folder, const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
        || name.contains(QChar(0)))
        return {};
    const QString base = QDir::cleanPath(folder);
    const QString target = QDir::cleanPath(base + QLatin1Char('/') + name);
    if (QFileInfo(target).path() != base)
        return {};
    return target;
}

void SFTPPaneDropHandler::downloadDroppedItems(const QByteArray &payload, const QUrl &destination, PaneViewController &pane)
{
    const std::optional<SFTPDragData> data = SFTPDragData::fromJson(payload);
    if (!data)
        return;
    auto run = std::make_shared<DropDownload>();
    run->entries = data->fileItems();
    run->folder = destination.toLocalFile();
    run->pane = &pane;
    emit pane.statusMessageShown(
        tr("Downloading %1 item(s) from %2...").arg(run->entries.size()).arg(data->connectionName));
    step(this, run);
}
