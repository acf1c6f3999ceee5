#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MainWindowController;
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

    // Handed to the splash: whether motion is reduced, and a factor on its times.
    std::function<bool()> reducesMotion;
    double splashTimeScale = 1.0;

private:
    MainWindowController *addMainWindow();
    void windowWillClose(MainWindowController *controller);

    std::vector<std::unique_ptr<MainWindowController>> m_windowControllers;
    std::unique_ptr<SplashWindowController> m_splashWindowController;
    bool m_quittingForReset = false;
    bool m_terminated = false;
};
