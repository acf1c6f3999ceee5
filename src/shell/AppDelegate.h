#pragma once

#include "assistant/ui/AIAssistantWindow.h"

#include <QList>
#include <QPointer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FavoritesMenuController;
class AuxiliaryWindowKeys;
class MainMenuBar;
class MainWindowController;
class QAction;
class QMenu;
class QWidget;
class SFTPDragSession;
class SplashWindowController;

// Starts and stops the program: installs the crash reporter, shows the splash, opens the first
// main window when the splash has gone, owns every main window controller, and saves each
// window's state when it closes or the program quits. Closing the last window quits.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence; the first main window follows when the splash has gone.
    void applicationDidFinishLaunching();
    // Opens the first main window and releases the splash; run by the splash's completion.
    void createMainWindow();
    // Opens another main window, its active pane on `folder` when given.
    MainWindowController *openNewWindow(const std::optional<QUrl> &folder = std::nullopt);
    // "New Window": another main window on the home folder.
    void newWindow();
    // The clean end of the run; runs once, when the application is about to quit.
    void applicationWillTerminate();
    // Before quitting to reset all settings: the quit then saves no window state, which would
    // otherwise write the old state back into the settings just cleared.
    void prepareForResetQuit();
    bool isQuittingForReset() const { return m_quittingForReset; }

    // The key window's controller, else the oldest open one; null when none is open.
    MainWindowController *currentMainWindowController() const;
    // Every open main window's controller, oldest first.
    QList<MainWindowController *> windowControllers() const;
    SplashWindowController *splashWindowController() const { return m_splashWindowController.get(); }

    // The shared menus of every main window; built once by applicationDidFinishLaunching.
    void setupMenuBar();
    MainMenuBar *mainMenuBar() const { return m_mainMenuBar.get(); }
    // The "Favorites" menu of the bar, empty until the favourites menu's controller (which
    // points at the first main window) fills it; null before setupMenuBar.
    QMenu *favoritesMenu() const;
    FavoritesMenuController *favoritesMenuController() const { return m_favoritesMenuController.get(); }
    // Check marks of the View menu's switches from the current settings.
    void updateViewMenuStates();

    // Application commands of the menu bar; `sender` is the chosen item (may be null).
    // The Go menu's places: "goToHome:" and the others; nothing without a local active pane.
    void goToPlace(const QByteArray &action);
    static std::optional<QString> placeFolder(const QByteArray &action);
    // "toggleShowToolbar:" and the other layout switches: flips the setting, checks the item.
    void toggleLayoutSetting(const QByteArray &action, QAction *sender);
    void toggleShowHiddenFiles(QAction *sender);
    void toggleShowTabBar();
    void customizeToolbar();
    void resetToolbar();
    void showAboutPanel();
    void showLogViewer();
    // "AI Assistant...": the stand-alone assistant window, brought to the front when it is open.
    void showAIAssistant();
    AIAssistantWindow *aiAssistantWindow() const { return m_aiAssistantWindow; }
    void openLogFileLocation();
    void generateDiagnosticReport();
    // The report's text: system facts, the logger's and the Git logger's reports, recent log lines.
    QString buildDiagnosticReport() const;
    static QString diagnosticTimestamp();
    // Asks, then clears every setting and restarts the program.
    void resetAllDefaults();
    void relaunchApplication();

    // Starts a program that outlives this one; replaced by tests.
    std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
    // Ends the application loop; replaced by tests.
    std::function<void()> quitApplication;
    // The Git logger's report for the diagnostic report; empty until the Git layer provides it.
    std::function<QString()> gitLoggerReport;

    // Handed to the splash: whether motion is reduced, and a factor on its times.
    std::function<bool()> reducesMotion;
    double splashTimeScale = 1.0;

private:
    QPointer<AIAssistantWindow> m_aiAssistantWindow;
    MainWindowController *addMainWindow();
    void windowWillClose(MainWindowController *controller);

    void registerMenuCommands();
    void setupObservers();
    MainWindowController *keyMainWindowController() const;
    // Points the favourites menu at the key main window (the first window until one is key).
    void followKeyWindowWithFavoritesMenu();
    // Stores the visits every window still has to record, all windows side by side, waiting for
    // them a few seconds in all (not per window): a stalled mount must not hold Quit or a reset.
    void finishRecordingRecentLocations();

    // Shared by every window's remote browsers and panes; declared first, it outlives them.
    std::unique_ptr<SFTPDragSession> m_sftpDragSession;
    std::vector<std::unique_ptr<MainWindowController>> m_windowControllers;
    std::unique_ptr<MainMenuBar> m_mainMenuBar;
    std::unique_ptr<AuxiliaryWindowKeys> m_auxiliaryWindowKeys;
    // Fills favoritesMenu() from a FavoritesStore of its own; it acts on the key main window.
    std::unique_ptr<FavoritesMenuController> m_favoritesMenuController;

    std::unique_ptr<SplashWindowController> m_splashWindowController;
    std::unique_ptr<SplashWindowController> m_aboutWindowController;
    bool m_quittingForReset = false;
    bool m_terminated = false;
};
