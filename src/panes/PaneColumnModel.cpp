#include "panes/PaneColumnModel.h"

#include "filesystem/IconCacheManager.h"
#include "panes/PaneCellText.h"
#include "panes/PaneItemModel.h"
#include "platform/NativePath.h"

#include <QGuiApplication>
#include <QPalette>

PaneColumnModel::PaneColumnModel(const QUrl &folder, QObject *parent)
    : QAbstractListModel(parent), m_folder(folder)
{
}

FileItem PaneColumnModel::placeholderFolderItem(const QUrl &url)
{
    FileItem item;
    item.setUrl(url);
    item.size = 0;
    item.dateModified = QDateTime::currentDateTimeUtc();
    item.dateCreated = item.dateModified;
    item.kind = FileKind::folder();
    item.isDirectory = true;
    item.isHidden = false;
    item.icon = IconCacheManager::shared().iconForPath(url.toLocalFile(), true);
    item.permissions = FilePermissions{false, false, false};
    return item;
}

const FileItem *PaneColumnModel::itemAt(int row) const
{
    return row >= 0 && row < m_items.size() ? &m_items[row] : nullptr;
}

FileItem PaneColumnModel::childAt(int row) const
{
    if (const FileItem *item = itemAt(row))
        return *item;
    return placeholderFolderItem(m_folder);
}

int PaneColumnModel::rowOf(const QUrl &url) const
{
    if (m_rows.isEmpty() && !m_items.isEmpty()) {
        for (int row = int(m_items.size()) - 1; row >= 0; --row)
            m_rows.insert(m_items[row].url(), row);
    }
    return m_rows.value(url, -1);
}

void PaneColumnModel::setItems(const QList<FileItem> &items)
{
    beginResetModel();
    m_items = items;
    m_rows.clear();
    m_loaded = true;
    m_failed = false;
    endResetModel();
}

void PaneColumnModel::setListingFailed()
{
    beginResetModel();
    m_items.clear();
    m_rows.clear();
    m_loaded = true;
    m_failed = true;
    endResetModel();
}

int PaneColumnModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant PaneColumnModel::data(const QModelIndex &index, int role) const
{
    const FileItem *item = index.isValid() ? itemAt(index.row()) : nullptr;
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole: return PaneCellText::nameText(*item);
    case Qt::DecorationRole: return item->icon;
    case Qt::ToolTipRole: return NativePath::visibleName(item->nativePath());
    case Qt::ForegroundRole:
        if (item->isHidden)
            return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
        return {};
    case PaneItemModel::UrlRole: return item->url();
    case PaneItemModel::IsDirectoryRole: return item->isDirectory;
    case PaneItemModel::IsHiddenRole: return item->isHidden;
    default: return {};
    }
}

Qt::ItemFlags PaneColumnModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || !itemAt(index.row()))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
