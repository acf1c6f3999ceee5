#pragma once

#include "assistant/AIToolWindow.h"
#include "git/GitBranch.h"
#include "git/GitCommit.h"
#include "git/GitRepositoryStatus.h"
#include "platform/NotificationHub.h"
#include "sidebar/FavoritesMenuWindow.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QPoint>
#include <QSize>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>

class FavoritesStore;
class MainWindowFileCommands;
class MainWindowGitCommands;
class MainWindowNavigationCommands;
class MainWindowTabCommands;
class MainWindowSFTPCommands;
class MainWindowWorkflowCommands;
class SFTPDragSession;
class PaneContainerController;
class PaneTabBarController;
class PaneViewController;
class PaneTab;
struct TabDragData;
class PaneSplitView;
class PreviewPaneController;
class QAction;
class QMainWindow;
class QSplitter;
class QWidget;
class SidebarContainerController;
class StatusBarController;
class ToolbarController;

// One main window of the file manager: the sidebar area, the two pane containers with the
// divider between them, the preview pane and the status bar. It applies the layout settings,
// keeps one pane active and routes the panes' reports, and saves and restores the window's
// state. The window is built and shown by the constructor. GUI thread only.
class MainWindowController : public QObject, public FavoritesMenuWindow, public AIToolWindow
{
    Q_OBJECT
public:
    static constexpr QSize InitialSize{1200, 800};
    static constexpr QSize MinimumSize{800, 500};
    static constexpr int SidebarMinimumWidth = 150;
    static constexpr int SidebarMaximumWidth = 300;
    static constexpr int SidebarInitialWidth = 200;
    static constexpr int ContentMinimumWidth = 400;
    // Whether `window` is the window of a main window controller.
    static bool isMainWindow(const QWidget *window);
    // The active side's tab when it is a local file pane, else null.
    PaneViewController *activeLocalPane() const;

    // `dragSession` is shared with the other windows so that remote rows dragged out of one
    // window can be dropped in another; without one the window keeps its own.
    explicit MainWindowController(SFTPDragSession *dragSession = nullptr);
    ~MainWindowController() override;

    QMainWindow *window() const { return m_window.get(); }
    PaneContainerController *leftPaneController() const { return m_leftPaneController.get(); }
    PaneContainerController *rightPaneController() const { return m_rightPaneController.get(); }
    // Always one of the two once the window is built.
    PaneContainerController *activePaneController() const override { return m_activePaneController; }

    // The assistant's tools act on the active pane's folder.
    QObject *toolWindowObject() override { return this; }
    std::optional<QString> activeLocalFolder() const override;
    bool revealInActivePane(const QString &path) override;
    // Makes the assistant when it is not made yet and has this window's AI tab act on this
    // window's folder: when its AI tab shows and when the assistant window opens over it.
    void bindAssistantTools();
    // The right pane when the left one is active, otherwise the left one.
    PaneContainerController *otherPaneController() const;
    StatusBarController *statusBar() const;
    ToolbarController *toolbarController() const { return m_toolbarController.get(); }
    PreviewPaneController *previewPane() const;
    PaneSplitView *splitView() const;
    // The sidebar and the content beside it.
    QSplitter *mainSplitView() const;
    // The area the sidebar container fills; it takes the sidebar's widget into its layout.
    QWidget *sidebarArea() const;
    // The sidebar with its Files, Locations and AI tabs, in the sidebar area.
    SidebarContainerController *sidebarContainer() const override { return m_sidebarContainer.get(); }
    FavoritesStore &favoritesStore() const { return *m_favoritesStore; }
    MainWindowNavigationCommands &navigationCommands() const { return *m_navigationCommands; }
    MainWindowFileCommands &fileCommands() const { return *m_fileCommands; }
    MainWindowTabCommands &tabCommands() const { return *m_tabCommands; }
    MainWindowSFTPCommands &sftpCommands() const { return *m_sftpCommands; }
    MainWindowGitCommands &gitCommands() const { return *m_gitCommands; }
    MainWindowWorkflowCommands &workflowCommands() const { return *m_workflowCommands; }

