#pragma once

#include "filesystem/FileFilter.h"
#include "filesystem/FileItem.h"
#include "filesystem/FileSystemError.h"
#include "filesystem/FilterSortManager.h"
#include "filesystem/FolderLister.h"
#include "filesystem/GroupBy.h"
#include "filesystem/NavigationManager.h"
#include "filesystem/SelectionManager.h"
#include "filesystem/SelectionStats.h"
#include "filesystem/SortDescriptor.h"
#include "filesystem/ViewMode.h"
#include "panes/DiffSourceType.h"
#include "panes/PaneCommandTable.h"
#include "filesystem/PaneListDiff.h"
#include "panes/PaneTabContent.h"
#include "platform/ActionResponder.h"

#include <QHash>
#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ClickableContainerView;
class ClickableTableView;
class FilterDialogController;
class FileOperationsManager;
class FileSystemModel;
class HoverPathControl;
class PaneFileCommands;
class PaneGitCommands;
class PaneGitSupport;
class PaneDragDrop;
class PaneItemModel;
class PaneSftpDropHandler;
class QPoint;
class QStackedWidget;
class QWidget;

// One local file pane: shows a folder in the list view (the icon and column views plug in
// beside it), keeps its history, selection, filters and sort order, watches the folder, searches
// below it and measures folders. Listing, filtering, sorting and searching run in the pane's
// FolderLister; only the newest request's result is shown, and the pane applies it to its
// models on the GUI thread. GUI thread only.
//
// Its views report input as signals, which the pane connects when it builds them; keys and
// menus reach the pane's commands by action name through one command table (the pane's own
// rows and those of its file commands).
//
// The file system model holds the folder shown last and its listing.
class PaneViewController : public QObject, public PaneTabContent, public ActionResponder
{
    Q_OBJECT
public:
    static inline const QString paneClickedNotification = QStringLiteral("PaneClicked");
    static inline const QString switchPaneFocusNotification = QStringLiteral("SwitchPaneFocus");
    static inline const QString addToFavoritesNotification = QStringLiteral("AddToFavorites");
    static inline const QString mixFoldersAndFilesChangedNotification = QStringLiteral("MixFoldersAndFilesChanged");
    static inline const QString branchSwitchedNotification = QStringLiteral("GitOperationsManager.branchSwitched");
    static inline const QString branchRenamedNotification = QStringLiteral("GitOperationsManager.branchRenamed");
    static inline const QString searchingMessage = QStringLiteral("Searching in subfolders...");

    // What a right click asks for: the item menu (with the item clicked) or the folder's menu.
    using ContextMenuHandler = std::function<void(const std::optional<FileItem> &item, const QPoint &globalPosition)>;
    using FileOpener = std::function<void(const QUrl &url)>;

    explicit PaneViewController(QObject *parent = nullptr);
    ~PaneViewController() override;

    // PaneTabContent
    QWidget *view() override;
    std::optional<TabConnectionStatus> connectionStatus() const override { return std::nullopt; }
    bool isViewLoaded() const { return !m_view.isNull(); }

    const std::optional<QUrl> &currentDirectory() const { return m_currentDirectory; }
    ViewMode viewMode() const { return m_viewMode; }
    const QList<FileItem> &displayedItems() const { return m_displayedItems; }
    // Listed items that the filters (hidden files among them) leave out; none while a search
    // result is shown.
    int hiddenByFilters() const;
    bool isSearchActive() const { return m_isSearchActive; }
    // A listing (or the check of a typed folder before it) was asked for and its result has not
    // been shown yet.
    bool isListing() const { return m_listingInFlight || m_folderCheckPending; }
    FolderLister &folderLister() { return m_lister; }
    // A search runs and its results have not been shown yet.
    bool isSearching() const { return m_searchInFlight; }
    const QSet<QUrl> &calculatingFolders() const { return m_calculatingFolders; }

