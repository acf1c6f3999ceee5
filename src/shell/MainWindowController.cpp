#include "shell/MainWindowController.h"
#include "gitviews/OperationInProgress.h"

#include "assistant/AIAssistantManager.h"
#include "assistant/AIToolProvider.h"
#include "assistant/ui/ModelSettingsDialog.h"
#include "workflows/WorkflowToolService.h"

#include "panes/ClickableTableView.h"
#include "panes/PaneContainerController.h"
#include "panes/PaneTab.h"
#include "panes/PaneTabBarController.h"
#include "panes/PaneViewController.h"
#include "panes/SFTPTabContent.h"
#include "platform/StandardOutput.h"
#include "preview/ui/PreviewPaneController.h"
#include "settings/FavoritesStore.h"
#include "settings/PreferencesManager.h"
#include "sftp/ui/SFTPDragSession.h"
#include "sftp/ui/SFTPTabHost.h"
#include "shell/DividerLayout.h"
#include "shell/MainWindowFileCommands.h"
#include "shell/GitRepositoryQueue.h"
#include "shell/GitWindowOpener.h"
#include "shell/MainWindowGitCommands.h"
#include "shell/MainWindowNavigationCommands.h"
#include "shell/MainWindowSFTPCommands.h"
#include "shell/MainWindowTabCommands.h"
#include "shell/MainWindowWorkflowCommands.h"
#include "shell/PaneSplitView.h"
#include "filesystem/FileSystemModel.h"
#include "git/DescribedError.h"
#include "git/GitBranchList.h"
#include "git/GitError.h"
#include "git/GitHistoryManager.h"
#include "git/GitOperationsManager.h"
#include "git/GitRepository.h"
#include "git/GitRepositoryManager.h"
#include "git/GitStatusManager.h"
#include "platform/HandBack.h"
#include "shell/StatusBarController.h"
#include "shell/ToolbarController.h"
#include "shell/WindowStateStore.h"
#include "sidebar/FavoritesSidebarController.h"
#include "sidebar/SidebarContainerController.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <array>
#include <cstdio>
#include <utility>

namespace {

using StandardOutput::printLine;

// Width of the preview column when the stored one is unusable.
constexpr int DefaultPreviewWidth = 300;
constexpr int MinimumPreviewWidth = 150;

// The folders of a side's local tabs, in tab order.
QList<QUrl> localTabFolders(PaneContainerController *side)
{
    QList<QUrl> folders;
    const PaneTabBarController *tabBar = side ? side->tabBarController() : nullptr;
    if (!tabBar)
        return folders;
    for (const PaneTabBarController::TabRef &tab : tabBar->tabs()) {
        if (!tab || tab->isRemote())
            continue;
        const PaneViewController *pane = tab->paneViewController();
        const QUrl folder = pane && pane->currentDirectory() ? *pane->currentDirectory() : tab->contentType().url();
        if (folder.isValid())
            folders.append(folder);
    }
    return folders;
}

// Opens a tab for each folder and closes the side's earlier local tabs (pinned ones stay);
// the tab on `activeFolder` is shown. Closed tabs can be reopened. True when a tab on
// `activeFolder` is in front.
bool restoreLocalTabs(PaneContainerController *side, const QList<QUrl> &folders, const QUrl &activeFolder)
{
    PaneTabBarController *tabBar = side ? side->tabBarController() : nullptr;
    if (!tabBar || folders.isEmpty())
        return false;
    const QList<PaneTabBarController::TabRef> earlier = tabBar->tabs();
    PaneTabBarController::TabRef shown;
    for (const QUrl &folder : folders) {
        if (!folder.isLocalFile())
            continue;
        const PaneTabBarController::TabRef tab = tabBar->addNewTab(folder);
        if (!tab)
            continue;
        if (!shown || folder == activeFolder)
            shown = tab;
    }
    if (!shown)
        return false;
    for (const PaneTabBarController::TabRef &tab : earlier) {
        if (tab && !tab->isRemote() && !tab->isPinned())
            tabBar->closeTab(tab);
    }
    tabBar->selectTab(shown);
    side->activeTabChanged();
    return shown->contentType().url() == activeFolder;
}

} // namespace

bool MainWindowController::isMainWindow(const QWidget *window)
{
    return window && window->isWindow() && window->objectName() == QLatin1String("mainWindow");
}

MainWindowController::MainWindowController(SFTPDragSession *dragSession)
    : gitStatusProvider(&MainWindowController::repositoryStatus),
      gitMenusProvider(&MainWindowController::repositoryMenus),
      m_ownDragSession(dragSession ? nullptr : std::make_unique<SFTPDragSession>()),
      m_dragSession(dragSession ? dragSession : m_ownDragSession.get()),
      m_favoritesStore(std::make_unique<FavoritesStore>())
{
    m_window = std::make_unique<QMainWindow>();
    m_window->setObjectName(QStringLiteral("mainWindow"));
    m_window->setWindowTitle(QStringLiteral("Velmora"));
    m_window->resize(InitialSize);
    const QList<QRect> screens = WindowStateStore::availableScreenAreas();
    if (!screens.isEmpty()) {
        QRect frame(QPoint(0, 0), InitialSize);
        frame.moveCenter(screens.first().center());
        m_window->setGeometry(WindowStateStore::fitToScreens(frame, screens));
    }
    m_window->installEventFilter(this);
    qApp->installEventFilter(this);

    setupObservers();
    setupActions();
    setupDualPaneLayout();
    m_toolbarController = std::make_unique<ToolbarController>(m_window.get(), m_mainSplitView, this);
    connect(m_toolbarController.get(), &ToolbarController::searchChanged, this, [this](const QString &text) {
        if (PaneViewController *pane = m_activePaneController ? m_activePaneController->paneViewController() : nullptr)
            pane->performSearch(text);
    });
    updateNavigationButtons();
    applyLayoutPreferences();
    restoreWindowState();
    // The keyboard starts in the active pane.
    PaneTabBarController::focusContent(m_activePaneController ? m_activePaneController->activeContent() : nullptr);
    showWindow();
}

