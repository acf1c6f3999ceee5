#pragma once

#include "sidebar/FavoritesSidebarModel.h"
#include "sidebar/MountedVolumeReader.h"
#include "sidebar/ReadInFlight.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class FavoritesStore;
#include <QListWidget>
class QMenu;
class SerialQueue;
class QWidget;
class VolumeMonitor;

// The Files tab of the sidebar: devices, recent folders, tags and favourites in collapsible
// groups. Choosing a row reports its folder through `favoriteSelected`; Delete removes the
// selected favourite; each row has a context menu and its quick actions. The view and the
// group data are loaded when the view is first asked for. GUI thread only.
class FavoritesSidebarController : public QObject
{
    Q_OBJECT
public:
    // A quick action of one row ("Remove", "Eject"), bound to that row's record when made.
    struct RowAction {
        QString title;
        bool destructive = false;
        std::function<void()> perform;
    };

    explicit FavoritesSidebarController(FavoritesStore &store, QObject *parent = nullptr);
    ~FavoritesSidebarController() override;

    // Builds the view and loads the groups on the first call.
    QWidget *view();
    bool isViewLoaded() const { return m_view != nullptr; }
    QListWidget *tableView() const { return m_tableView; }

    FavoritesSidebarModel &model() { return m_model; }
    const QList<SidebarItem> &items() const { return m_model.items(); }

    void rebuildItems() { m_model.rebuildItems(); }
    // Shows `items` anew; nothing before the view is loaded.
    void reloadTable();
    // Records a visited folder: the rows show it in front at once. The visits of the next
    // `recentStoreDelayMilliseconds` are stored together: on the recent-folders queue the stored
    // list is re-read, the visits are made to it in order and it is saved once; the rows then
    // show that list (`recentLocationsUpdated`), with the visits made since on top. Returns at once.
    void addRecentLocation(const QUrl &folder);
    // Whether the mounts (the Devices rows) or the home folder's tags (the Tags rows) are being
    // read: off the GUI thread, as a mount that no longer answers stalls the read.
    bool isReadingDevicesOrTags() const { return m_volumeReader.isReading() || m_tagRead.running; }
    // Whether a visit or removal is still waiting to be stored or being stored.
    bool isRecordingRecentLocations() const { return m_recentPending > 0 || !m_unstoredChanges.isEmpty(); }
    // Queues the visits and removals not yet stored now, without waiting for them.
    void storeRecentChanges();
    // Stores every visit made so far, waiting up to `milliseconds` (quit). False when one is
    // still running then, e.g. stalled on a folder of a network mount.
    bool finishRecordingRecentLocations(int milliseconds);
    // How long visits wait to be stored together. Each store locks and syncs the settings file,
    // which cost more than the rest of a navigation.
    static constexpr int recentStoreDelayMilliseconds = 1000;
    // Test seam: runs on the queue before each update reads or writes the store.
    void setRecentUpdateGate(std::function<void()> gate) { m_recentGate = std::move(gate); }

    // What a click on the row does before it may be selected: a header toggles its group
    // (and the answer is no); other rows may be selected.
    bool shouldSelectRow(int row);
    // Reports the chosen row's folder; a tag row only prints its name.
    void selectionDidChange(int row);
    // Removes the selected row's favourite; nothing for any other row.
    void deleteSelectedFavorite();

    // Fills `menu` with the commands of a row; empty for headers, tags and rows past the end.
    void buildContextMenu(QMenu *menu, int row);
    QList<RowAction> rowActions(int row);

    // Row commands, each bound to its record.
    void openInNewTab(const QUrl &url);
    void openInOtherPane(const QUrl &url);
    void openInNewWindow(const QUrl &url);
    void revealInFileManager(const QUrl &url);
    void editFavorite(const QUuid &id);
    void deleteFavorite(const QUuid &id);
    void removeFromRecent(const QUrl &url);
    void ejectVolume(const MountedVolume &volume);

    // Re-reads the volumes, e.g. after a mount or unmount.
    void volumesDidChange();

signals:
    // On the turn of the event loop after the row was chosen.
    void favoriteSelected(const QUrl &folder);
    void openInNewTabRequested(const QUrl &folder);
    void openInOtherPaneRequested(const QUrl &folder);
    void openInNewWindowRequested(const QUrl &folder);
    // The recent-folder rows show the newest stored list (with the changes made since on top).
    void recentLocationsUpdated();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildView();
    void refresh();
    // Reads the mounts (each mount's row shows when its own read ends), or the home folder's
    // tags, off the GUI thread.
    void readMountedVolumes();
    void readFileTags();
    int selectedRow() const;
    void addRowActionButtons(QWidget *rowView, int row);
    bool updateRowsInPlace(const std::optional<SidebarItem> &chosen);
    void updateRecentLocations(std::function<QList<RecentLocation>()> update);
    void changeRecentLocations(const RecentLocationChange &change);

    FavoritesSidebarModel m_model;
    QPointer<QWidget> m_view;
    QPointer<QListWidget> m_tableView;
    // Compared with, never called: its events still come while the list is being destroyed.
    QPointer<QWidget> m_tableViewport;
    // The rows the table shows now; `items` may already be rebuilt.
    QList<SidebarItem> m_shownItems;
    std::unique_ptr<VolumeMonitor> m_volumeMonitor;
    MountedVolumeReader m_volumeReader;
    ReadInFlight m_tagRead;
    quint64 m_favoritesObserver = 0;
    std::unique_ptr<SerialQueue> m_recentQueue;
    std::function<void()> m_recentGate;
    // Updates queued and not yet handed back; only the newest one's result is shown.
    int m_recentPending = 0;
    quint64 m_recentIssued = 0;
    // Shown, not yet queued for storing: the visits of one delay, stored together.
    QList<RecentLocationChange> m_unstoredChanges;
    QTimer m_recentStoreTimer;
};
