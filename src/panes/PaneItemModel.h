#pragma once

#include "filesystem/FileItem.h"
#include "filesystem/SortDescriptor.h"
#include "filesystem/PaneListDiff.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The rows of a file pane: one per displayed item, columns Name, Size, Date Modified and Kind.
// Shared by the pane's views. Changes arrive as row edits, so views keep their state.
class PaneItemModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { NameColumn, SizeColumn, DateModifiedColumn, KindColumn, ColumnCount };
    enum Role {
        UrlRole = Qt::UserRole + 1,
        IsDirectoryRole,
        IsHiddenRole,
    };

    // The text of a folder's Size cell; asked only for folder rows.
    using FolderSizeText = std::function<QString(const FileItem &)>;
    // The icon with its Git badge, or none for the plain icon.
    using IconDecorator = std::function<std::optional<QIcon>(const FileItem &)>;

    explicit PaneItemModel(QObject *parent = nullptr);

    // "name", "size", "dateModified", "kind".
    static QString columnIdentifier(int column);
    static QString columnTitle(int column);
    static SortCriterion criterionForColumn(int column);
    // -1 for a criterion without a column.
    static int columnForCriterion(SortCriterion criterion);

    const QList<FileItem> &items() const { return m_items; }
    const FileItem *itemAt(int row) const;
    // The first row showing `url`, or -1.
    int rowOf(const QUrl &url) const;

    // A whole new listing (another folder, search results).
    void resetItems(const QList<FileItem> &items);
    // Drops `items` on a background thread when this is its last reference: freeing a large
    // listing item by item would hold up the GUI thread.
    static void releaseInBackground(QList<FileItem> items);
    // `diff` must lead from the current items to `after`.
    void applyDiff(const PaneListDiff &diff, const QList<FileItem> &after);

    // Refreshes the Size cell of the row showing `url`.
    void refreshSize(const QUrl &url);

    void setFolderSizeText(FolderSizeText provider) { m_folderSizeText = std::move(provider); }
    void setIconDecorator(IconDecorator decorator);
    // Asks the views to draw every icon again (the decorator's answers changed).
    void refreshIcons();
    // The item's icon with its Git badge when it has one, at full strength even when hidden
    // (the Name column dims a hidden item's).
    QIcon badgedIcon(const FileItem &item) const;
    // The column whose title carries " (2)": the secondary sort key; -1 for none.
    void setSecondarySortColumn(int column);
    int secondarySortColumn() const { return m_secondarySortColumn; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QStringList mimeTypes() const override;
    // The file URLs of the rows of `indexes`, each once, in row order.
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

private:
    QIcon iconFor(const FileItem &item) const;
    // Whether `after` is `before` with other Git marks; false without a former item.
    static bool onlyMarksDiffer(const FileItem *before, const FileItem &after);

    QList<FileItem> m_items;
    // While a diff is applied the rows are handles: below m_items.size() into m_items, from
    // there on into m_incoming. Only integers move, and every step reads consistent rows.
    bool m_editing = false;
    QList<int> m_editRows;
    QList<FileItem> m_incoming;
    // The rows by their URL's hash, (hash, row) in order: built on demand, emptied on every
    // change. Eight bytes a row, where a hash table of URLs would take several times that.
    mutable std::vector<std::pair<quint32, int>> m_rows;
    FolderSizeText m_folderSizeText;
    IconDecorator m_iconDecorator;
    mutable QHash<qint64, QIcon> m_dimmedIcons;
    int m_secondarySortColumn = -1;
};
