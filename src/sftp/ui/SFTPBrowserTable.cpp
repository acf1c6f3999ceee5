#include "sftp/ui/SFTPBrowserTable.h"

#include <QHeaderView>
#include <QItemSelectionModel>

#include <algorithm>
#include <optional>

namespace {

using Column = SFTPBrowserListModel::Column;
using SortKey = SFTPBrowserListModel::SortKey;

} // namespace

SFTPBrowserTable::SFTPBrowserTable(SFTPBrowserListModel *model, QWidget *parent)
    : QTableView(parent), m_model(model)
{
    setObjectName(QStringLiteral("sftpTable"));
    setModel(model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    setShowGrid(false);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(22);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setMinimumSectionSize(60);
    setColumnWidth(Column::NameColumn, 300);
    setColumnWidth(Column::SizeColumn, 80);
    setColumnWidth(Column::ModifiedColumn, 150);
    setColumnWidth(Column::PermissionsColumn, 100);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(Column::NameColumn, Qt::AscendingOrder);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &SFTPBrowserTable::headerClicked);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QTableView::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QModelIndex index = indexAt(pos);
        emit contextMenuRequestedFor(index.isValid() ? index.row() : -1, viewport()->mapToGlobal(pos));
    });
}

void SFTPBrowserTable::headerClicked(int column)
{
    const std::optional<SortKey> key = column == Column::NameColumn ? std::optional(SortKey::name)
        : column == Column::SizeColumn                              ? std::optional(SortKey::size)
        : column == Column::ModifiedColumn                          ? std::optional(SortKey::modified)
                                                                    : std::nullopt;
    if (!key) {
        // The permissions do not sort: the indicator stays where the order is.
        showSortOrder(m_sortKey, m_sortOrder);
        return;
    }
    const bool again = *key == m_sortKey;
    emit sortRequested(*key, again && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void SFTPBrowserTable::showSortOrder(SortKey key, Qt::SortOrder order)
{
    m_sortKey = key;
    m_sortOrder = order;
    const int column = key == SortKey::size ? Column::SizeColumn : key == SortKey::modified ? Column::ModifiedColumn
                                                                                            : Column::NameColumn;
    horizontalHeader()->setSortIndicator(column, order);
}

QList<int> SFTPBrowserTable::selectedRowNumbers() const
{
    QList<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void SFTPBrowserTable::selectRowNumbers(const QList<int> &rows)
{
    QItemSelection selection;
    for (int row : rows) {
        if (row >= 0 && row < m_model->rowCount())
            selection.select(m_model->index(row, 0), m_model->index(row, Column::ColumnCount - 1));
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void SFTPBrowserTable::selectEdgeRow(bool first)
{
    // A table alone would move between columns.
    if (m_model->rowCount() == 0)
        return;
    const int row = first ? 0 : m_model->rowCount() - 1;
    setCurrentIndex(m_model->index(row, Column::NameColumn));
    scrollTo(currentIndex());
}
