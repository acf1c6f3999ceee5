#include "sftp/ui/SFTPPaneDropHandler.h"

#include "panes/PaneViewController.h"
#include "sftp/SFTPDragData.h"
#include "sftp/SFTPManager.h"
#include "sftp/ui/SFTPDragSession.h"
#include "sftp/ui/SFTPTransferBatch.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QWidget>
#include <QTimer>
#include <QUuid>

#include <memory>

namespace {

constexpr int messageHideMs = 3000;

} // namespace

bool SFTPPaneDropHandler::acceptsPayload(const QByteArray &payload) const
{
    return m_session.isCurrent(payload) && SFTPDragData::fromJson(payload).has_value();
}

namespace {

const QString ownerType = QStringLiteral("application/x-velmora-clipboard-owner");

// A value no other program knows, made once per run.
const QByteArray &ownerToken()
{
    static const QByteArray token = QUuid::createUuid().toByteArray();
    return token;
}

QByteArray clipboardPayload()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *mime = clipboard ? clipboard->mimeData() : nullptr;
    if (!mime || !mime->hasFormat(SFTPDragData::pasteboardType) || mime->data(ownerType) != ownerToken())
        return {};
    const QByteArray payload = mime->data(SFTPDragData::pasteboardType);
    return SFTPDragData::fromJson(payload) ? payload : QByteArray();
}

} // namespace

void SFTPPaneDropHandler::markAsOurs(QMimeData &mime)
{
    mime.setData(ownerType, ownerToken());
}

bool SFTPPaneDropHandler::clipboardHasEntries() const
{
    return !clipboardPayload().isEmpty();
}

bool SFTPPaneDropHandler::pasteClipboard(const QUrl &destination, PaneViewController &pane)
{
    const QByteArray payload = clipboardPayload();
    if (payload.isEmpty())
        return false;
    downloadDroppedItems(payload, destination, pane);
    return true;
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
    const QList<SFTPFileItem> entries = data->fileItems();
    if (entries.isEmpty())
        return;
    QWidget *window = pane.view() ? pane.view()->window() : nullptr;
    SFTPTransferBatch *batch = SFTPTransferBatch::download(entries.first().connectionId, entries,
                                                           SFTPManager::localPath(destination), window, this);
    // Progress where the pane shows it, and a Cancel beside it for as long as the batch runs.
    auto *progress = new QProgressDialog(window);
    progress->setWindowTitle(tr("Downloading from %1").arg(data->connectionName));
    progress->setLabelText(tr("Downloading %1 item(s) from %2...").arg(entries.size()).arg(data->connectionName));
    progress->setRange(0, 100);
    progress->setValue(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(0);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<PaneViewController> shownIn(&pane);
    emit pane.statusMessageShown(progress->labelText());
    connect(progress, &QProgressDialog::canceled, batch, &SFTPTransferBatch::cancel);
    connect(batch, &SFTPTransferBatch::progressed, progress, [progress, shownIn](const QString &text, int percent) {
        progress->setLabelText(text);
        progress->setValue(percent);
        if (shownIn)
            emit shownIn->statusMessageShown(text);
    });
    connect(batch, &SFTPTransferBatch::ended, this, [batch, progress = QPointer<QProgressDialog>(progress), shownIn] {
        if (progress)
            progress->close();
        batch->deleteLater();
        PaneViewController *pane = shownIn;
        if (!pane)
            return;
        emit pane->statusMessageShown(batch->summary());
        pane->refresh();
        QTimer::singleShot(messageHideMs, pane, [pane] { emit pane->statusMessageHidden(); });
    });
    progress->show();
    batch->start();
}
