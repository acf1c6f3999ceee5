#include "sftp/ui/SFTPBrowserDragDrop.h"

#include "platform/SystemLog.h"
#include "sftp/SFTPDragData.h"
#include "sftp/ui/SFTPBrowserViewController.h"
#include "sftp/ui/SFTPDragSession.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTableView>

#include <algorithm>

namespace {

void logInfo(const QString &message)
{
    SystemLog::write(QStringLiteral("com.velmora.app"), QStringLiteral("SFTPBrowser"), SystemLog::Type::Info, message);
}

} // namespace

SFTPBrowserDragDrop::SFTPBrowserDragDrop(SFTPBrowserViewController &browser)
    : QObject(&browser), m_browser(browser)
{
}

void SFTPBrowserDragDrop::attach(QTableView *table)
{
    m_table = table;
    table->setAcceptDrops(true);
    table->viewport()->setAcceptDrops(true);
    table->viewport()->installEventFilter(this);
}

int SFTPBrowserDragDrop::rowAt(const QPoint &point) const
{
    const QModelIndex index = m_table->indexAt(point);
    return index.isValid() ? index.row() : -1;
}

bool SFTPBrowserDragDrop::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_table || watched != m_table->viewport())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        m_browser.postPaneClicked();
        auto *press = static_cast<QMouseEvent *>(event);
        m_pressPosition = press->position().toPoint();
        m_pressOnRow = press->button() == Qt::LeftButton && rowAt(m_pressPosition) >= 0;
        break;
    }
    case QEvent::MouseMove: {
        auto *move = static_cast<QMouseEvent *>(event);
        if (m_pressOnRow && (move->buttons() & Qt::LeftButton)
            && (move->position().toPoint() - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
            m_pressOnRow = false;
            const int row = rowAt(m_pressPosition);
            if (row >= 0 && !m_table->selectionModel()->isRowSelected(row, QModelIndex()))
                m_browser.selectRows({row});
            startDrag();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_pressOnRow = false;
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        const Qt::DropAction action = validateDrop(drag->mimeData(), rowAt(drag->position().toPoint()));
        if (action == Qt::IgnoreAction) {
            drag->ignore();
        } else {
            drag->setDropAction(action);
            drag->accept();
        }
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const int row = rowAt(drop->position().toPoint());
        if (validateDrop(drop->mimeData(), row) != Qt::IgnoreAction && acceptDrop(drop->mimeData(), row)) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

std::unique_ptr<QMimeData> SFTPBrowserDragDrop::dragMimeData(const QList<int> &rows) const
{
    const QList<SFTPFileItem> &items = m_browser.items();
    QList<SFTPFileItem> dragged;
    for (int row : rows) {
        if (row >= 0 && row < items.size())
            dragged.append(items.at(row));
    }
    if (dragged.isEmpty())
        return nullptr;
    auto mime = std::make_unique<QMimeData>();
    mime->setData(SFTPDragData::pasteboardType, SFTPDragData(dragged, m_browser.connection()).toJson());
    return mime;
}

std::unique_ptr<QMimeData> SFTPBrowserDragDrop::beginDrag()
{
    if (!m_table)
        return nullptr;
    QList<int> rows;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    std::unique_ptr<QMimeData> mime = dragMimeData(rows);
    if (!mime)
        return nullptr;
    const qsizetype count = SFTPDragData::fromMimeData(mime.get())->fileNames.size();
    logInfo(QStringLiteral("Started dragging %1 SFTP item(s)").arg(count));
    if (m_session)
        m_session->begin(mime->data(SFTPDragData::pasteboardType));
    return mime;
}

void SFTPBrowserDragDrop::endDrag(Qt::DropAction result)
{
    if (m_session)
        m_session->end();
    logInfo(QStringLiteral("Drag session ended with operation: %1").arg(int(result)));
}

void SFTPBrowserDragDrop::startDrag()
{
    std::unique_ptr<QMimeData> mime = beginDrag();
    if (!mime)
        return;
    auto *drag = new QDrag(m_table);
    drag->setMimeData(mime.release());
    endDrag(drag->exec(Qt::CopyAction));
}

QList<QUrl> SFTPBrowserDragDrop::droppedFileUrls(const QMimeData *mime)
{
    QList<QUrl> urls;
    if (!mime || !mime->hasUrls())
        return urls;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            urls.append(url);
    }
    return urls;
}

Qt::DropAction SFTPBrowserDragDrop::validateDrop(const QMimeData *mime, int row) const
{
    // Remote entries carry no file URLs, so a drag from an SFTP tab is refused here.
    if (droppedFileUrls(mime).isEmpty())
        return Qt::IgnoreAction;
    if (row < 0)
        return Qt::CopyAction;
    const QList<SFTPFileItem> &items = m_browser.items();
    if (row < items.size())
        return items.at(row).isDirectory ? Qt::CopyAction : Qt::IgnoreAction;
    return Qt::IgnoreAction;
}

bool SFTPBrowserDragDrop::acceptDrop(const QMimeData *mime, int row)
{
    const QList<QUrl> urls = droppedFileUrls(mime);
    if (urls.isEmpty())
        return false;
    const QList<SFTPFileItem> &items = m_browser.items();
    QString destination = m_browser.currentRemotePath();
    if (row >= 0 && row < items.size() && items.at(row).isDirectory)
        destination = items.at(row).path;
    m_browser.uploadItems(urls, destination);
    return true;
}
