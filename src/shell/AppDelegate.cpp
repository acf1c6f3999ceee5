/*
 * Drives the program from launch to exit and owns its main windows, menu bar, splash, About card
 * and the drag session the windows share. Launch builds the menu bar, then shows the splash, whose
 * completion creates the first main window. Menu items come back here as action names, which
 * change a preference, move a pane or open a tool window, and preference notifications then
 * refresh the View menu's check marks. The window list, ordered from oldest to newest, is the
 * shared state that the lookups, the Favorites menu and the quit path read. Quitting and resetting
 * both wait for recent-folder records, but a reset skips saving window state.
 */
#include "shell/AppDelegate.h"

#include "assistant/ui/AIAssistantWindow.h"
#include "platform/ui/ToolWindow.h"

#include "logging/AppLogger.h"
#include "logging/CrashReporter.h"
#include "logging/ui/CrashReportView.h"
#include "panes/PaneContainerController.h"
#include "panes/PaneViewController.h"
#include "logging/ui/LogViewerFileActions.h"
#include "logging/ui/LogViewerView.h"
#include "platform/AlertPresenter.h"
#include "platform/NotificationHub.h"
#include "platform/ProgramQuit.h"
#include "platform/SettingsStore.h"
#include "platform/StandardOutput.h"
#include "settings/PreferencesManager.h"
#include "settings/ui/PreferencesWindowController.h"
#include "shell/AppConfig.h"
#include "shell/AuxiliaryWindowKeys.h"
#include "shell/ResponderChain.h"
#include "gitviews/GitCredentialWindow.h"
#include "settings/ui/GitPreferencesView.h"
#include "shell/MainMenuBar.h"
#include "shell/MainWindowController.h"
#include "shell/SplashWindowController.h"
#include "shell/ToolbarController.h"
#include "shell/WindowStateStore.h"
#include "sftp/ui/SFTPDragSession.h"
#include "sidebar/FavoritesMenuController.h"
#include "sidebar/FavoritesSidebarController.h"
#include "sidebar/SidebarContainerController.h"

#include <QGuiApplication>
#include <QScreen>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

using StandardOutput::printLine;

// How long Quit or a reset waits, in all, for the visits still being recorded (a stalled mount
// holds one).
constexpr int RecentRecordMilliseconds = 3000;

// Text for the launch messages, with "nil" standing for no window. The QDebug temporary writes
// into `text` and is gone at the end of its statement, so the string is complete when it is
// returned.
QString describe(const QWidget *window)
{
    if (!window)
        return QStringLiteral("nil");
    QString text;
    QDebug(&text).nospace() << window;
    return text;
}

} // namespace

// The process start and the quit are held as replaceable functions, which relaunchApplication()
// checks for being empty before it calls them. The drag session is created here because
// addMainWindow() hands the same one to each window.
AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
    , startDetached([](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments);
    })
    , quitApplication([] { QCoreApplication::quit(); })
    , m_sftpDragSession(std::make_unique<SFTPDragSession>())
{
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
    // The Git preferences' credentials button opens the credential manager of the Git windows.
    GitPreferencesView::setCredentialManagerOpener([](QWidget *opener) {
        // `opener` may be null; otherwise its top-level window is passed on, not the button or
        // view inside it.
        GitCredentialWindow::showWindow(opener ? opener->window() : nullptr);
    });
}

