#include "filesystem/SelectionManager.h"

QUrl SelectionManager::key(const FileItem &item)
{
    // A folder may be listed with or without a trailing slash.
    return item.url().adjusted(QUrl::StripTrailingSlash);
}

void SelectionManager::toggleSelection(const FileItem &item)
{
    if (!m_selectedItems.remove(key(item)))
        m_selectedItems.insert(key(item), item);
}

SelectionStats SelectionManager::selectionStats() const
{
    SelectionStats stats;
    for (const FileItem &item : m_selectedItems) {
        ++stats.count;
        stats.totalSize += item.size;
        if (item.isDirectory)
            ++stats.folderCount;
        else
            ++stats.fileCount;
    }
    return stats;
}

void SelectionManager::select(const FileItem &item)
{
    m_selectedItems.insert(key(item), item);
}

void SelectionManager::deselect(const FileItem &item)
{
    m_selectedItems.remove(key(item));
}

bool SelectionManager::isSelected(const FileItem &item) const
{
    return m_selectedItems.contains(key(item));
}

void SelectionManager::setSelectedItems(const QList<FileItem> &items)
{
    m_selectedItems.clear();
    m_selectedItems.reserve(items.size());
    for (const FileItem &item : items)
        select(item);
}

void SelectionManager::clearSelection()
{
    m_selectedItems.clear();
}