MainWindowController::~MainWindowController()
{
    qApp->removeEventFilter(this);
    if (m_window)
        m_window->removeEventFilter(this);
    // The panes go first and take their views with them; nothing reports into a half-gone window.
    m_activePaneController = nullptr;
    m_sidebarContainer.reset();
    m_leftPaneController.reset();
    m_rightPaneController.reset();
    // Waits for a running Git step; its answer is dropped with the window.
    m_gitCommands.reset();
    m_toolbarController.reset();
    m_window.reset();
}

StatusBarController *MainWindowController::statusBar() const { return m_statusBar; }
PreviewPaneController *MainWindowController::previewPane() const { return m_previewPane; }
PaneSplitView *MainWindowController::splitView() const { return m_splitView; }
QSplitter *MainWindowController::mainSplitView() const { return m_mainSplitView; }
QWidget *MainWindowController::sidebarArea() const { return m_sidebarArea; }

// Layout

std::optional<QString> MainWindowController::activeLocalFolder() const
{
    const PaneViewController *pane = m_activePaneController ? m_activePaneController->paneViewController() : nullptr;
    if (!pane || !pane->currentDirectory() || !pane->currentDirectory()->isLocalFile())
        return std::nullopt;
    return pane->currentDirectory()->toLocalFile();
}

bool MainWindowController::revealInActivePane(const QString &path)
{
    PaneViewController *pane = m_activePaneController ? m_activePaneController->paneViewController() : nullptr;
    if (!pane)
        return false;
    pane->revealItem(QUrl::fromLocalFile(path));
    return true;
}

void MainWindowController::setupDualPaneLayout()
{
    printLine("Velmora: Setting up dual pane layout...");
    auto *splitView = new PaneSplitView;
    m_splitView = splitView;

    printLine("Velmora: Creating pane controllers...");
    m_leftPaneController = std::make_unique<PaneContainerController>();
    m_rightPaneController = std::make_unique<PaneContainerController>();
    printLine("Velmora: Pane controllers created");
    connectSide(m_leftPaneController.get());
    connectSide(m_rightPaneController.get());

    printLine("Velmora: Adding pane views to file split view...");
    splitView->addPane(m_leftPaneController->view());
    printLine("Velmora: Left pane added");
    splitView->addPane(m_rightPaneController->view());
    printLine("Velmora: Right pane added");
    for (PaneTabBarController *tabBar : paneTabBars())
        SFTPTabHost::install(*tabBar, *m_dragSession);

    auto *sidebar = new QWidget;
    sidebar->setObjectName(QStringLiteral("sidebarArea"));
    sidebar->setBackgroundRole(QPalette::Window);
    sidebar->setAutoFillBackground(true);
    sidebar->setMinimumWidth(SidebarMinimumWidth);
    sidebar->setMaximumWidth(SidebarMaximumWidth);
    auto *sidebarLayout = new QVBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);
    m_sidebarArea = sidebar;
    setupSidebar(sidebar);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("contentView"));
    content->setMinimumWidth(ContentMinimumWidth);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);

    auto *statusBar = new StatusBarController;
    m_statusBar = statusBar;
    QPointer<MainWindowController> self(this);
    connect(statusBar, &StatusBarController::pathClicked, this, &MainWindowController::navigateActivePane);
    const auto sendAction = [this](const char *action) {
        return [this, action] { performAction(action, nullptr); };
    };
    connect(statusBar, &StatusBarController::branchClicked, this, sendAction("showGitBranches:"));
    connect(statusBar, &StatusBarController::changesClicked, this, sendAction("showGitStatus:"));
    connect(statusBar, &StatusBarController::syncClicked, this, sendAction("gitSync:"));
    connect(statusBar, &StatusBarController::historyClicked, this, sendAction("showGitHistory:"));
    statusBar->getBranchesForQuickSwitch = [self] {
        return self ? self->m_gitCommands->branchesForQuickSwitch() : QList<GitBranch>();
    };
    statusBar->getRecentCommits = [self] {
        return self ? self->m_gitCommands->recentCommitsForStatusBar() : QList<GitCommit>();
    };
    statusBar->loadBranchesForQuickSwitch = [self](StatusBarController::BranchesLoaded done) {
        const PaneViewController *pane = self && self->m_activePaneController
            ? self->m_activePaneController->paneViewController()
            : nullptr;
        if (!pane || !pane->currentDirectory() || !self->gitMenusProvider) {
            done();
            return;
        }
        HandBack::run<QList<GitBranch>>(
            self,
            [folder = pane->currentDirectory()->toLocalFile(), provider = self->gitMenusProvider] {
                return provider(folder).branches;
            },
            [self, done = std::move(done)](QFuture<QList<GitBranch>> finished) {
                self->m_gitMenus.branches = finished.isValid() && finished.resultCount() ? finished.result()
                                                                                         : QList<GitBranch>();
                done();
            });
    };
    statusBar->loadRecentCommits = [self](StatusBarController::RecentCommitsLoaded done) {
        const PaneViewController *pane = self && self->m_activePaneController
            ? self->m_activePaneController->paneViewController()
            : nullptr;
        if (!pane || !pane->currentDirectory()) {
            done({}, std::nullopt);
            return;
        }
        const QString folder = pane->currentDirectory()->toLocalFile();
        struct Read {
            QList<GitCommit> commits;
            std::optional<QString> failure;
        };
        HandBack::run<Read>(
            self,
            [folder] {
                Read read;
                try {
                    read.commits = recentCommits(folder);
                } catch (const std::exception &error) {
                    read.failure = describeError(error);
                }
                return read;
            },
            [self, done = std::move(done)](QFuture<Read> finished) {
                const Read read = finished.isValid() && finished.resultCount() ? finished.result() : Read{};
                self->m_gitMenus.recentCommits = read.commits;
                done(read.commits, read.failure);
            });
    };
    connect(statusBar, &StatusBarController::commitSelected, this,
            [this](const GitCommit &commit) { m_gitCommands->windows().showCommitDiffWindow(commit); });
    connect(statusBar, &StatusBarController::branchSwitchRequested, this,
            [this](const QString &branch) { m_gitCommands->queue().quickSwitchBranch(branch); });

    auto *panesRow = new QWidget;
    auto *panesRowLayout = new QHBoxLayout(panesRow);
    panesRowLayout->setContentsMargins(0, 0, 0, 0);
    panesRowLayout->setSpacing(0);
    panesRowLayout->addWidget(splitView, 1);

    // Beside the panes rather than over them, so that no pane column hides under it.
    auto *preview = new PreviewPaneController;
    preview->setObjectName(QStringLiteral("previewPane"));
    const double storedWidth = PreferencesManager::shared().previewPaneWidth();
    const int previewWidth = storedWidth >= MinimumPreviewWidth && storedWidth <= 2000 ? int(storedWidth)
                                                                                      : DefaultPreviewWidth;
    preview->setFixedWidth(previewWidth);
    auto *previewDivider = new QWidget;
    previewDivider->setFixedWidth(1);
    QPalette dividerPalette = previewDivider->palette();
    dividerPalette.setColor(QPalette::Window, dividerPalette.color(QPalette::Mid));
    previewDivider->setPalette(dividerPalette);
    previewDivider->setAutoFillBackground(true);
    panesRowLayout->addWidget(previewDivider);
    panesRowLayout->addWidget(preview);
    m_previewPane = preview;
    m_previewDivider = previewDivider;

    contentLayout->addWidget(panesRow, 1);
    contentLayout->addWidget(statusBar);
    printLine("Velmora: Status bar added");
    printLine("Velmora: Preview pane added");

    auto *mainSplit = new QSplitter(Qt::Horizontal);
    mainSplit->setObjectName(QStringLiteral("mainSplitView"));
    mainSplit->setChildrenCollapsible(false);
    mainSplit->setHandleWidth(1);
    mainSplit->addWidget(sidebar);
    mainSplit->addWidget(content);
    mainSplit->setStretchFactor(0, 0);
    mainSplit->setStretchFactor(1, 1);
    PaneSplitView::drawDividersAsLines(mainSplit);
    m_mainSplitView = mainSplit;
    m_window->setCentralWidget(mainSplit);
    m_window->setMinimumSize(MinimumSize);
    if (m_window->height() < MinimumSize.height())
        m_window->resize(InitialSize);

    QTimer::singleShot(0, this, [this] {
        const int total = m_mainSplitView->width() - m_mainSplitView->handleWidth();
        m_mainSplitView->setSizes({SidebarInitialWidth, std::max(total - SidebarInitialWidth, 0)});
    });

    m_activePaneController = m_leftPaneController.get();
    setActivePane(m_leftPaneController.get());
    // The assistant (its chats and the stored workflows read from disk) is made when first used:
    // its tools are bound to a window as its AI tab shows or the assistant window opens.
    printLine("Velmora: Dual pane layout complete");
}