AppDelegate::~AppDelegate()
{
    m_splashWindowController.reset();
    // Out of the list before they go: a window going moves the focus, and the focus handler
    // looks for the key window in the list.
    std::vector<std::unique_ptr<MainWindowController>> closing = std::move(m_windowControllers);
    m_windowControllers.clear();
    // The controllers are destroyed here, while the member list is already empty, so
    // currentMainWindowController() and keyMainWindowController() return null if a focus change
    // calls them meanwhile. Controllers that windowWillClose() handed to deleteLater() are not in
    // this list and need the posted deletions delivered below.
    closing.clear();
    // Windows closed during the run wait for the event loop to delete them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void AppDelegate::applicationDidFinishLaunching()
{
    // Crash handling and the capture of failed settings writes come first, so that the menu bar,
    // the splash and the windows are all built with them in place.
    CrashReporter::shared().install();
    AppLogger::captureSettingsWriteFailures();
    VLOG_INFO(AppLogger::Category::General, QStringLiteral("Application launching"));
    setupMenuBar();

    // The splash is built in a local variable and moved into the member before it is shown,
    // because createMainWindow() looks for it in the member when the splash completes. The
    // completion handler is likewise set before showSplash().
    auto splash = std::make_unique<SplashWindowController>(SplashWindowController::createCardWindow());
    // Only an override that has been set is passed on; without one the splash keeps its own value.
    if (reducesMotion)
        splash->reducesMotion = reducesMotion;
    splash->timeScale = splashTimeScale;
    QPointer<AppDelegate> self(this);
    splash->completionHandler = [self] {
        if (self)
            self->createMainWindow();
    };
    splash->setupContent();
    m_splashWindowController = std::move(splash);
    m_splashWindowController->showSplash();
    printLine(QStringLiteral("Velmora: Application activated"));
}

void AppDelegate::createMainWindow()
{
    printLine(QStringLiteral("Velmora: Creating main window controller..."));
    // The controller belongs to m_windowControllers from here on; this pointer only borrows it.
    MainWindowController *controller = addMainWindow();
    QMainWindow *window = controller->window();
    printLine(QStringLiteral("Velmora: Window controller created, window = ") + describe(window));
    if (window) {
        controller->showWindow();
        printLine(QStringLiteral("Velmora: Window shown and made key"));
    } else {
        printLine(QStringLiteral("Velmora ERROR: Window is nil!"));
    }
    // The Favorites menu was built before there was a window, so it is given its first one here.
    // The View menu is refreshed next, since its hidden-files mark depends on the key window's
    // folder.
    if (m_favoritesMenuController)
        m_favoritesMenuController->setMainWindowController(controller);
    updateViewMenuStates();
    // Run from the splash's completion: the splash goes once that has returned.
    if (m_splashWindowController)
        m_splashWindowController.release()->deleteLater();
    // Comes last, so that a report of an earlier crash has a main window to appear over.
    CrashReportView::showPendingCrashReport(window);
}

// Opens a further window and, when a folder is given, points its active pane there before the
// window is shown. Without a folder, or without an active pane, the window keeps the location it
// started with. The returned pointer stays owned by the window list.
MainWindowController *AppDelegate::openNewWindow(const std::optional<QUrl> &folder)
{
    MainWindowController *controller = addMainWindow();
    if (folder) {
        PaneContainerController *active = controller->activePaneController();
        if (PaneViewController *pane = active ? active->paneViewController() : nullptr)
            pane->navigate(*folder);
    }
    controller->showWindow();
    return controller;
}

void AppDelegate::newWindow()
{
    openNewWindow(QUrl::fromLocalFile(QDir::homePath()));
}

// Creates a window, wires its signals, gives it the menu bar and its position, and appends it to
// the list without showing it; the callers do that once they have finished setting it up.
// Appending keeps the list in order of age, which the cascade here and the fallback to the front
// entry in currentMainWindowController() rely on.
MainWindowController *AppDelegate::addMainWindow()
{
    auto controller = std::make_unique<MainWindowController>(m_sftpDragSession.get());
    connect(controller.get(), &MainWindowController::windowWillClose, this, &AppDelegate::windowWillClose);
    connect(controller.get(), &MainWindowController::openInNewWindowRequested, this,
            [this](const QUrl &folder) { openNewWindow(folder); });
    if (m_mainMenuBar)
        m_mainMenuBar->installOn(controller->window());
    // New windows cascade from the newest one instead of opening on top of it.
    for (auto newest = m_windowControllers.rbegin(); newest != m_windowControllers.rend(); ++newest) {
        // Hidden windows are passed over, so the offset is taken from the newest window the user
        // can see. The new controller joins the list only after this loop and so cannot be picked
        // as its own predecessor. With no visible window the geometry is left as the controller
        // set it.
        if (const QMainWindow *previous = (*newest)->window(); previous && previous->isVisible()) {
            controller->window()->setGeometry(
                WindowStateStore::cascadedFrame(previous->geometry(), WindowStateStore::availableScreenAreas()));
            break;
        }
    }
    // The list owns the controller through a pointer, so the address returned below stays valid
    // when the vector grows and moves its entries.
    m_windowControllers.push_back(std::move(controller));
    return m_windowControllers.back().get();
}

void AppDelegate::windowWillClose(MainWindowController *controller)
{
    // A controller that is no longer in the list is ignored, so a repeated signal neither saves
    // twice nor schedules a second deletion.
    const auto found = std::find_if(m_windowControllers.begin(), m_windowControllers.end(),
                                    [controller](const auto &owned) { return owned.get() == controller; });
    if (found == m_windowControllers.end())
        return;
    // The state is saved while the controller is still whole and listed. After
    // prepareForResetQuit() this is skipped, since it would write into settings that were just
    // cleared.
    if (!m_quittingForReset)
        controller->saveWindowState();
    // The close is still being delivered to the window: it goes on a later turn.
    found->release()->deleteLater();
    // The entry is already empty after release(), so erasing it destroys nothing. It is removed in
    // the same turn because the lookups dereference each entry and must not meet an empty one.
    m_windowControllers.erase(found);
}

void AppDelegate::applicationWillTerminate()
{
    // Makes the shutdown steps run once, however often the method is called.
    if (m_terminated)
        return;
    m_terminated = true;
    // Git runs, archivers and copies hold threads of the shared pool, and the pool is waited for
    // on the way out: a fetch from a server that never answers, or a large folder, would hold
    // the exit. They all end at this.
    ProgramQuit::begin();
    VLOG_INFO(AppLogger::Category::General, QStringLiteral("Application terminating"));
    CrashReporter::shared().applicationWillTerminate();
    // On a reset, resetAllDefaults() has already waited for the recent locations before clearing
    // the settings. Going on from here would store locations and window state into them again.
    if (m_quittingForReset)
        return;
    // Before each window's own wait at quit, which then finds nothing left to wait for.
    finishRecordingRecentLocations();
    for (const auto &controller : m_windowControllers)
        controller->saveWindowState();
}

void AppDelegate::prepareForResetQuit()
{
    m_quittingForReset = true;
}

// Finds the main window a command should act on. It climbs from the active window through its
// parents, so a dialog opened from another dialog still leads to the main window below both. If
// nothing on that path is a main window, the oldest one is used; null is returned only when the
// list is empty.
MainWindowController *AppDelegate::currentMainWindowController() const
{
    // A dialog shown on a main window counts as that window.
    for (const QWidget *key = QApplication::activeWindow(); key; key = key->parentWidget()) {
        for (const auto &controller : m_windowControllers) {
            if (controller->window() == key)
                return controller.get();
        }
    }
    return m_windowControllers.empty() ? nullptr : m_windowControllers.front().get();
}

QList<MainWindowController *> AppDelegate::windowControllers() const
{
    QList<MainWindowController *> controllers;
    for (const auto &controller : m_windowControllers)
        controllers.append(controller.get());
    return controllers;
}

// Stricter than currentMainWindowController(): the active window itself must be a main window.
// With a dialog in front, or another program active, the result is null, and callers must handle
// that.
MainWindowController *AppDelegate::keyMainWindowController() const
{
    const QWidget *key = QApplication::activeWindow();
    for (const auto &controller : m_windowControllers) {
        if (key && controller->window() == key)
            return controller.get();
    }
    return nullptr;
}

// Keeps the Favorites menu aimed at the main window last in front. When focus goes to a dialog or
// leaves the program, `key` is null and the menu keeps its present window. Only a menu that has no
// window yet falls back to the oldest one.
void AppDelegate::followKeyWindowWithFavoritesMenu()
{
    if (!m_favoritesMenuController)
        return;
    MainWindowController *key = keyMainWindowController();
    if (!key && !m_favoritesMenuController->mainWindowController() && !m_windowControllers.empty())
        key = m_windowControllers.front().get();
    // Skips the call when the window is unchanged, since focusChanged also fires for each move
    // between widgets inside one window.
    if (key && key != m_favoritesMenuController->mainWindowController())
        m_favoritesMenuController->setMainWindowController(key);
}

// Menu bar

void AppDelegate::setupMenuBar()
{
    if (m_mainMenuBar)
        return;
    // The bar must exist before registerMenuCommands(), which dereferences it, and before the
    // Favorites menu controller, which is built on one of its menus. A second call stops at the
    // check above, so handlers and observers are not registered twice.
    m_mainMenuBar = std::make_unique<MainMenuBar>();
    m_auxiliaryWindowKeys = std::make_unique<AuxiliaryWindowKeys>();
    QPointer<AppDelegate> self(this);
    // The menu bar asks for the key window through this callback at the time it needs it, instead
    // of holding a pointer that could outlive a closed window. The guarded `self` makes the answer
    // null once the delegate is gone.
    m_mainMenuBar->keyMainWindow = [self]() -> MainWindowController * {
        return self ? self->keyMainWindowController() : nullptr;
    };
    m_mainMenuBar->operationInProgressTitle = [self]() -> std::optional<QString> {
        MainWindowController *window = self ? self->keyMainWindowController() : nullptr;
        return window ? window->gitOperationInProgressTitle() : std::nullopt;
    };
    registerMenuCommands();
    if (QAction *quit = m_mainMenuBar->findAction("terminate:")) {
        // The auxiliary windows take their quit keys from the menu item's own shortcuts, so both
        // respond to the same keys.
        m_auxiliaryWindowKeys->setQuitKeys(quit->shortcuts());
        connect(m_auxiliaryWindowKeys.get(), &AuxiliaryWindowKeys::quitRequested, this,
                [] { ResponderChain::quit(QApplication::activeWindow()); });
    }
    // The View menu's check marks follow the layout settings, whoever changes them.
    setupObservers();
    // Notifications cover the layout settings, but the hidden-files mark depends on which window
    // and folder are in front, so the marks are also worked out each time the menu opens.
    if (QMenu *view = m_mainMenuBar->menu(QStringLiteral("View")))
        connect(view, &QMenu::aboutToShow, this, &AppDelegate::updateViewMenuStates);
    m_favoritesMenuController = std::make_unique<FavoritesMenuController>(m_mainMenuBar->favoritesMenu());
    m_favoritesMenuController->rebuildMenu();
    connect(qApp, &QApplication::focusChanged, this, [self] {
        if (self)
            self->followKeyWindowWithFavoritesMenu();
    });
    if (QAction *mix = m_mainMenuBar->findAction("toggleMixFoldersAndFiles:"))
        mix->setChecked(PreferencesManager::shared().mixFoldersAndFiles());
    // Covers windows that already exist when the bar is set up; later ones receive it in
    // addMainWindow().
    for (const auto &controller : m_windowControllers)
        m_mainMenuBar->installOn(controller->window());
}

QMenu *AppDelegate::favoritesMenu() const
{
    return m_mainMenuBar ? m_mainMenuBar->favoritesMenu() : nullptr;
}

void AppDelegate::registerMenuCommands()
{
    MainMenuBar &bar = *m_mainMenuBar;
    // Adapts a member function without parameters to the handler signature, dropping the menu
    // item. Commands that must update the item's check mark use their own lambdas and pass it on.
    auto command = [this](void (AppDelegate::*method)()) {
        return [this, method](QAction *) { (this->*method)(); };
    };
    bar.setDelegateHandler("showAboutPanel:", command(&AppDelegate::showAboutPanel));
    bar.setDelegateHandler("showPreferences:", [](QAction *) { PreferencesWindowController::showPreferences(); });
    bar.setDelegateHandler("newWindow:", command(&AppDelegate::newWindow));
    for (const char *place : {"goToComputer:", "goToHome:", "goToDesktop:", "goToDocuments:", "goToDownloads:",
                              "goToApplications:", "goToNetwork:"}) {
        // The name is captured as a QByteArray because placeFolder() compares it by content;
        // comparing two `const char *` values would compare addresses.
        const QByteArray action(place);
        bar.setDelegateHandler(action, [this, action](QAction *) { goToPlace(action); });
    }
    for (const char *toggle : {"toggleMixFoldersAndFiles:", "toggleShowToolbar:", "toggleShowStatusBar:",
                               "toggleShowSidebar:", "toggleShowPreview:", "toggleDualPane:", "toggleHorizontalPanes:"}) {
        const QByteArray action(toggle);
        bar.setDelegateHandler(action, [this, action](QAction *sender) { toggleLayoutSetting(action, sender); });
    }
    // The tab strips belong to the window: the item works once the window answers.
    bar.setDelegateHandler("toggleShowTabBar:", command(&AppDelegate::toggleShowTabBar), [this] {
        MainWindowController *current = currentMainWindowController();
        return current && current->respondsToAction("toggleTabBar:");
    });
    bar.setDelegateHandler("toggleShowHiddenFiles:", [this](QAction *sender) { toggleShowHiddenFiles(sender); });
    bar.setDelegateHandler("customizeToolbar:", command(&AppDelegate::customizeToolbar));
    bar.setDelegateHandler("showLogViewer:", command(&AppDelegate::showLogViewer));
    bar.setDelegateHandler("openLogFileLocation:", command(&AppDelegate::openLogFileLocation));
    bar.setDelegateHandler("generateDiagnosticReport:", command(&AppDelegate::generateDiagnosticReport));
    bar.setDelegateHandler("resetAllDefaults:", command(&AppDelegate::resetAllDefaults));
    bar.setDelegateHandler("showAIAssistant:", command(&AppDelegate::showAIAssistant));
}

void AppDelegate::setupObservers()
{
    NotificationHub &hub = NotificationHub::shared();
    for (const char *name : {"MixFoldersAndFilesChanged", "ShowToolbarChanged", "ShowStatusBarChanged",
                             "ShowSidebarChanged", "ShowPreviewPaneChanged", "ShowDualPaneChanged",
                             "HorizontalPanesChanged"}) {
        // Passing `this` as the observer ties the callback to the delegate. A change made in the
        // preferences window therefore reaches the menu the same way as one made from the menu
        // itself.
        hub.observe(QString::fromLatin1(name), this, [this](const NotificationHub::Notification &) {
            updateViewMenuStates();
        });
    }
}

void AppDelegate::updateViewMenuStates()
{
    if (!m_mainMenuBar)
        return;
    const PreferencesManager &preferences = PreferencesManager::shared();
    // Switch items keep their titles; the check mark says the state. "Hide ..." items are
    // checked while the element is shown, as the switches leave them.
    const std::pair<const char *, bool> states[] = {
        {"toggleShowPreview:", preferences.showPreviewPane()},
        {"toggleDualPane:", !preferences.showDualPane()},
        {"toggleHorizontalPanes:", preferences.horizontalPanes()},
        {"toggleShowToolbar:", preferences.showToolbar()},
        {"toggleShowStatusBar:", preferences.showStatusBar()},
        {"toggleShowSidebar:", preferences.showSidebar()},
        {"toggleMixFoldersAndFiles:", preferences.mixFoldersAndFiles()},
    };
    for (const auto &[action, checked] : states) {
        // One action may have several items, so each gets the same mark.
        for (QAction *item : m_mainMenuBar->itemsFor(action))
            item->setChecked(checked);
    }
    // Hidden files are a setting of the key window's folder.
    MainWindowController *key = keyMainWindowController();
    PaneContainerController *side = key ? key->activePaneController() : nullptr;
    const PaneViewController *pane = side ? side->paneViewController() : nullptr;
    // With no key window or no pane, the items are unchecked rather than left showing the previous
    // folder's state.
    for (QAction *item : m_mainMenuBar->itemsFor("toggleShowHiddenFiles:"))
        item->setChecked(pane && pane->showsHiddenFiles());
}

// Application commands

std::optional<QString> AppDelegate::placeFolder(const QByteArray &action)
{
    const QString home = QDir::homePath();
    // The user's own folders as the desktop names them (XDG user directories).
    auto userFolder = [&home](QStandardPaths::StandardLocation location, const char *fallback) {
        const QString path = QStandardPaths::writableLocation(location);
        // Qt may answer with the home folder itself when a user directory is not set up, which
        // would make Desktop and Home the same place. With home "/home/user" and that answer for
        // the desktop, the result is "/home/user/Desktop".
        return path.isEmpty() || path == home ? home + QLatin1Char('/') + QLatin1String(fallback) : path;
    };
    if (action == "goToComputer:")
        return QStringLiteral("/");
    if (action == "goToHome:")
        return home;
    if (action == "goToDesktop:")
        return userFolder(QStandardPaths::DesktopLocation, "Desktop");
    if (action == "goToDocuments:")
        return userFolder(QStandardPaths::DocumentsLocation, "Documents");
    if (action == "goToDownloads:")
        return userFolder(QStandardPaths::DownloadLocation, "Downloads");
    if (action == "goToApplications:")
        return QStringLiteral("/usr/share/applications");
    if (action == "goToNetwork:") {
        // Network shares the desktop has mounted; without them, the classic mount point.
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        const QString gvfs = runtime + QStringLiteral("/gvfs");
        // The runtime path is checked for being empty because `gvfs` would then be "/gvfs" at the
        // root. With "/run/user/1000" the folder tested is "/run/user/1000/gvfs", and it is used
        // only if it exists as a directory.
        return !runtime.isEmpty() && QFileInfo(gvfs).isDir() ? gvfs : QStringLiteral("/mnt");
    }
    return std::nullopt;
}

void AppDelegate::goToPlace(const QByteArray &action)
{
    const std::optional<QString> folder = placeFolder(action);
    // Uses the current window rather than the key window, so the command still reaches a main
    // window while a dialog is in front of it.
    MainWindowController *current = currentMainWindowController();
    if (folder && current)
        current->navigateActivePane(QUrl::fromLocalFile(*folder));
}

// Flips one layout preference and gives the menu item the resulting mark. The new value is derived
// from the stored preference, not from the item's check state, which Qt may already have flipped
// on the click. An unknown action changes neither.
void AppDelegate::toggleLayoutSetting(const QByteArray &action, QAction *sender)
{
    PreferencesManager &preferences = PreferencesManager::shared();
    bool checked = false;
    if (action == "toggleMixFoldersAndFiles:") {
        checked = !preferences.mixFoldersAndFiles();
        preferences.setMixFoldersAndFiles(checked);
    } else if (action == "toggleShowToolbar:") {
        checked = !preferences.showToolbar();
        preferences.setShowToolbar(checked);
    } else if (action == "toggleShowStatusBar:") {
        checked = !preferences.showStatusBar();
        preferences.setShowStatusBar(checked);
    } else if (action == "toggleShowSidebar:") {
        checked = !preferences.showSidebar();
        preferences.setShowSidebar(checked);
    } else if (action == "toggleShowPreview:") {
        checked = !preferences.showPreviewPane();
        preferences.setShowPreviewPane(checked);
    } else if (action == "toggleDualPane:") {
        // "Show One Pane" is checked while one pane is shown.
        checked = preferences.showDualPane();
        preferences.setShowDualPane(!checked);
    } else if (action == "toggleHorizontalPanes:") {
        checked = !preferences.horizontalPanes();
        preferences.setHorizontalPanes(checked);
    } else {
        return;
    }
    if (sender)
        sender->setChecked(checked);
}

void AppDelegate::toggleShowTabBar()
{
    if (MainWindowController *current = currentMainWindowController())
        current->performAction("toggleTabBar:");
}

void AppDelegate::toggleShowHiddenFiles(QAction *sender)
{
    // The key window's pane, not the oldest window's.
    MainWindowController *key = keyMainWindowController();
    PaneContainerController *side = key ? key->activePaneController() : nullptr;
    PaneViewController *pane = side ? side->paneViewController() : nullptr;
    // The preference is looked up by folder path, so a pane without a current directory has
    // nothing to toggle.
    if (!pane || !pane->currentDirectory())
        return;
    PreferencesManager &preferences = PreferencesManager::shared();
    // The call returns the state after the toggle, and that one value goes to both the pane and
    // the menu item, so the two agree.
    const bool show = preferences.toggleShowHiddenFiles(pane->currentDirectory()->toLocalFile());
    pane->setShowHiddenFiles(show);
    if (sender)
        sender->setChecked(show);
}

void AppDelegate::customizeToolbar()
{
    MainWindowController *current = currentMainWindowController();
    if (ToolbarController *toolbar = current ? current->toolbarController() : nullptr)
        toolbar->customize();
}

void AppDelegate::resetToolbar()
{
    MainWindowController *current = currentMainWindowController();
    if (ToolbarController *toolbar = current ? current->toolbarController() : nullptr)
        toolbar->resetToDefaults();
}

// Opens a new About card, replacing one that is still open. The new panel is fully prepared before
// the old one is given up, and the old one is deleted on a later turn, as its own code may still
// be running.
void AppDelegate::showAboutPanel()
{
    auto panel = std::make_unique<SplashWindowController>(SplashWindowController::createCardWindow());
    if (reducesMotion)
        panel->reducesMotion = reducesMotion;
    QPointer<AppDelegate> self(this);
    SplashWindowController *raw = panel.get();
    panel->completionHandler = [self, raw] {
        // Released on a later turn: the completion runs inside the panel.
        if (self && self->m_aboutWindowController.get() == raw)
            self->m_aboutWindowController.release()->deleteLater();
    };
    panel->setupContent();
    if (m_aboutWindowController)
        m_aboutWindowController.release()->deleteLater();
    m_aboutWindowController = std::move(panel);
    m_aboutWindowController->showAsAboutPanel();
}

void AppDelegate::showLogViewer()
{
    MainWindowController *current = currentMainWindowController();
    LogViewerView::showLogViewer(current ? current->window() : nullptr);
}

void AppDelegate::showAIAssistant()
{
    // A visible assistant is brought to the front and keeps its content; a hidden or closed one is
    // replaced by a new window.
    if (m_aiAssistantWindow && m_aiAssistantWindow->isVisible()) {
        m_aiAssistantWindow->raise();
        m_aiAssistantWindow->activateWindow();
        return;
    }
    MainWindowController *current = currentMainWindowController();
    if (current)
        current->bindAssistantTools();
    auto *window = new AIAssistantWindow;
    // The assistant acts on the folder of the window it was opened over; once that one is gone,
    // on the main window in front when a message is sent.
    QPointer<MainWindowController> openedOver(current);
    QPointer<AppDelegate> self(this);
    window->setToolWindowSource([openedOver, self]() -> AIToolWindow * {
        // The guarded pointer turns null when the controller is deleted, and from then on the
        // fallback is evaluated afresh at each call.
        if (openedOver)
            return openedOver.data();
        return self ? self->currentMainWindowController() : nullptr;
    });
    ToolWindowFrame frame;
    frame.title = QStringLiteral("AI Assistant");
    frame.size = QSize(420, 600);
    frame.minimum = QSize(350, 400);
    presentToolWindow(window, current ? current->window() : nullptr, frame);
    m_aiAssistantWindow = window;
}

void AppDelegate::openLogFileLocation()
{
    const QString path = AppLogger::shared().logFileURL();
    if (path.isEmpty()) {
        AlertPresenter::Alert alert;
        alert.style = AlertPresenter::Style::Warning;
        alert.title = QStringLiteral("Log File Not Found");
        alert.message = QStringLiteral("The log file location could not be determined.");
        AlertPresenter::shared().present(alert, [](const AlertPresenter::Response &) {});
        return;
    }
    LogFileActions::revealFile(path);
}

QString AppDelegate::diagnosticTimestamp()
{
    // Local time without colons or spaces, as it becomes part of a file name, for example
    // "2024-03-09-140507" for five minutes and seven seconds past two in the afternoon.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
}

void AppDelegate::generateDiagnosticReport()
{
    MainWindowController *current = currentMainWindowController();
    QWidget *parent = current ? current->window() : QApplication::activeWindow();
    const QString proposed = QStringLiteral("velmora-diagnostic-") + diagnosticTimestamp() + QStringLiteral(".txt");
    QPointer<AppDelegate> self(this);
    // The report is built inside the callback, so it describes the program at the moment of
    // saving, while the proposed name carries the time the command was chosen. An empty path ends
    // the export without a file or a message.
    LogFileActions::chooseSaveLocation(parent, proposed, [self](const QString &path) {
        if (!self || path.isEmpty())
            return;
        QSaveFile file(path);
        const QByteArray text = self->buildDiagnosticReport().toUtf8();
        // QSaveFile writes to a temporary file and replaces the target only in commit(). If
        // opening, writing the full length or committing fails, a file already at `path` keeps its
        // old content.
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
            AlertPresenter::Alert alert;
            alert.style = AlertPresenter::Style::Warning;
            alert.title = QStringLiteral("Export Failed");
            alert.message = file.errorString();
            AlertPresenter::shared().present(alert, [](const AlertPresenter::Response &) {});
            return;
        }
        LogFileActions::revealFile(path);
    });
}

