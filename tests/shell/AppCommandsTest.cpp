#include "MainWindowTestFixture.h"

#include "logging/AppLogger.h"
#include "logging/ui/LogViewerFileActions.h"
#include "platform/SettingsStore.h"
#include "settings/PreferencesManager.h"
#include "shell/AppDelegate.h"
#include "shell/MainMenuBar.h"
#include "sidebar/FavoritesMenuController.h"
#include "sidebar/FavoritesSidebarController.h"
#include "sidebar/SidebarContainerController.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

class AppCommandsTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        delegate = std::make_unique<AppDelegate>();
        delegate->startDetached = [this](const QString &program, const QStringList &arguments) {
            started.append(QStringList{program} + arguments);
            return true;
        };
        delegate->quitApplication = [this] { ++quits; };
        delegate->setupMenuBar();
        LogFileActions::setSaveLocationChooser([this](QWidget *, const QString &name, LogFileActions::SaveCompletion done) {
            proposedNames.append(name);
            done(savePath);
        });
        LogFileActions::setFileRevealer([this](const QString &path) { revealed.append(path); });
    }

    void TearDown() override
    {
        LogFileActions::setSaveLocationChooser({});
        LogFileActions::setFileRevealer({});
        delegate.reset();
        PreferencesManager &preferences = PreferencesManager::shared();
        preferences.setShowDualPane(true);
        preferences.setShowPreviewPane(false);
        MainWindowTest::TearDown();
    }

    QAction *item(const QByteArray &action) const { return delegate->mainMenuBar()->findAction(action); }

    std::unique_ptr<AppDelegate> delegate;
    QList<QStringList> started;
    int quits = 0;
    QString savePath;
    QStringList proposedNames;
    QStringList revealed;
};

TEST_F(AppCommandsTest, GoPlacesAreTheLinuxFolders)
{
    const QString home = QDir::homePath();
    const std::pair<const char *, QString> places[] = {
        {"goToComputer:", "/"},
        {"goToHome:", home},
        {"goToDesktop:", QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)},
        {"goToDocuments:", QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)},
        {"goToDownloads:", QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)},
        {"goToApplications:", "/usr/share/applications"},
    };
    for (const auto &[action, folder] : places)
        EXPECT_EQ(AppDelegate::placeFolder(action), std::optional<QString>(folder)) << action;
    EXPECT_TRUE(AppDelegate::placeFolder("goToNetwork:").has_value());
    EXPECT_FALSE(AppDelegate::placeFolder("goToNowhere:").has_value());

    MainWindowController *window = delegate->openNewWindow(url(at(QStringLiteral("alpha"))));
    ASSERT_TRUE(settle(*window));
    delegate->mainMenuBar()->trigger(item("goToComputer:"));
    EXPECT_TRUE(waitUntil([window] { return leftPane(*window)->currentDirectory() == url(QStringLiteral("/")); }));
}

TEST_F(AppCommandsTest, LayoutSwitchesFlipTheSettingAndTheirCheckMarks)
{
    MainWindowController *window = delegate->openNewWindow();
    ASSERT_TRUE(settle(*window));
    PreferencesManager &preferences = PreferencesManager::shared();
    ASSERT_TRUE(preferences.showDualPane());
    QAction *onePane = item("toggleDualPane:");
    delegate->mainMenuBar()->trigger(onePane);
    EXPECT_FALSE(preferences.showDualPane());
    EXPECT_TRUE(onePane->isChecked()) << "checked while one pane is shown";
    delegate->mainMenuBar()->trigger(onePane);
    EXPECT_TRUE(preferences.showDualPane());
    EXPECT_FALSE(onePane->isChecked());

    // A change made elsewhere reaches the View menu through the notifications.
    preferences.setShowPreviewPane(true);
    EXPECT_TRUE(item("toggleShowPreview:")->isChecked());
    preferences.setShowDualPane(false);
    EXPECT_TRUE(onePane->isChecked());
    EXPECT_TRUE(item("toggleShowToolbar:")->isChecked()) << "\"Hide Toolbar\" is checked while the toolbar shows";
}