    FileSystemModel &fileSystemModel() const { return *m_fileSystemModel; }
    NavigationManager &navigationManager() { return m_navigationManager; }
    // Changed by the pane only, so that work on other threads can tell whether it moved on.
    const SelectionManager &selectionManager() const { return m_selectionManager; }
    FilterSortManager &filterSortManager() { return m_filterSortManager; }
    FileOperationsManager &fileOperationsManager() const { return *m_fileOperationsManager; }
    // For work that may outlive the pane (a paste's copy on the thread pool).
    std::shared_ptr<FileOperationsManager> sharedFileOperationsManager() const { return m_fileOperationsManager; }
    // The file commands and context menus; they add their rows to the command table and are
    // installed as the context-menu handler.
    PaneFileCommands &fileCommands() const { return *m_fileCommands; }
    // The Git actions of the menus and the action bar.
    PaneGitCommands &gitCommands() const { return *m_gitCommands; }
    // The drag and drop rules the views ask.
    PaneDragDrop &dragDrop() const { return *m_dragDrop; }
    // Every command of the pane, by action name and key.
    PaneCommandTable &commands() { return m_commands; }
    const PaneCommandTable &commands() const { return m_commands; }

    // ActionResponder: the pane's commands, answered while they can run.
    bool respondsToAction(const QByteArray &action) const override;
    void performAction(const QByteArray &action, QAction *sender = nullptr) override;

    PaneItemModel *itemModel() const { return m_itemModel; }
    // Absent until the view is built.
    ClickableTableView *tableView() const;
    HoverPathControl *pathControl() const;
    QWidget *viewIndicatorBar() const { return m_viewIndicatorBar; }
    QWidget *actionToolbar() const { return m_actionToolbar; }

    // Views and settings.
    void setViewMode(ViewMode mode);
    // Adds the widget that shows `mode`; until a mode has one, the list view stands in for it.
    void registerView(ViewMode mode, QWidget *view);
    void setGroupBy(GroupBy groupBy);
    void setShowHiddenFiles(bool show);
    bool showsHiddenFiles() const;
    void sortBy(SortCriterion criterion);
    // A click on a column header, with the modifiers of that click (Alt sets the secondary key).
    void sortByColumnClick(int column, Qt::KeyboardModifiers modifiers);
    void updateSortIndicators();
    void updatePathControl();
    void updateGitToolbar();

    // Listing and navigation; each shows its result later, on the GUI thread.
    void refresh();
    void navigate(const QUrl &folder);
    // Navigates to the folder at `native` once it is known to be a folder, which is asked off the
    // GUI thread (the path may lie on a mount that no longer answers; the pane shows the busy
    // pointer meanwhile); calls `notAFolder` instead when it is none. A change of folder asked
    // for meanwhile drops the answer; one asked for before and still being listed is dropped.
    void navigateIfFolder(const QByteArray &native, std::function<void()> notAFolder);
    void performInitialNavigation();
    void goBack();
    void goForward();
    // The enclosing folder; nothing at the root.
    void goUp();
    // The folder that goUp opens; none at the root or without a folder.
    std::optional<QUrl> enclosingFolder() const;
    void showGoToFolderDialog();
    void openSelectedItems();
    void pathControlClicked(const QUrl &url);
    void handleLoadError(const FileSystemError &error);

    // Search below the current folder; an empty text ends the search.
    void performSearch(const QString &text);
    // Drops the running search's results; the shown items stay.
    void cancelSearch();

    // Selection.
    void notifySelectionChanged();
    void notifyDirectoryChanged();
    void moveSelection(int delta);
    // Selects the row alone (clamped to the shown items) and scrolls it into view.
    void moveSelectionTo(int row);
    // Shows `item` selected, opening its folder here first when another one is shown.
    void revealItem(const QUrl &item);
    void selectPendingReveal();
    // A page of the shown view further (1) or back (-1), from the current item.
    void moveSelectionByPage(int pages);
    void selectAll();
    void addCurrentDirectoryToFavorites();
    // Posts "PaneClicked"; for user input only.
    void notifyPaneClicked();

    // Input from the views.
    void rightMouseDown(int row, const QPoint &globalPosition);
    void handleTableViewDoubleClick(int row);
    // Rebuilds the selection manager from the table's selected rows.
    void syncSelectionFromTable();

    // The column view's selection: exactly `items`, which need not be shown in the list (the
    // table selects those it shows). Reports the change and shows the first item's path later.
    void selectBrowsedItems(const QList<FileItem> &items);
    // The path bar shows an item browsed in the column view; reported as browsePathChanged.
    void showBrowsePath(const QUrl &url);
    // Opens an item of the column view: a folder in the pane, anything else with its application.
    void handleBrowserDoubleClick(const FileItem &item);
    // Shows or hides the Quick Look window for the selection (Space).
    void toggleQuickLook();

