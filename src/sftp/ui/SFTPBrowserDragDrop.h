#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QUrl>

#include <memory>

class QMimeData;
class QTableView;
class SFTPBrowserViewController;
class SFTPDragSession;

// Drag and drop in a remote browser's list. Press and drag on a row drags it (with the selection
// it belongs to; an unselected row alone), as in the local panes; only a press below the rows
// sweeps a selection. The rows leave as one "com.velmora.sftp-file" payload, recorded in the
// drag session for the length of the drag so that a local pane of this program takes it. Local
// files dropped on the list upload into the folder shown, or into the folder row they are
// dropped on; remote rows are refused here.
class SFTPBrowserDragDrop : public QObject
{
    Q_OBJECT
public:
    // The browser owns the part.
    explicit SFTPBrowserDragDrop(SFTPBrowserViewController &browser);

    // The list whose viewport's mouse and drag events this part takes.
    void attach(QTableView *table);
    // Without a session no pane of this program accepts the rows. The session outlives the browser.
    void setDragSession(SFTPDragSession *session) { m_session = session; }

    std::unique_ptr<QMimeData> dragMimeData(const QList<int> &rows) const;
    // The two halves of a drag of the selected rows around the platform's drag loop: the data
    // to drag (recorded in the drag session), and the end with the operation the drop took.
    std::unique_ptr<QMimeData> beginDrag();
    void endDrag(Qt::DropAction result);
    Qt::DropAction validateDrop(const QMimeData *mime, int row) const;
    bool acceptDrop(const QMimeData *mime, int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startDrag();
    int rowAt(const QPoint &point) const;
    static QList<QUrl> droppedFileUrls(const QMimeData *mime);

    SFTPBrowserViewController &m_browser;
    QTableView *m_table = nullptr;
    SFTPDragSession *m_session = nullptr;
    QPoint m_pressPosition;
    bool m_pressOnRow = false;
};