    bool sidebarVisible() const override { return m_sidebarVisible; }
    bool statusBarVisible() const { return m_statusBarVisible; }
    bool toolbarVisible() const { return m_toolbarVisible; }
    bool previewPaneVisible() const { return m_previewPaneVisible; }
    // With it on, a navigation of the active pane moves the other pane along.
    bool syncBrowsingEnabled() const { return m_syncBrowsingEnabled; }
    void setSyncBrowsingEnabled(bool enabled) { m_syncBrowsingEnabled = enabled; }

    // Layout.
    void applyLayoutPreferences();
    void setSidebarVisible(bool visible) override;
    void setStatusBarVisible(bool visible);
    void setToolbarVisible(bool visible);
    void setPreviewPaneVisible(bool visible);
    // Shows or hides the second pane; hiding it hands the activity to the left pane first.
    void setDualPaneMode(bool dualPane);
    // Panes one above the other (true) or side by side (false).
    void setHorizontalPanes(bool horizontal);
    void updateLayoutVisibility();
    // Previews the active pane's single selected item, or nothing.
    void updatePreviewPane();

    // Active pane.
    void setActivePane(PaneContainerController *container);
    // The Tab key: the other pane becomes active and takes the keyboard focus. Does nothing
    // while the second pane is hidden.
    void switchPaneFocus();
    // Navigates the active pane when it shows a local folder.
    void navigateActivePane(const QUrl &folder);
    // Back and forward of the toolbar follow the active pane's history.
    void updateNavigationButtons();
    // "Documents — Velmora": the active pane's folder (a remote tab's title) and the program.
    QString windowTitleText() const;
    void updateWindowTitle();
    // The status bar's repository figures follow the active pane's folder: the provider runs on
    // a worker and only the newest run's answer reaches the bar.
    void updateGitStatusBar();
    // The same on the next turn of the event loop, once for any number of requests before it.
    void scheduleGitStatusUpdate();
    // The repository status of a folder (any thread); none outside a repository or when the
    // repository cannot be read. Defaults to the Git status manager's cached summary.
    using GitStatusProvider = std::function<std::optional<GitRepositoryStatus>(const QString &folderPath)>;
    GitStatusProvider gitStatusProvider;
    // The bar's menus of a folder's repository (any thread): its local branches, the current
    // one first and the rest in the user's order of names, and its 15 newest commits. Both are
    // read when their menu opens (`recentCommits` of a folder for the history), never with the
    // figures of every refresh: listing the branches starts git.
    struct GitMenus {
        QList<GitBranch> branches;
        QList<GitCommit> recentCommits;
    };
    using GitMenusProvider = std::function<GitMenus(const QString &folderPath)>;
    GitMenusProvider gitMenusProvider;
    // None outside a repository; throws what the read of the repository failed with.
    static std::optional<GitRepositoryStatus> repositoryStatus(const QString &folderPath);
    static GitMenus repositoryMenus(const QString &folderPath);
    // The newest commits; throws what the read failed with (a damaged object, say).
    static QList<GitCommit> recentCommits(const QString &folderPath);
    // The status bar's menus as last read for the active folder.
    const GitMenus &gitMenus() const { return m_gitMenus; }

    // FavoritesMenuWindow: the workspace is the window's panes, their local tabs and layout.
    QObject *windowObject() override { return this; }
    QWidget *dialogParent() const override;
    std::optional<WorkspaceState> captureWorkspaceState() const override;
    void applyWorkspaceState(const WorkspaceState &state) override;

    // Window state, shared by all main windows through the user defaults.
    void saveWindowState();
    void restoreWindowState();

    // Makes the window key and brings it to the front.
    void showWindow();

