#pragma once

#include "sftp/ui/SFTPBrowserListModel.h"

#include <QList>
#include <QTableView>

// The rows of a remote browser: name, size, modified and permissions columns over the browser's
// SFTPBrowserListModel, rows selected whole (several with Ctrl and Shift), nothing edited in
// place. A click on the Name, Size or Modified header asks for that order, a second click for the
// other way round; the browser sorts and tells the table the order it shows.
class SFTPBrowserTable : public QTableView
{
    Q_OBJECT
public:
    explicit SFTPBrowserTable(SFTPBrowserListModel *model, QWidget *parent = nullptr);

    // The selected rows in ascending order.
    QList<int> selectedRowNumbers() const;
    void selectRowNumbers(const QList<int> &rows);
    // Moves the cursor (and the selection) to the first or last row, as in the local panes.
    void selectEdgeRow(bool first);
    void showSortOrder(SFTPBrowserListModel::SortKey key, Qt::SortOrder order);

signals:
    void sortRequested(SFTPBrowserListModel::SortKey key, Qt::SortOrder order);
    // A right click: the row under the pointer (-1 below the rows) and the point on the screen.
    void contextMenuRequestedFor(int row, const QPoint &globalPosition);

private:
    void headerClicked(int column);

    SFTPBrowserListModel *m_model;
    SFTPBrowserListModel::SortKey m_sortKey = SFTPBrowserListModel::SortKey::name;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
