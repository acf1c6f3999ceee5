#pragma once

#include "filesystem/FileItem.h"
#include "filesystem/FilterSortManager.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class PaneColumnModel;
class PaneCommandTable;
class PaneItemModel;
class QHBoxLayout;
class QItemSelection;
class QItemSelectionModel;
class QListView;
class SerialQueue;

// The column view of a file pane: the first column shows the pane's items (its item model, its
// selection mirrored from the list), each further column the entries of the folder selected in
// the column before it. Further columns are listed on demand off the GUI thread, by a model of
// the view's own, so the pane's model, folder and drop destination stay the pane's; listings are
// cached until the pane lists again, and a cached column is shown at once and listed anew.
// Nothing is dragged from or dropped on this view. What the user does in it is reported as
// signals; the pane is read only through the source it was made with.
class PaneColumnView : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int maxVisibleColumns = 3;

    // What the view reads of its pane.
    struct PaneSource {
        PaneItemModel *model = nullptr;
        // The list table's selection, which the first column mirrors.
        QItemSelectionModel *listSelection = nullptr;
        std::function<std::optional<QUrl>()> folder;
        // The pane's filters and sort order, which the further columns list with.
        std::function<FilterSortManager()> listingSettings;
    };

    explicit PaneColumnView(PaneSource source, QWidget *parent = nullptr);
    ~PaneColumnView() override;

    // The table whose keys the columns take after their own arrows; the owner keeps it alive
    // as long as the view.
    void setCommandTable(const PaneCommandTable *commands) { m_commands = commands; }

    int columnCount() const { return int(m_columns.size()); }
    QListView *columnAt(int index) const;
    // Null for the first column, which shows the pane's item model.
    PaneColumnModel *columnModel(int index) const;
    // The folder a column lists; the pane's folder for the first one.
    std::optional<QUrl> folderOfColumn(int index) const;
    // The items selected in a column, in row order.
    QList<FileItem> selectedItems(int index) const;
    // A listing was asked for and has not arrived yet.
    bool isListing() const;
    bool hasCachedListing(const QUrl &folder) const { return m_cache.contains(folder); }

    // The pane's items changed (a listing, a refresh, search results).
    void paneItemsChanged();

signals:
    // A further column's listing arrived (or failed).
    void columnListed(int index);
    // A press in a column.
    void clicked();
    void commandRequested(const QByteArray &action);
    // The user's selection in the columns, which becomes the pane's: exactly these items
    // (the items of further columns are not in the pane's list).
    void browsedSelectionChanged(const QList<FileItem> &items);
    // A double click on an item of any column.
    void itemOpened(const FileItem &item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Column {
        QPointer<QListView> view;
        PaneColumnModel *model = nullptr;
        quint64 pendingTag = 0;
        std::shared_ptr<std::atomic<quint64>> wantedTag = std::make_shared<std::atomic<quint64>>(0);
    };

    QListView *makeColumnView();
    int indexOfView(const QObject *object) const;
    void columnSelectionChanged(int index);
    void applySelection(int index);
    void openColumn(int index, const QUrl &folder);
    void closeColumnsFrom(int index);
    void requestListing(int index);
    void listingArrived(quint64 tag, quint64 generation, const QUrl &folder,
                        const std::optional<QList<FileItem>> &items);
    void showItems(int index, const QList<FileItem> &items);
    void mirrorListSelection();
    void syncChainWithFirstColumn();
    void updateColumnWidths();
    bool handleKey(int index, QKeyEvent *event);
    void openItem(int index, int row);

    PaneSource m_source;
    QPointer<PaneItemModel> m_paneModel;
    QPointer<QItemSelectionModel> m_listSelection;
    const PaneCommandTable *m_commands = nullptr;
    QWidget *m_container = nullptr;
    QHBoxLayout *m_layout = nullptr;
    QList<Column> m_columns;
    // The view's own changes of its selections are not user input.
    int m_updating = 0;
    // The pane's model is changing rows: selection changes are not user input.
    bool m_paneModelChanging = false;
    // The further columns no longer follow the first one; put right when next shown.
    bool m_chainStale = false;
    std::optional<QUrl> m_shownFolder;

    QHash<QUrl, QList<FileItem>> m_cache;
    quint64 m_cacheGeneration = 0;
    quint64 m_listingTag = 0;
    // Lists the further columns; torn down first, waiting for a running listing.
    std::unique_ptr<SerialQueue> m_queue;
};