    // Commands the window answers, by action name ("newTab:", "goBack:"). Menu and toolbar items
    // without a target of their own reach the key window's controller through these; the item
    // is enabled exactly when some responder answers its action. `sender` is the item (may be
    // null when a command is run from code).
    using ActionHandler = std::function<void(QAction *sender)>;
    void setActionHandler(const QByteArray &action, ActionHandler handler);
    bool respondsToAction(const QByteArray &action) const;
    // "Merging …" while the shown repository is in the middle of a merge, rebase, cherry-pick or
    // revert (as the status bar last read it).
    std::optional<QString> gitOperationInProgressTitle() const;
    // Runs the action's handler; false when the window does not answer it.
    bool performAction(const QByteArray &action, QAction *sender = nullptr) override;

signals:
    // The window is about to close; the owner saves and forgets the controller.
    void windowWillClose(MainWindowController *controller);
    // Another main window should open on `folder`; the owner of the windows opens it.
    void openInNewWindowRequested(const QUrl &folder);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupObservers();
    // Registers the window's commands (see setActionHandler).
    void setupActions();
    void observeLayoutSetting(const QString &name, const QString &key, void (MainWindowController::*apply)(bool));
    void setupDualPaneLayout();
    // The side's tab strip requests, and its active pane through connectViewSignals.
    void connectSide(PaneContainerController *side);
    void connectViewSignals(PaneContainerController *side);
    void connectRemoteSelection(PaneContainerController *side, QObject *context);
    // The tab strips of both sides (the remote tabs' transfers live there).
    QList<PaneTabBarController *> paneTabBars() const;
    // The same, read when called, for callbacks that may outlive this window (then empty).
    std::function<QList<PaneTabBarController *>()> paneTabBarsLater();
    void setupSidebar(QWidget *area);
    bool isActiveSide(const PaneContainerController *side) const;
    PaneContainerController *sideHolding(const void *sender) const;
    void handlePaneClicked(const void *sender);
    // Runs the activation a click asked for, if it has not run yet.
    void applyPendingPaneClick();
    // The status bar, toolbar and preview describe the active side's active tab.
    void showActivePaneFigures();
    void handleAddToFavorites(const NotificationHub::Notification &notification);
    void handleSideNavigation(PaneContainerController *side, const QUrl &folder);
    bool isPaneTabKey(QObject *receiver, const QEvent *event) const;

    // Declared first: the browsers and panes that record drags in it go before it.
    std::unique_ptr<SFTPDragSession> m_ownDragSession;
    SFTPDragSession *m_dragSession = nullptr;
    std::unique_ptr<FavoritesStore> m_favoritesStore;
    std::unique_ptr<PaneContainerController> m_leftPaneController;
    std::unique_ptr<PaneContainerController> m_rightPaneController;
    std::unique_ptr<SidebarContainerController> m_sidebarContainer;
    PaneContainerController *m_activePaneController = nullptr;
    // The pane a click asked to make active, until that is done on a later turn.
    const void *m_pendingPaneClick = nullptr;
    QHash<QByteArray, ActionHandler> m_actionHandlers;
    std::unique_ptr<MainWindowNavigationCommands> m_navigationCommands;
    std::unique_ptr<MainWindowFileCommands> m_fileCommands;
    std::unique_ptr<MainWindowTabCommands> m_tabCommands;
    std::unique_ptr<MainWindowSFTPCommands> m_sftpCommands;
    std::unique_ptr<MainWindowGitCommands> m_gitCommands;
    std::unique_ptr<MainWindowWorkflowCommands> m_workflowCommands;
    std::unique_ptr<ToolbarController> m_toolbarController;
    quint64 m_gitStatusRun = 0;
    bool m_gitStatusUpdateQueued = false;
    // The user let running transfers go for this window's close.
    bool m_closeConfirmed = false;
    GitMenus m_gitMenus;
    bool m_syncBrowsingEnabled = false;
    bool m_sidebarVisible = true;
    bool m_statusBarVisible = true;
    bool m_toolbarVisible = true;
    bool m_previewPaneVisible = false;

    // The window owns every widget below.
    std::unique_ptr<QMainWindow> m_window;
    QPointer<QSplitter> m_mainSplitView;
    QPointer<QWidget> m_sidebarArea;
    QPointer<PaneSplitView> m_splitView;
    QPointer<StatusBarController> m_statusBar;
    QPointer<PreviewPaneController> m_previewPane;
    QPointer<QWidget> m_previewDivider;
    // Receivers of the connections to each side's active pane.
    QPointer<QObject> m_leftViewSignals;
    QPointer<QObject> m_rightViewSignals;
};