void MainWindowController::bindAssistantTools()
{
    // This window's AI tab acts on this window's active folder, whichever window was used last.
    if (AISidebarView *ai = m_sidebarContainer ? m_sidebarContainer->aiSidebarController() : nullptr)
        ai->setToolWindow(this);
    if (AIToolProvider *tools = AIAssistantManager::shared().toolProvider())
        tools->setWorkflowService(&WorkflowToolService::shared());
}

void MainWindowController::applyLayoutPreferences()
{
    const PreferencesManager &preferences = PreferencesManager::shared();
    setToolbarVisible(preferences.showToolbar());
    setStatusBarVisible(preferences.showStatusBar());
    setSidebarVisible(preferences.showSidebar());
    setPreviewPaneVisible(preferences.showPreviewPane());
    setDualPaneMode(preferences.showDualPane());
    if (m_splitView)
        m_splitView->setPanesStacked(preferences.horizontalPanes());
    // Again, so that the divider is placed for the orientation.
    setDualPaneMode(preferences.showDualPane());
}

void MainWindowController::setToolbarVisible(bool visible)
{
    m_toolbarVisible = visible;
    for (QToolBar *toolbar : m_window->findChildren<QToolBar *>(Qt::FindDirectChildrenOnly))
        toolbar->setVisible(visible);
}

void MainWindowController::setStatusBarVisible(bool visible)
{
    m_statusBarVisible = visible;
    updateLayoutVisibility();
}

void MainWindowController::setSidebarVisible(bool visible)
{
    m_sidebarVisible = visible;
    updateLayoutVisibility();
}

void MainWindowController::setPreviewPaneVisible(bool visible)
{
    m_previewPaneVisible = visible;
    updateLayoutVisibility();
    if (visible)
        updatePreviewPane();
}

void MainWindowController::updateLayoutVisibility()
{
    if (m_sidebarArea)
        m_sidebarArea->setVisible(m_sidebarVisible);
    if (m_statusBar)
        m_statusBar->setVisible(m_statusBarVisible);
    if (m_previewPane)
        m_previewPane->setVisible(m_previewPaneVisible);
    if (m_previewDivider)
        m_previewDivider->setVisible(m_previewPaneVisible);
}

void MainWindowController::setDualPaneMode(bool dualPane)
{
    if (!m_splitView || m_splitView->count() < 2)
        return;
    QWidget *second = m_splitView->widget(1);
    if (dualPane) {
        second->show();
        QTimer::singleShot(0, this, [this] {
            if (m_splitView->showsSecondPane())
                m_splitView->placeDivider(DividerLayout::centredPosition(m_splitView->extent(), m_splitView->handleWidth()));
        });
        if (!m_activePaneController)
            setActivePane(m_leftPaneController.get());
    } else {
        // A hidden pane never stays the one that commands act on.
        if (m_activePaneController != m_leftPaneController.get())
            setActivePane(m_leftPaneController.get());
        second->hide();
    }
}

void MainWindowController::setHorizontalPanes(bool horizontal)
{
    if (!m_splitView)
        return;
    m_splitView->setPanesStacked(horizontal);
    setDualPaneMode(PreferencesManager::shared().showDualPane());
}

void MainWindowController::updatePreviewPane()
{
    if (!m_previewPaneVisible || !m_previewPane)
        return;
    const PaneViewController *pane = m_activePaneController ? m_activePaneController->paneViewController() : nullptr;
    if (pane && pane->selectionManager().selectedCount() == 1)
        m_previewPane->showPreview(std::optional<FileItem>(pane->selectionManager().selectedItems().first()));
    else
        m_previewPane->showPreview(std::optional<FileItem>());
}

// Active pane and routing

PaneContainerController *MainWindowController::otherPaneController() const
{
    if (m_activePaneController == m_leftPaneController.get())
        return m_rightPaneController.get();
    return m_leftPaneController.get();
}

bool MainWindowController::isActiveSide(const PaneContainerController *side) const
{
    return side && side == m_activePaneController;
}