    // The filter dialog on the pane's filters; applying or resetting it refilters the folder
    // (the selection stays by URL) and reports filtersChanged. Opening it again replaces it.
    void showFilterDialog();
    FilterDialogController *filterDialogController() const;
    void applyFilters(const QList<FileFilter> &filters);
    void resetFilters();

    // Folder sizes of the Size column.
    QString folderSizeText(const FileItem &item);
    void updateFolderSizeCell(const QUrl &folder);
    void resortForFolderSizes();

    // Seams for the parts that plug into the pane.
    void setSftpDropHandler(std::unique_ptr<PaneSftpDropHandler> handler);
    PaneSftpDropHandler *sftpDropHandler() const { return m_sftpDropHandler.get(); }
    void setGitSupport(std::unique_ptr<PaneGitSupport> support);
    // Someone asks the user about a folder staging met that holds a repository of its own.
    bool answersNestedRepositories() const
    {
        return isSignalConnected(QMetaMethod::fromSignal(&PaneViewController::gitNestedRepositoryMet));
    }
    PaneGitSupport *gitSupport() const { return m_gitSupport.get(); }
    void setContextMenuHandler(ContextMenuHandler handler) { m_contextMenuHandler = std::move(handler); }
    // Opens a file with its default application (xdg-open unless replaced).
    void setFileOpener(FileOpener opener) { m_fileOpener = std::move(opener); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // The displayed items changed (listing, refresh, search results).
    void displayedItemsChanged();

    // Reports to the window that shows the pane (connected while the pane is its side's
    // active tab) and to the pane's tab.
    void selectionChanged(const SelectionStats &stats);
    // The figures of the shown items (after every listing or search).
    void directoryChanged(int count, qint64 totalSize);
    // A navigation to a new folder took effect (not a step through the history).
    void navigationOccurred(const QUrl &folder);
    void statusMessageShown(const QString &message);
    void statusMessageHidden();
    // The single selected item, or none.
    void itemPathShown(const QUrl &item);
    void itemPathHidden();
    void filtersChanged(bool active);
    // The path bar shows an item browsed in the column view.
    void browsePathChanged(const QUrl &url);
    // Requests of the pane's Git parts to the window.
    void gitViewDiffRequested(const FileItem &item);
    void gitViewHistoryRequested(const FileItem &item);
    void gitCommitRequested();
    void gitViewRepoHistoryRequested();
    void gitViewDiffForStagingRequested(const FileItem &item, DiffSourceType source);
    // The clone sheet, with `folder` as the preset destination; the pane refreshes when it
    // reports a clone.
    void gitCloneRequested(const QUrl &folder);
    // Staging met `relativePath` (the file system's bytes), a folder that holds a repository of
    // its own, and put the index back as it was: the window asks whether to add it as a
    // submodule and runs `added` once it is one. With no one connected the failure is shown.
    void gitNestedRepositoryMet(const GitRepositoryPtr &repository, const QByteArray &relativePath,
                                const std::function<void()> &added);
    // A button of the Git action bar: the main window's command `action` ("showGitStatus:",
    // "gitPush:", ...) for this pane, sent after the pane posted "PaneClicked".
    void gitWindowCommandRequested(const QByteArray &action);
    // `setViewMode` switched the shown view (keys, menus, the toolbar).
    void viewModeChanged(ViewMode mode);

private:
    using ListingKind = FolderLister::Kind;
    using CarriedSelection = FolderLister::CarriedSelection;
    // What the pane asked the lister for last, kept for when the result arrives.
    struct PendingListing {
        quint64 tag = 0;
        ListingKind kind = ListingKind::refresh;
        QUrl folder;
        NavigationManager history;
        FilterSortManager settings{SortDescriptor{}, false};
        quint64 displayGeneration = 0;
        // A refilter or refresh of the model's items: the change of them it started from.
        std::optional<quint64> modelItemsVersion;
    };

    void buildView();
    template <typename View> void connectItemView(View *view);
    QList<PaneCommand> ownCommands();
    // How many items the shown view shows at once (at least one).
    int itemsPerPage() const;
    QList<QUrl> quickLookItems() const;
    void observeNotifications();
    void startListing(ListingKind kind, const QUrl &folder, const NavigationManager &history,
                      const FilterSortManager &settings);
    void finishListing(FolderLister::Outcome outcome);
    // The busy pointer over the pane once a listing or folder check has run a moment, and its
    // end when neither runs any more.
    void startWaitingPointer();
    void endWaitingPointerIfIdle();
    void refilter();
    void stepHistory(bool back);
    void goToFolderPath(const QString &text);
    NavigationManager effectiveHistory() const;
    FilterSortManager settingsForFolder(const QUrl &folder, bool withSortAndGrouping) const;
    void showListing(const QList<FileItem> &displayed, const PaneListDiff &diff,
                     std::optional<CarriedSelection> carried);
    void showSearchResults(FolderLister::SearchOutcome outcome);
    void setSelection(const QList<FileItem> &items, std::optional<int> lastSelectedIndex);
    static void releaseInBackground(SelectionManager selection);
    void selectTableRows(const QList<int> &rows, bool scrollToFirst);
    QList<int> selectedTableRows() const;
    void startWatching(const QUrl &folder);
    void invalidateFolderSizes(const QList<QUrl> &folders);
    void folderSizeArrived(const QUrl &folder);
    QWidget *window() const;
    void openFile(const QUrl &url);
    void reportNoApplication(const QUrl &url);

    // Models first: the queues below are torn down (waiting for running work) before them.
    std::unique_ptr<FileSystemModel> m_fileSystemModel;
    NavigationManager m_navigationManager;
    SelectionManager m_selectionManager;
    FilterSortManager m_filterSortManager;
    std::shared_ptr<FileOperationsManager> m_fileOperationsManager;
    std::unique_ptr<PaneDragDrop> m_dragDrop;
    PaneCommandTable m_commands;
    PaneItemModel *m_itemModel;

    std::optional<QUrl> m_currentDirectory;
    ViewMode m_viewMode = ViewMode::list;
    QList<FileItem> m_displayedItems;
    std::optional<QUrl> m_pendingReveal; // shown selected once its folder is listed
    // The folder's listing: the items its filters let through (shown, and sharing their list,
    // unless a search result is shown) and those they leave out.
    QList<FileItem> m_listedItems;
    QList<FileItem> m_leftOutItems;
    bool m_isSearchActive = false;
    QSet<QUrl> m_calculatingFolders;
    QSet<QUrl> m_staleSizeJobs;

    // Listing requests: only the newest one's result is shown.
    PendingListing m_pendingListing;
    bool m_listingInFlight = false;
    // A listing still running after a moment (a slow or hung mount) shows the busy pointer over
    // the pane until it ends, the folder before staying on screen meanwhile.
    QTimer m_listingBusyTimer;
    // A typed folder being checked off the GUI thread, and the count of checks and changes of
    // folder asked for, by which a check's late answer is known to be passed over.
    bool m_folderCheckPending = false;
    quint64 m_folderChecks = 0;
    bool m_refreshAfterListing = false;
    bool m_resortAfterListing = false;
    // The history a pending navigation or history step leads to.
    std::optional<NavigationManager> m_pendingHistory;
    // Counts the changes of the shown items; a result worked out against older items is reset in.
    quint64 m_displayGeneration = 0;

    // Searches: only the newest one's results are shown.
    bool m_searchInFlight = false;

    std::unique_ptr<PaneSftpDropHandler> m_sftpDropHandler;
    std::unique_ptr<PaneGitSupport> m_gitSupport;
    PaneFileCommands *m_fileCommands = nullptr;
    PaneGitCommands *m_gitCommands = nullptr;
    ContextMenuHandler m_contextMenuHandler;
    FileOpener m_fileOpener;

    // The pane's own changes of the table selection are not user input.
    int m_programmaticSelection = 0;
    // Counts the changes of the selection manager.
    quint64 m_selectionGeneration = 0;

    QPointer<FilterDialogController> m_filterDialogController;
    QPointer<ClickableContainerView> m_view;
    QPointer<HoverPathControl> m_pathControl;
    QPointer<QWidget> m_viewIndicatorBar;
    QPointer<QWidget> m_actionToolbar;
    QPointer<QStackedWidget> m_viewStack;
    QPointer<ClickableTableView> m_tableView;
    QHash<ViewMode, QPointer<QWidget>> m_views;

    // Last: torn down (waiting for running work) first.
    FolderLister m_lister;
};