TEST_F(AppCommandsTest, HiddenFilesSwitchChangesOnlyTheKeyPanesFolder)
{
    MainWindowController *window = delegate->openNewWindow(url(at(QStringLiteral("alpha"))));
    ASSERT_TRUE(settle(*window));
    ASSERT_TRUE(show(leftPane(*window), at(QStringLiteral("alpha"))));
    window->window()->activateWindow();
    ASSERT_TRUE(waitUntil([window] { return QApplication::activeWindow() == window->window(); }));
    PreferencesManager &preferences = PreferencesManager::shared();
    const bool before = preferences.showHiddenFiles(at(QStringLiteral("alpha")));
    const bool elsewhere = preferences.showHiddenFiles(at(QStringLiteral("beta")));
    QAction *hidden = item("toggleShowHiddenFiles:");
    delegate->mainMenuBar()->trigger(hidden);
    EXPECT_EQ(preferences.showHiddenFiles(at(QStringLiteral("alpha"))), !before);
    EXPECT_EQ(leftPane(*window)->showsHiddenFiles(), !before);
    EXPECT_EQ(hidden->isChecked(), !before);
    EXPECT_EQ(preferences.showHiddenFiles(at(QStringLiteral("beta"))), elsewhere);
    delegate->mainMenuBar()->trigger(hidden);
    EXPECT_EQ(preferences.showHiddenFiles(at(QStringLiteral("alpha"))), before);
}

TEST_F(AppCommandsTest, DiagnosticReportHasItsSectionsInOrder)
{
    AppLogger::shared().clearRecentEntries();
    delegate->gitLoggerReport = [] { return QStringLiteral("GIT REPORT"); };
    const QString empty = delegate->buildDiagnosticReport();
    EXPECT_TRUE(empty.contains(QStringLiteral("RECENT LOGS (last 200)\n") + QString(50, '-') + QStringLiteral("\n\n")
                               + QString(48, '=') + QStringLiteral("\n")))
        << "without entries the section holds only its rule";

    VLOG_INFO(AppLogger::Category::General, QStringLiteral("first diagnostic line"));
    VLOG_ERROR(AppLogger::Category::Git, QStringLiteral("second diagnostic line"));
    const QStringList lines = delegate->buildDiagnosticReport().split(QLatin1Char('\n'));
    const QString rule(48, QLatin1Char('='));
    ASSERT_GT(lines.size(), 12);
    EXPECT_EQ(lines[0], rule);
    EXPECT_EQ(lines[1], QStringLiteral("Velmora Diagnostic Report"));
    EXPECT_EQ(lines[2], rule);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Generated: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000$")).match(lines[3]).hasMatch())
        << qPrintable(lines[3]);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^App Version: \\S+ \\(\\S+\\)$")).match(lines[4]).hasMatch()) << qPrintable(lines[4]);
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("OS Version: ")));
    EXPECT_TRUE(lines[6].startsWith(QStringLiteral("Physical Memory: ")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Processor Count: [1-9]\\d*$")).match(lines[7]).hasMatch());
    EXPECT_EQ(lines[8], QString());
    const QStringList loggerReport = AppLogger::shared().generateReport().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.mid(9, loggerReport.size()), loggerReport);
    const int git = int(lines.indexOf(QStringLiteral("GIT REPORT")));
    const int recent = int(lines.indexOf(QStringLiteral("RECENT LOGS (last 200)")));
    ASSERT_GT(git, 9);
    ASSERT_GT(recent, git);
    EXPECT_EQ(lines[recent + 1], QString(50, QLatin1Char('-')));
    const QStringList entries = AppLogger::shared().recentLogLines(200);
    EXPECT_EQ(lines.mid(recent + 2, entries.size()), entries);
    EXPECT_TRUE(lines[recent + 2].contains(QStringLiteral("first diagnostic line")));
    EXPECT_EQ(lines.mid(recent + 2 + entries.size()), QStringList({QString(), rule, QString()}));
}

TEST_F(AppCommandsTest, DiagnosticReportIsSavedAndRevealedOrItsFailureShown)
{
    savePath = tempHome.home() + QStringLiteral("/report.txt");
    delegate->generateDiagnosticReport();
    ASSERT_EQ(proposedNames.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^velmora-diagnostic-\\d{4}-\\d\\d-\\d\\d-\\d{6}\\.txt$"))
                    .match(proposedNames.first())
                    .hasMatch())
        << qPrintable(proposedNames.first());
    QFile saved(savePath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().startsWith(QByteArray(48, '=') + "\nVelmora Diagnostic Report\n"));
    EXPECT_EQ(revealed, QStringList({savePath}));

    savePath = tempHome.home() + QStringLiteral("/missing/folder/report.txt");
    delegate->generateDiagnosticReport();
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown().back().title, QStringLiteral("Export Failed"));
    EXPECT_EQ(revealed.size(), 1);

    // Cancelled: nothing written, nothing shown.
    savePath.clear();
    delegate->generateDiagnosticReport();
    EXPECT_EQ(alerts->shown().size(), 1u);
}