PaneContainerController *MainWindowController::sideHolding(const void *sender) const
{
    for (PaneContainerController *side : {m_leftPaneController.get(), m_rightPaneController.get()}) {
        if (side && side->holdsContent(sender))
            return side;
    }
    return nullptr;
}

void MainWindowController::setActivePane(PaneContainerController *container)
{
    m_activePaneController = container;
    // Keys typed into the pane left behind would act on a pane that the commands and the status
    // bar no longer describe: the keyboard follows the activity.
    const QWidget *focused = m_window ? m_window->focusWidget() : nullptr;
    bool focusLeftBehind = false;
    for (PaneContainerController *side : {m_leftPaneController.get(), m_rightPaneController.get()}) {
        if (!side)
            continue;
        side->setActiveAppearance(side == container);
        if (side != container && focused && side->view()->isAncestorOf(focused))
            focusLeftBehind = true;
    }
    if (container && focusLeftBehind)
        PaneTabBarController::focusContent(container->activeContent());
    showActivePaneFigures();
}

void MainWindowController::showActivePaneFigures()
{
    PaneContainerController *container = m_activePaneController;
    if (!container) {
        updateNavigationButtons();
        updateGitStatusBar();
        return;
    }
    if (PaneViewController *pane = container->paneViewController()) {
        if (m_statusBar) {
            m_statusBar->updateSelectionInfo(pane->selectionManager().selectionStats());
            if (pane->currentDirectory()) {
                qint64 totalSize = 0;
                for (const FileItem &item : pane->displayedItems())
                    totalSize += item.size;
                m_statusBar->updateDirectoryInfo(int(pane->displayedItems().size()), totalSize, pane->hiddenByFilters());
            } else {
                m_statusBar->clearDirectoryInfo();
            }
            // The item path is the shown pane's too, or it would lead into the other pane's folder.
            const QList<FileItem> selected = pane->selectionManager().selectedItems();
            if (selected.size() == 1)
                m_statusBar->showItemPath(selected.first().url());
            else
                m_statusBar->hideItemPath();
        }
        updateNavigationButtons();
        updateGitStatusBar();
        if (m_toolbarController)
            m_toolbarController->showViewMode(pane->viewMode());
    } else if (container->activeContent()) {
        // A remote tab: no figures, no history, no repository (a late answer for the local
        // tab shown before is dropped).
        if (m_statusBar) {
            m_statusBar->showRemoteFolderInfo();
            m_statusBar->hideItemPath();
        }
        updateNavigationButtons();
        updateGitStatusBar();
    }
    updatePreviewPane();
    updateWindowTitle();
}

QString MainWindowController::windowTitleText() const
{
    QString name;
    if (PaneContainerController *side = m_activePaneController) {
        if (PaneViewController *pane = side->paneViewController()) {
            if (pane->currentDirectory())
                name = PaneTab::lastPathComponent(*pane->currentDirectory());
        } else if (PaneTabBarController *tabBar = side->tabBarController(); tabBar && tabBar->activeTab()) {
            name = tabBar->activeTab()->title();
        }
    }
    return name.isEmpty() ? QStringLiteral("Velmora") : name + QStringLiteral(" \u2014 Velmora");
}

void MainWindowController::updateWindowTitle()
{
    // Never empty: the window list, the Window menu and the task bar tell windows apart by it.
    if (m_window)
        m_window->setWindowTitle(windowTitleText());
}

void MainWindowController::switchPaneFocus()
{
    if (!m_splitView || !m_splitView->showsSecondPane())
        return;
    PaneContainerController *other = otherPaneController();
    setActivePane(other);
    if (other)
        PaneTabBarController::focusContent(other->activeContent());
}

void MainWindowController::navigateActivePane(const QUrl &folder)
{
    if (PaneViewController *pane = m_activePaneController ? m_activePaneController->paneViewController() : nullptr)
        pane->navigate(folder);
}

// The activation waits for a later turn, but input the window system delivered together with
// the click (a Ctrl+V typed right after it while the window was busy) is handled before any
// later turn: a command applies the click first, so that it acts on the pane clicked.
void MainWindowController::applyPendingPaneClick()
{
    if (const void *sender = std::exchange(m_pendingPaneClick, nullptr))
        handlePaneClicked(sender);
}

void MainWindowController::handlePaneClicked(const void *sender)
{
    if (!sender)
        return;
    const std::array<PaneContainerController *, 2> sides{m_leftPaneController.get(), m_rightPaneController.get()};
    PaneContainerController *found = nullptr;
    for (PaneContainerController *side : sides) {
        if (side && side->activeContent() && side->activeContent()->notificationSender() == sender) {
            found = side;
            break;
        }
    }
    // A background tab's content: that tab comes to the front first.
    for (PaneContainerController *side : sides) {
        if (found || !side)
            continue;
        if (const std::shared_ptr<PaneTab> tab = side->tabHolding(sender)) {
            side->tabBarController()->selectTab(tab);
            found = side;
        }
    }
    if (found && found != m_activePaneController)
        setActivePane(found);
}

void MainWindowController::connectSide(PaneContainerController *side)
{
    // The side's own requests, from its tab strip.
    connect(side, &PaneContainerController::tabReceivedFromOtherPane, this, [this, side](const TabDragData &data, int index) {
        m_tabCommands->receiveTabFromOtherPane(data, index, side);
    });
    connect(side, &PaneContainerController::tabTornOff, this,
            [this](const std::shared_ptr<PaneTab> &tab, const QPoint &screenPoint) {
                m_tabCommands->handleTabTearOff(tab, screenPoint);
            });
    connect(side, &PaneContainerController::addToFavoritesRequested, this, [this](const QUrl &folder) {
        m_favoritesStore->addFavorite(folder, PaneTab::lastPathComponent(folder));
    });
    connect(side, &PaneContainerController::activeContentChanged, this, [this, side] {
        connectViewSignals(side);
        if (isActiveSide(side))
            showActivePaneFigures();
    });
}

