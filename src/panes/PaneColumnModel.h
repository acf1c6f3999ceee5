#pragma once

#include "filesystem/FileItem.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QUrl>

// The entries of one further column of the column view: a folder's listing, filtered and sorted
// as the pane shows its own. Empty until the listing arrives; a folder that cannot be listed
// stays empty.
class PaneColumnModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit PaneColumnModel(const QUrl &folder, QObject *parent = nullptr);

    // Stands in for a folder a column cannot list or an entry beyond a listing: the folder's URL
    // and icon, no name, size 0, dated now, no permissions.
    static FileItem placeholderFolderItem(const QUrl &url);

    const QUrl &folder() const { return m_folder; }
    // The listing arrived (or failed).
    bool isLoaded() const { return m_loaded; }
    bool listingFailed() const { return m_failed; }
    const QList<FileItem> &items() const { return m_items; }
    // Null outside the listing.
    const FileItem *itemAt(int row) const;
    // Entry `row`, or the placeholder for this column's folder beyond the listing.
    FileItem childAt(int row) const;
    // The row showing `url`, or -1.
    int rowOf(const QUrl &url) const;

    void setItems(const QList<FileItem> &items);
    void setListingFailed();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QUrl m_folder;
    QList<FileItem> m_items;
    mutable QHash<QUrl, int> m_rows; // built on demand
    bool m_loaded = false;
    bool m_failed = false;
};