QString AppDelegate::buildDiagnosticReport() const
{
    const QString rule(48, QLatin1Char('='));
    const std::optional<QVariantMap> info = AppConfig::readDictionary(SplashWindowController::InfoResourcePath);
    // Only text values are accepted. A version stored as a plist integer arrives as qlonglong and
    // is reported as "Unknown", as is a missing key or an unreadable list.
    auto infoText = [&info](const char *key) {
        const QVariant value = info ? info->value(QString::fromLatin1(key)) : QVariant();
        return value.typeId() == QMetaType::QString ? value.toString() : QStringLiteral("Unknown");
    };
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf() returns -1 when it cannot tell, which gives 0 here. The cast comes before the
    // multiplication so that it is done in 64 bits: 4194304 pages of 4096 bytes make 17179869184
    // bytes, printed as "16.0 GB".
    const qint64 memory = pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;

    QString report;
    auto line = [&report](const QString &text) { report += text + QLatin1Char('\n'); };
    line(rule);
    line(QStringLiteral("Velmora Diagnostic Report"));
    line(rule);
    line(QStringLiteral("Generated: ")
         + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000"));
    line(QStringLiteral("App Version: ") + infoText("CFBundleShortVersionString") + QStringLiteral(" (")
         + infoText("CFBundleVersion") + QLatin1Char(')'));
    line(QStringLiteral("OS Version: ") + QSysInfo::prettyProductName() + QStringLiteral(" (")
         + QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion() + QLatin1Char(')'));
    line(QStringLiteral("Physical Memory: ")
         + QLocale::c().formattedDataSize(memory, 1, QLocale::DataSizeTraditionalFormat));
    line(QStringLiteral("Processor Count: ") + QString::number(QThread::idealThreadCount()));
    line(QString());
    line(AppLogger::shared().generateReport());
    // The Git section comes from an optional callback; without one an empty line takes its place.
    line(gitLoggerReport ? gitLoggerReport() : QString());
    line(QStringLiteral("RECENT LOGS (last 200)"));
    line(QString(50, QLatin1Char('-')));
    for (const QString &entry : AppLogger::shared().recentLogLines(200))
        line(entry);
    line(QString());
    line(rule);
    return report;
}

void AppDelegate::resetAllDefaults()
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Reset All Defaults?");
    alert.message = QStringLiteral(
        "This will reset all application settings, favorites, recent locations, and preferences to their defaults. "
        "The application will restart after resetting.\n\nThis action cannot be undone.");
    alert.buttons = {QStringLiteral("Reset and Restart"), QStringLiteral("Cancel")};
    QPointer<AppDelegate> self(this);
    AlertPresenter::shared().present(alert, [self](const AlertPresenter::Response &response) {
        // Index 0 is "Reset and Restart", the first entry of `buttons`; a different answer leaves
        // the settings untouched. The steps below depend on their order: block state saving, let
        // pending visits finish, clear, then relaunch.
        if (!self || response.buttonIndex != 0)
            return;
        // The quit that follows must not write the windows' state back into the cleared settings.
        self->prepareForResetQuit();
        // Nor may a visit still being recorded put a recent folder back after the clearing.
        self->finishRecordingRecentLocations();
        SettingsStore::clear();
        self->relaunchApplication();
    });
}