// The one place the window listens to a pane: the active pane of each side, reconnected
// whenever the side shows another tab. Figures count only from the active side; navigations
// of either side enter the recent folders.
// A remote tab's selection reaches the window until `context` ends or another side takes the tab.
void MainWindowController::connectRemoteSelection(PaneContainerController *side, QObject *context)
{
    PaneTabBarController *tabBar = side->tabBarController();
    const std::shared_ptr<PaneTab> tab = tabBar ? tabBar->activeTab() : nullptr;
    SFTPTabContent *browser = tab ? tab->sftpBrowser() : nullptr;
    if (!browser)
        return;
    disconnect(browser, &SFTPTabContent::selectionChanged, nullptr, nullptr);
    connect(browser, &SFTPTabContent::selectionChanged, context, [this, side](const SelectionStats &stats) {
        if (!isActiveSide(side))
            return;
        if (m_statusBar)
            m_statusBar->updateSelectionInfo(stats);
        if (m_toolbarController)
            m_toolbarController->scheduleValidation();
    });
}

void MainWindowController::connectViewSignals(PaneContainerController *side)
{
    // Dropping a side's context drops its connections to the pane it showed before.
    QPointer<QObject> &context = side == m_leftPaneController.get() ? m_leftViewSignals : m_rightViewSignals;
    delete context.data();
    context = new QObject(this);
    PaneViewController *pane = side->paneViewController();
    if (!pane) {
        connectRemoteSelection(side, context);
        return;
    }
    connect(pane, &PaneViewController::selectionChanged, context, [this, side](const SelectionStats &stats) {
        if (!isActiveSide(side))
            return;
        if (m_statusBar)
            m_statusBar->updateSelectionInfo(stats);
        // Delete and the other commands on the selection turn on and off with it.
        if (m_toolbarController)
            m_toolbarController->scheduleValidation();
        updatePreviewPane();
    });
    connect(pane, &PaneViewController::directoryChanged, context, [this, side](int count, qint64 totalSize) {
        if (!isActiveSide(side))
            return;
        if (m_statusBar) {
            const PaneViewController *shown = side->paneViewController();
            m_statusBar->updateDirectoryInfo(count, totalSize, shown ? shown->hiddenByFilters() : 0);
        }
        // A step through the history takes effect only with its listing, later than the Back
        // or Forward command that asked for it.
        updateNavigationButtons();
        updateWindowTitle();
        // A file changed on disk changes the repository's figures too.
        scheduleGitStatusUpdate();
    });
    connect(pane, &PaneViewController::navigationOccurred, context, [this, side](const QUrl &folder) {
        if (FavoritesSidebarController *files = m_sidebarContainer ? m_sidebarContainer->filesSidebarController() : nullptr)
            files->addRecentLocation(folder);
        handleSideNavigation(side, folder);
    });
    // Status messages show whichever side sends them. The status bar is made after the sides.
    connect(pane, &PaneViewController::statusMessageShown, context, [this](const QString &message) {
        if (m_statusBar)
            m_statusBar->showStatusMessage(message);
    });
    connect(pane, &PaneViewController::statusMessageHidden, context, [this] {
        if (m_statusBar)
            m_statusBar->hideStatusMessage();
    });
    connect(pane, &PaneViewController::itemPathShown, context, [this](const QUrl &item) {
        if (m_statusBar)
            m_statusBar->showItemPath(item);
    });
    connect(pane, &PaneViewController::itemPathHidden, context, [this] {
        if (m_statusBar)
            m_statusBar->hideItemPath();
    });
    connect(pane, &PaneViewController::viewModeChanged, context, [this, side](ViewMode mode) {
        if (isActiveSide(side) && m_toolbarController)
            m_toolbarController->showViewMode(mode);
    });
    m_gitCommands->connectPane(pane, context);
}

void MainWindowController::setupSidebar(QWidget *area)
{
    m_sidebarContainer = std::make_unique<SidebarContainerController>(*m_favoritesStore);
    SidebarContainerController *sidebar = m_sidebarContainer.get();
    connect(sidebar, &SidebarContainerController::favoriteSelected, this, [this](const QUrl &folder) {
        if (!m_activePaneController || !m_activePaneController->activeContent())
            return;
        // A remote tab keeps its server: the folder opens in a new local tab beside it.
        if (m_activePaneController->paneViewController())
            navigateActivePane(folder);
        else
            m_tabCommands->openInNewTab(folder);
    });
    connect(sidebar, &SidebarContainerController::openInNewTabRequested, this,
            [this](const QUrl &folder) { m_tabCommands->openInNewTab(folder); });
    connect(sidebar, &SidebarContainerController::openInOtherPaneRequested, this,
            [this](const QUrl &folder) { m_tabCommands->openInOtherPane(folder); });
    connect(sidebar, &SidebarContainerController::openInNewWindowRequested, this,
            &MainWindowController::openInNewWindowRequested);
    // Servers come connected; "Open in New Window" shows them in the active pane.
    connect(sidebar, &SidebarContainerController::openSFTPInTabRequested, this,
            [this](const SFTPConnection &server) { m_sftpCommands->openSFTPInTab(server); });
    connect(sidebar, &SidebarContainerController::openSFTPInOtherPaneRequested, this,
            [this](const SFTPConnection &server) { m_sftpCommands->openSFTPInOtherPane(server); });
    connect(sidebar, &SidebarContainerController::openSFTPInNewWindowRequested, this,
            [this](const SFTPConnection &server) { m_sftpCommands->openSFTPInActivePane(server); });
    connect(sidebar, &SidebarContainerController::runWorkflowRequested, this,
            [this](const Workflow &workflow) { m_workflowCommands->runWorkflow(workflow); });
    connect(sidebar, &SidebarContainerController::editWorkflowRequested, this,
            [this](const Workflow &workflow) { m_workflowCommands->showWorkflowBuilder(workflow); });
    connect(sidebar, &SidebarContainerController::aiTabShown, this, &MainWindowController::bindAssistantTools);
    connect(sidebar, &SidebarContainerController::modelSettingsRequested, this, [this] {
        if (m_window)
            (new ModelSettingsDialog())->presentAsSheet(m_window.get());
    });
    area->layout()->addWidget(m_sidebarContainer->view());
}

void MainWindowController::handleSideNavigation(PaneContainerController *side, const QUrl &folder)
{
    if (isActiveSide(side)) {
        updateNavigationButtons();
        // The listing that ends a navigation has asked already, on this same turn.
        scheduleGitStatusUpdate();
        updateWindowTitle();
    }
    if (!m_syncBrowsingEnabled || !isActiveSide(side))
        return;
    PaneContainerController *other = side == m_leftPaneController.get() ? m_rightPaneController.get()
                                                                         : m_leftPaneController.get();
    PaneViewController *otherPane = other ? other->paneViewController() : nullptr;
    if (otherPane && otherPane->currentDirectory() != folder)
        otherPane->navigate(folder);
}

