#pragma once

#include "filesystem/FileItem.h"
#include "filesystem/SelectionStats.h"

#include <QHash>
#include <QList>
#include <QUrl>

#include <optional>

// A pane's current selection. Items are keyed by URL: a refreshed value of a selected item
// (same URL, newer dates or Git status) replaces the stored one instead of being added beside it.
class SelectionManager
{
public:
    // Removes the item with the same URL when one is selected; otherwise selects the item.
    void toggleSelection(const FileItem &item);
    SelectionStats selectionStats() const;

    // Selects the item, replacing any stored value with the same URL.
    void select(const FileItem &item);
    void deselect(const FileItem &item);
    bool isSelected(const FileItem &item) const;
    // Replaces the whole selection; a later item wins over an earlier one with the same URL.
    void setSelectedItems(const QList<FileItem> &items);
    void clearSelection();
    QList<FileItem> selectedItems() const { return m_selectedItems.values(); }
    qsizetype selectedCount() const { return m_selectedItems.size(); }

    // The row the pane last selected on its own; the pane sets and clears it.
    std::optional<int> lastSelectedIndex() const { return m_lastSelectedIndex; }
    void setLastSelectedIndex(std::optional<int> row) { m_lastSelectedIndex = row; }

private:
    static QUrl key(const FileItem &item);

    QHash<QUrl, FileItem> m_selectedItems;
    std::optional<int> m_lastSelectedIndex;
};