// Waits, within one overall limit, until the windows' pending visits are recorded. Windows without
// a sidebar or a files sidebar are left out. Both callers run it while the window list is still
// complete.
void AppDelegate::finishRecordingRecentLocations()
{
    QList<FavoritesSidebarController *> recorders;
    for (const auto &controller : m_windowControllers) {
        if (SidebarContainerController *sidebar = controller->sidebarContainer()) {
            if (FavoritesSidebarController *files = sidebar->filesSidebarController())
                recorders.append(files);
        }
    }
    // Every window's visits are queued first, so that they are all stored while the first is
    // waited for; then one time limit covers them all.
    for (FavoritesSidebarController *files : std::as_const(recorders))
        files->storeRecentChanges();
    const QDeadlineTimer deadline(RecentRecordMilliseconds);
    // Each wait gets only what is left of the limit: if the first window takes 2000 of the 3000
    // milliseconds, the second may use 1000. After the limit the rest are still called, with a
    // wait of 0.
    for (FavoritesSidebarController *files : std::as_const(recorders))
        files->finishRecordingRecentLocations(int(std::max<qint64>(0, deadline.remainingTime())));
}

// Starts a detached shell that outlives this process and launches the program again, then quits.
// With `sh -c`, the first argument after the command text becomes `$0`, and the quotes around it
// keep a path such as "/opt/My Apps/program" in one piece. `exec` lets the program take the
// shell's place instead of running under it.
void AppDelegate::relaunchApplication()
{
    // The path travels as an argument of its own, never inside the command text; the shell
    // waits until this process has gone.
    const QStringList arguments{QStringLiteral("-c"), QStringLiteral("sleep 0.5; exec \"$0\""),
                                QCoreApplication::applicationFilePath()};
    // An empty start function counts as a failed start. A failure is only printed, and the quit
    // below goes ahead either way.
    if (!startDetached || !startDetached(QStringLiteral("/bin/sh"), arguments))
        printLine(QStringLiteral("Failed to relaunch: the restart could not be started"));
    if (quitApplication)
        quitApplication();
}