void MainWindowController::handleAddToFavorites(const NotificationHub::Notification &notification)
{
    const QVariant url = notification.userInfo.value(QStringLiteral("url"));
    const QVariant name = notification.userInfo.value(QStringLiteral("name"));
    if (url.typeId() != QMetaType::QUrl || name.typeId() != QMetaType::QString)
        return;
    m_favoritesStore->addFavorite(url.toUrl(), name.toString());
}

// Commands

void MainWindowController::updateNavigationButtons()
{
    if (!m_toolbarController)
        return;
    // An SFTP tab or no pane: both off.
    PaneViewController *pane = m_activePaneController ? m_activePaneController->paneViewController() : nullptr;
    if (!pane) {
        m_toolbarController->setNavigationAvailable(false, false);
        return;
    }
    const NavigationManager &history = pane->navigationManager();
    m_toolbarController->setNavigationAvailable(!history.backStack().isEmpty(), !history.forwardStack().isEmpty());
}

void MainWindowController::scheduleGitStatusUpdate()
{
    // A burst of notices or listings asks once.
    if (m_gitStatusUpdateQueued)
        return;
    m_gitStatusUpdateQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_gitStatusUpdateQueued = false;
        updateGitStatusBar();
    });
}

void MainWindowController::updateGitStatusBar()
{
    if (!m_statusBar)
        return;
    // A newer run makes every older answer stale.
    const quint64 run = ++m_gitStatusRun;
    const PaneViewController *pane = m_activePaneController ? m_activePaneController->paneViewController() : nullptr;
    if (!pane || !pane->currentDirectory() || !gitStatusProvider) {
        m_statusBar->hideGitInfo();
        return;
    }
    const QString folder = pane->currentDirectory()->toLocalFile();
    struct Read {
        std::optional<GitRepositoryStatus> status;
        std::optional<QString> failure;
    };
    HandBack::run<Read>(this, [folder, provider = gitStatusProvider] {
        Read read;
        try {
            read.status = provider(folder);
        } catch (const GitError &error) {
            // git's own reason ("repository damaged: ...") rather than the operation's frame.
            read.failure = error.kind() == GitError::Case::operationFailed ? error.texts().value(1) : describeError(error);
        } catch (const std::exception &error) {
            read.failure = describeError(error);
        }
        return read;
    }, [this, run](QFuture<Read> finished) {
        if (run != m_gitStatusRun || !m_statusBar)
            return;
        const Read read = finished.result();
        if (read.failure)
            m_statusBar->showGitError(*read.failure);
        else
            m_statusBar->updateGitStatus(read.status);
    });
}

std::optional<GitRepositoryStatus> MainWindowController::repositoryStatus(const QString &folderPath)
{
    const std::optional<RepositoryInfo> info = GitRepository::discover(folderPath);
    if (!info)
        return std::nullopt;
    // The cached summary: the shown folder's own read keeps it up to date, operations drop
    // it, and changes of the index or HEAD from elsewhere drop it too; a repository without
    // one is read once here.
    const GitRepositoryPtr repository = GitRepositoryManager::shared().openRepository(info->rootPath);
    GitStatusManager &manager = GitStatusManager::shared();
    if (std::optional<GitRepositoryStatus> cached = manager.cachedStatus(*repository))
        return cached;
    return manager.getStatus(*repository);
}

MainWindowController::GitMenus MainWindowController::repositoryMenus(const QString &folderPath)
{
    GitMenus menus;
    const std::optional<RepositoryInfo> info = GitRepository::discover(folderPath);
    if (!info)
        return menus;
    try {
        const GitRepositoryPtr repository = GitRepositoryManager::shared().openRepository(info->rootPath);
        const std::optional<QString> current = repository->currentBranch();
        // From git, not libgit2: listing the branches reads no objects, so a damaged object
        // store never holds up the menus of every folder shown.
        QList<GitBranch> branches = GitBranchList::localBranches(*repository);
        std::stable_sort(branches.begin(), branches.end(), [&current](const GitBranch &a, const GitBranch &b) {
            const bool aCurrent = current && a.name == *current;
            const bool bCurrent = current && b.name == *current;
            if (aCurrent != bCurrent)
                return aCurrent;
            return QString::localeAwareCompare(a.name, b.name) < 0;
        });
        menus.branches = branches;
    } catch (const std::exception &) {
    }
    return menus;
}

QList<GitCommit> MainWindowController::recentCommits(const QString &folderPath)
{
    const std::optional<RepositoryInfo> info = GitRepository::discover(folderPath);
    if (!info)
        return {};
    // As `git log -15` lists them.
    return GitHistoryManager().commitHistory(*GitRepositoryManager::shared().openRepository(info->rootPath),
                                             std::nullopt, 15, 0);
}

void MainWindowController::setupActions()
{
    m_navigationCommands = std::make_unique<MainWindowNavigationCommands>(*this);
    m_navigationCommands->registerActions();
    m_fileCommands = std::make_unique<MainWindowFileCommands>(*this);
    m_fileCommands->registerActions();
    m_tabCommands = std::make_unique<MainWindowTabCommands>(*this);
    m_tabCommands->registerActions();
    m_sftpCommands = std::make_unique<MainWindowSFTPCommands>(*this);
    m_gitCommands = std::make_unique<MainWindowGitCommands>(*this);
    m_gitCommands->registerActions();
    m_workflowCommands = std::make_unique<MainWindowWorkflowCommands>(*this);
    setActionHandler("focusSearch:", [this](QAction *) {
        if (QWidget *field = m_toolbarController ? m_toolbarController->searchField() : nullptr; field && field->isVisible())
            field->setFocus(Qt::ShortcutFocusReason);
    });
    setActionHandler("customizeToolbar:", [this](QAction *) {
        if (m_toolbarController)
            m_toolbarController->customize();
    });
}

void MainWindowController::setActionHandler(const QByteArray &action, ActionHandler handler)
{
    if (handler)
        m_actionHandlers.insert(action, std::move(handler));
    else
        m_actionHandlers.remove(action);
}