TEST_F(AppCommandsTest, ResetClearsTheSettingsAndRelaunchesWithoutSavingThemBack)
{
    MainWindowController *window = delegate->openNewWindow(url(at(QStringLiteral("alpha"))));
    ASSERT_TRUE(settle(*window));
    SettingsStore::setValue(QStringLiteral("VelmoraFavorites"), QStringLiteral("[]"));
    SettingsStore::setValue(QStringLiteral("ToolbarDisplayMode"), QStringLiteral("iconOnly"));

    alerts->answer(1); // Cancel
    delegate->mainMenuBar()->trigger(item("resetAllDefaults:"));
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown().back().title, QStringLiteral("Reset All Defaults?"));
    EXPECT_EQ(alerts->shown().back().buttons, QStringList({"Reset and Restart", "Cancel"}));
    EXPECT_TRUE(alerts->shown().back().message.endsWith(QStringLiteral("restart after resetting.\n\nThis action cannot be undone.")));
    EXPECT_TRUE(SettingsStore::contains(QStringLiteral("VelmoraFavorites")));
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(quits, 0);

    alerts->answer(0);
    delegate->mainMenuBar()->trigger(item("resetAllDefaults:"));
    EXPECT_FALSE(SettingsStore::contains(QStringLiteral("VelmoraFavorites")));
    EXPECT_FALSE(SettingsStore::contains(QStringLiteral("ToolbarDisplayMode")));
    ASSERT_EQ(started.size(), 1);
    const QStringList &command = started.first();
    ASSERT_EQ(command.size(), 4);
    EXPECT_EQ(command[0], QStringLiteral("/bin/sh"));
    EXPECT_EQ(command[1], QStringLiteral("-c"));
    EXPECT_FALSE(command[2].contains(QCoreApplication::applicationFilePath())) << "the path is no part of the script";
    EXPECT_EQ(command[3], QCoreApplication::applicationFilePath());
    EXPECT_EQ(quits, 1);

    // The quit that follows, down to the windows' teardown, writes nothing back into the
    // cleared settings.
    delegate->applicationWillTerminate();
    for (const char *key : {"MainWindowFrame", "LeftPaneDirectory", "RightPaneDirectory"})
        EXPECT_FALSE(SettingsStore::contains(QString::fromLatin1(key))) << key;
    delegate.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(SettingsStore::open()->allKeys(), QStringList());
}

// A visit still being recorded when the reset clears the settings is stored first, so it cannot
// put a recent folder back into the cleared settings after them.
TEST_F(AppCommandsTest, ResetWaitsForAVisitBeingRecorded)
{
    MainWindowController *window = delegate->openNewWindow(url(at(QStringLiteral("alpha"))));
    ASSERT_TRUE(settle(*window));
    FavoritesSidebarController *files = window->sidebarContainer()->filesSidebarController();
    ASSERT_NE(files, nullptr);
    ASSERT_TRUE(waitUntil([files] { return !files->isRecordingRecentLocations(); }));
    // A slow file system: the visit's write comes a moment after it was asked for.
    files->setRecentUpdateGate([] { QThread::msleep(300); });
    ASSERT_TRUE(show(leftPane(*window), at(QStringLiteral("beta"))));
    ASSERT_TRUE(files->isRecordingRecentLocations());

    alerts->answer(0);
    delegate->mainMenuBar()->trigger(item("resetAllDefaults:"));
    ASSERT_EQ(quits, 1);
    ASSERT_TRUE(waitUntil([files] { return !files->isRecordingRecentLocations(); }));
    EXPECT_EQ(SettingsStore::open()->allKeys(), QStringList());
}

