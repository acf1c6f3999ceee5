#pragma once

#include "sftp/SFTPFileItem.h"

#include <QAbstractTableModel>
#include <QList>

// The rows of a remote folder for the browser's table: name (with a visible escape for bytes
// that are not text), size, modification date and permissions. Cells are made when the view
// asks for them, so a folder of ten thousand entries costs only the rows on screen.
class SFTPBrowserListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { NameColumn, SizeColumn, ModifiedColumn, PermissionsColumn, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    void setItems(QList<SFTPFileItem> items);
    const QList<SFTPFileItem> &items() const { return m_items; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // "drwxr-xr-x": the type from the mode's type bits, then the nine permission bits.
    static QString permissionsString(quint32 mode);

    // The order of the rows: folders first, then by the key (names in natural order, as the
    // file manager sorts them), equal values by name. Each row's key is made once, not once per
    // comparison, so ten thousand rows sort at once; safe to run off the GUI thread.
    enum class SortKey { name, size, modified };
    static void sortItems(QList<SFTPFileItem> &items, SortKey key, Qt::SortOrder order);
    // "2 folders, 3 files (12 KB)": the folders and files counted, the files' bytes summed.
    static QString folderSummary(const QList<SFTPFileItem> &items);

private:
    QList<SFTPFileItem> m_items;
};