namespace {

// What the active pane calls a command the window leaves to it: the Edit menu's Delete is the
// pane's Move to Trash.
QByteArray paneAction(const QByteArray &action)
{
    return action == "delete:" ? QByteArrayLiteral("moveToTrash:") : action;
}

} // namespace

PaneViewController *MainWindowController::activeLocalPane() const
{
    return m_activePaneController ? m_activePaneController->paneViewController() : nullptr;
}

std::optional<QString> MainWindowController::gitOperationInProgressTitle() const
{
    if (!m_statusBar)
        return std::nullopt;
    const std::optional<ConflictOperationType> type = OperationInProgress::typeOf(m_statusBar->gitRepositoryState());
    return type ? std::optional<QString>(OperationInProgress::title(*type)) : std::nullopt;
}

bool MainWindowController::respondsToAction(const QByteArray &action) const
{
    // Commands on the selection are off while the active pane's rule says they cannot run, so
    // that no item or button looks as if it worked.
    static const QHash<QByteArray, QByteArray> selectionCommands{
        {"moveToTrash:", "moveToTrash:"}, {"deleteFiles:", "moveToTrash:"}, {"renameFile:", "renameFile:"}};
    if (const auto rule = selectionCommands.constFind(action); rule != selectionCommands.cend()) {
        const PaneViewController *pane = activeLocalPane();
        return m_actionHandlers.contains(action) && pane && pane->respondsToAction(*rule);
    }
    // The ways out of a merge or rebase are there only while one is under way.
    if (action == "gitResolveConflicts:" || action == "gitContinueOperation:" || action == "gitAbortOperation:")
        return m_actionHandlers.contains(action) && gitOperationInProgressTitle().has_value();
    if (m_actionHandlers.contains(action))
        return true;
    // The rest (the Edit menu's Cut, Copy, Paste, Delete and Select All among them) is the
    // active pane's, enabled exactly while the pane can run it.
    const PaneViewController *pane = activeLocalPane();
    return pane && pane->respondsToAction(paneAction(action));
}

bool MainWindowController::performAction(const QByteArray &action, QAction *sender)
{
    applyPendingPaneClick();
    const auto found = m_actionHandlers.constFind(action);
    if (found == m_actionHandlers.cend()) {
        PaneViewController *pane = activeLocalPane();
        if (!pane || !pane->respondsToAction(paneAction(action)))
            return false;
        pane->performAction(paneAction(action), sender);
        return true;
    }
    // A copy: the handler may replace itself or close the window.
    const ActionHandler handler = found.value();
    handler(sender);
    return true;
}

void MainWindowController::setupObservers()
{
    NotificationHub &hub = NotificationHub::shared();
    // A pane's own notifications concern the window that holds it, and only that one.
    hub.observe(PaneViewController::switchPaneFocusNotification, this,
                [this](const NotificationHub::Notification &notification) {
                    if (sideHolding(notification.sender))
                        switchPaneFocus();
                });
    hub.observe(PaneViewController::addToFavoritesNotification, this,
                [this](const NotificationHub::Notification &notification) {
                    if (sideHolding(notification.sender))
                        handleAddToFavorites(notification);
                });
    // Changes to a repository may be posted from a worker thread; a burst of them reads the
    // status bar's figures and menus once.
    for (const QString &name :
         {PaneViewController::branchSwitchedNotification, PaneViewController::branchRenamedNotification,
          GitOperationsManager::branchCreatedNotification, GitOperationsManager::branchDeletedNotification,
          GitOperationsManager::commitCreatedNotification, GitOperationsManager::commitAmendedNotification,
          GitOperationsManager::stashCreatedNotification, GitOperationsManager::stashAppliedNotification,
          GitOperationsManager::pushCompletedNotification, GitOperationsManager::pullCompletedNotification,
          GitOperationsManager::fetchCompletedNotification, GitOperationsManager::mergeCompletedNotification,
          GitOperationsManager::rebaseCompletedNotification, GitOperationsManager::resetCompletedNotification,
          GitStatusManager::statusChangedNotification, FileSystemModel::gitStatusChangedNotification}) {
        hub.observe(name, this, [this](const NotificationHub::Notification &) { scheduleGitStatusUpdate(); });
    }
    hub.observe(PaneViewController::paneClickedNotification, this,
                [this](const NotificationHub::Notification &notification) {
                    if (!notification.sender)
                        return;
                    m_pendingPaneClick = notification.sender;
                    QTimer::singleShot(0, this, [this] { applyPendingPaneClick(); });
                });
    observeLayoutSetting(QStringLiteral("ShowToolbarChanged"), QStringLiteral("showToolbar"),
                         &MainWindowController::setToolbarVisible);
    observeLayoutSetting(QStringLiteral("ShowStatusBarChanged"), QStringLiteral("showStatusBar"),
                         &MainWindowController::setStatusBarVisible);
    observeLayoutSetting(QStringLiteral("ShowSidebarChanged"), QStringLiteral("showSidebar"),
                         &MainWindowController::setSidebarVisible);
    observeLayoutSetting(QStringLiteral("ShowPreviewPaneChanged"), QStringLiteral("showPreviewPane"),
                         &MainWindowController::setPreviewPaneVisible);
    observeLayoutSetting(QStringLiteral("ShowDualPaneChanged"), QStringLiteral("showDualPane"),
                         &MainWindowController::setDualPaneMode);
    observeLayoutSetting(QStringLiteral("HorizontalPanesChanged"), QStringLiteral("horizontalPanes"),
                         &MainWindowController::setHorizontalPanes);
}

void MainWindowController::observeLayoutSetting(const QString &name, const QString &key,
                                                void (MainWindowController::*apply)(bool))
{
    NotificationHub::shared().observe(name, this, [this, key, apply](const NotificationHub::Notification &notification) {
        const QVariant value = notification.userInfo.value(key);
        if (value.typeId() == QMetaType::Bool)
            (this->*apply)(value.toBool());
    });
}

// Window state

void MainWindowController::saveWindowState()
{
    if (!m_window)
        return;
    WindowStateStore::save(WindowStateStore::capture(*m_window, m_splitView, m_leftPaneController->paneViewController(),
                                                     m_rightPaneController->paneViewController()));
}