// Every window's visits are stored side by side before the reset clears the settings, under one
// time limit for them all: a window whose store is slow does not hold back the next one's.
TEST_F(AppCommandsTest, ResetStoresTheVisitsOfEveryWindowSideBySide)
{
    MainWindowController *first = delegate->openNewWindow(url(at(QStringLiteral("alpha"))));
    MainWindowController *second = delegate->openNewWindow(url(at(QStringLiteral("alpha"))));
    ASSERT_TRUE(settle(*first));
    ASSERT_TRUE(settle(*second));
    FavoritesSidebarController *slow = first->sidebarContainer()->filesSidebarController();
    FavoritesSidebarController *other = second->sidebarContainer()->filesSidebarController();
    ASSERT_NE(slow, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !slow->isRecordingRecentLocations() && !other->isRecordingRecentLocations(); }));
    // The first window's store goes on once the second window's has begun, or after two seconds
    // (within the reset's limit) when that one waits for the first to be done.
    QSemaphore otherBegan;
    std::atomic<bool> resetting{false};
    std::atomic<bool> asked{false};
    std::atomic<bool> sawOther{false};
    slow->setRecentUpdateGate([&] {
        if (resetting && !asked.exchange(true))
            sawOther = otherBegan.tryAcquire(1, 2000);
    });
    other->setRecentUpdateGate([&] {
        if (resetting)
            otherBegan.release();
    });
    ASSERT_TRUE(show(leftPane(*first), at(QStringLiteral("beta"))));
    ASSERT_TRUE(show(leftPane(*second), at(QStringLiteral("beta"))));
    ASSERT_TRUE(slow->isRecordingRecentLocations());
    ASSERT_TRUE(other->isRecordingRecentLocations());

    alerts->answer(0);
    resetting = true;
    delegate->mainMenuBar()->trigger(item("resetAllDefaults:"));
    ASSERT_EQ(quits, 1);
    ASSERT_TRUE(waitUntil([&] { return !slow->isRecordingRecentLocations() && !other->isRecordingRecentLocations(); }));
    slow->setRecentUpdateGate({});
    other->setRecentUpdateGate({});
    EXPECT_TRUE(asked.load()) << "the first window's visit was never stored";
    EXPECT_TRUE(sawOther.load()) << "the second window's visit was stored only after the first window's";
    EXPECT_EQ(SettingsStore::open()->allKeys(), QStringList());
}

TEST_F(AppCommandsTest, TheRelaunchScriptStartsTheProgramNamedByItsArgument)
{
    // Run the script for real, with a harmless program in place of this one.
    const QString marker = tempHome.home() + QStringLiteral("/ran");
    QStringList arguments;
    delegate->startDetached = [&arguments](const QString &, const QStringList &args) {
        arguments = args;
        return true;
    };
    delegate->relaunchApplication();
    ASSERT_EQ(arguments.size(), 3);
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {arguments[0], arguments[1], QStringLiteral("/usr/bin/touch"), marker});
    ASSERT_TRUE(shell.waitForFinished(5000));
    EXPECT_FALSE(QFile::exists(marker)) << "only the program itself is started, with no arguments";
    shell.start(QStringLiteral("/bin/sh"), {arguments[0], arguments[1], QStringLiteral("/usr/bin/true")});
    ASSERT_TRUE(shell.waitForFinished(5000));
    EXPECT_EQ(shell.exitCode(), 0);
}

TEST_F(AppCommandsTest, TheTabBarSwitchWaitsForTheWindowToAnswer)
{
    MainWindowController *window = delegate->openNewWindow();
    ASSERT_TRUE(settle(*window));
    QAction *tabBar = item("toggleShowTabBar:");
    window->setActionHandler("toggleTabBar:", {});
    delegate->mainMenuBar()->validateItems();
    EXPECT_FALSE(tabBar->isEnabled());
    int toggles = 0;
    window->setActionHandler("toggleTabBar:", [&toggles](QAction *) { ++toggles; });
    delegate->mainMenuBar()->validateItems();
    EXPECT_TRUE(tabBar->isEnabled());
    delegate->mainMenuBar()->trigger(tabBar);
    EXPECT_EQ(toggles, 1);
}

TEST_F(AppCommandsTest, TheFavoritesMenuFollowsTheStoreAndTheFirstWindow)
{
    QMenu *menu = delegate->favoritesMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(delegate->favoritesMenuController(), nullptr);
    EXPECT_FALSE(menu->actions().isEmpty()) << "filled before any window exists";
    delegate->createMainWindow();
    ASSERT_EQ(delegate->windowControllers().size(), 1);
    EXPECT_EQ(delegate->favoritesMenuController()->mainWindowController(), delegate->windowControllers().first());
}

} // namespace