void MainWindowController::restoreWindowState()
{
    if (!m_window)
        return;
    const WindowState state = WindowStateStore::load();
    if (state.frame)
        m_window->setGeometry(WindowStateStore::fitToScreens(*state.frame, WindowStateStore::availableScreenAreas()));

    if (PreferencesManager::shared().showDualPane()) {
        if (state.splitViewLeftWidth && m_splitView && m_splitView->count() > 1) {
            // After the divider placements of the layout, which are queued too.
            const double width = *state.splitViewLeftWidth;
            QTimer::singleShot(0, this, [this, width] {
                m_splitView->placeDivider(width);
            });
        }
    } else {
        setDualPaneMode(false);
    }
    for (auto [side, folder] : {std::pair{m_leftPaneController.get(), state.leftPaneDirectory},
                                std::pair{m_rightPaneController.get(), state.rightPaneDirectory}}) {
        if (PaneViewController *pane = side->paneViewController())
            WindowStateStore::restoreFolder(*pane, folder);
    }
}

void MainWindowController::showWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

// Events

bool MainWindowController::isPaneTabKey(QObject *receiver, const QEvent *event) const
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
        return false;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    auto *widget = qobject_cast<QWidget *>(receiver);
    if (!widget || widget->window() != m_window.get())
        return false;
    // Text fields keep Tab for themselves.
    if (qobject_cast<QLineEdit *>(widget) || qobject_cast<QTextEdit *>(widget) || qobject_cast<QPlainTextEdit *>(widget)
        || qobject_cast<QAbstractSpinBox *>(widget))
        return false;
    for (PaneContainerController *side : {m_leftPaneController.get(), m_rightPaneController.get()}) {
        QWidget *view = side ? side->view() : nullptr;
        if (view && (view == widget || view->isAncestorOf(widget)))
            return true;
    }
    return false;
}

bool MainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // Tab in a pane switches panes before Qt's focus chain moves the focus inside the window.
    if (isPaneTabKey(watched, event)) {
        switchPaneFocus();
        return true;
    }
    if (watched == m_window.get() && event->type() == QEvent::Close) {
        // Transfers of this window's remote tabs (and, for the last window, every transfer, since
        // the program ends with it) are not cut off without asking.
        if (!m_closeConfirmed) {
            bool lastWindow = true;
            for (QWidget *other : QApplication::topLevelWidgets()) {
                if (other != m_window.get() && other->isVisible() && qobject_cast<QMainWindow *>(other))
                    lastWindow = false;
            }
            QPointer<MainWindowController> self(this);
            const bool asked = SFTPTabHost::askBeforeClosingWindow(paneTabBarsLater(), lastWindow, m_window.get(), [self] {
                if (!self)
                    return;
                self->m_closeConfirmed = true;
                // Closed again once the close under way (which the question stopped) is over.
                HandBack::post(QPointer<QObject>(self.data()), [self] {
                    if (self)
                        self->m_window->close();
                });
            });
            if (asked) {
                event->ignore();
                return true;
            }
        }
        m_closeConfirmed = false;
        SFTPTabHost::windowClosing(paneTabBars());
        emit windowWillClose(this);
    }
    return QObject::eventFilter(watched, event);
}

QList<PaneTabBarController *> MainWindowController::paneTabBars() const
{
    QList<PaneTabBarController *> bars;
    for (PaneContainerController *side : {m_leftPaneController.get(), m_rightPaneController.get()}) {
        if (PaneTabBarController *bar = side ? side->tabBarController() : nullptr)
            bars.append(bar);
    }
    return bars;
}

std::function<QList<PaneTabBarController *>()> MainWindowController::paneTabBarsLater()
{
    QPointer<MainWindowController> window(this);
    return [window] { return window ? window->paneTabBars() : QList<PaneTabBarController *>(); };
}

// Workspaces

QWidget *MainWindowController::dialogParent() const
{
    return m_window.get();
}

std::optional<WorkspaceState> MainWindowController::captureWorkspaceState() const
{
    if (!m_window.get())
        return std::nullopt;
    const PaneViewController *left = m_leftPaneController->paneViewController();
    if (!left || !left->currentDirectory())
        return std::nullopt;
    const PaneViewController *right = m_rightPaneController->paneViewController();
    if (!right || !right->currentDirectory())
        return std::nullopt;
    const PaneSplitView *split = splitView();
    if (!split || split->count() < 2)
        return std::nullopt;
    WorkspaceState state;
    state.leftPaneDirectory = *left->currentDirectory();
    state.rightPaneDirectory = *right->currentDirectory();
    state.leftPaneTabs = localTabFolders(m_leftPaneController.get());
    state.rightPaneTabs = localTabFolders(m_rightPaneController.get());
    state.windowFrame = QRectF(m_window.get()->geometry());
    // Along the split: the first pane's height when the panes are stacked.
    state.splitViewPosition = split->firstPaneSize();
    return state;
}

void MainWindowController::applyWorkspaceState(const WorkspaceState &state)
{
    if (QMainWindow *mainWindow = m_window.get(); mainWindow && state.windowFrame.isValid()) {
        mainWindow->setGeometry(state.windowFrame.toRect());
        mainWindow->repaint();
    }
    if (PaneSplitView *split = splitView(); split && split->count() >= 2 && state.splitViewPosition > 0)
        split->placeDivider(state.splitViewPosition);
    // A side showing a server is left as it is, its local tabs too. A side whose tabs were
    // restored already shows its folder: navigating again would only add it to Back.
    bool leftShown = false;
    bool rightShown = false;
    if (state.leftPaneTabs && m_leftPaneController->paneViewController())
        leftShown = restoreLocalTabs(m_leftPaneController.get(), *state.leftPaneTabs, state.leftPaneDirectory);
    if (state.rightPaneTabs && m_rightPaneController->paneViewController())
        rightShown = restoreLocalTabs(m_rightPaneController.get(), *state.rightPaneTabs, state.rightPaneDirectory);
    PaneViewController *left = m_leftPaneController->paneViewController();
    if (left && !leftShown && state.leftPaneDirectory.isValid())
        left->navigate(state.leftPaneDirectory);
    PaneViewController *right = m_rightPaneController->paneViewController();
    if (right && !rightShown && state.rightPaneDirectory.isValid())
        right->navigate(state.rightPaneDirectory);
}
