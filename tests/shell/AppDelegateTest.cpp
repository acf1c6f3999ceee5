/*
 * Drives AppDelegate through launch, opening and closing windows, and quitting, then checks the
 * windows, the log and the stored settings. Tests of the launch go through launch() and wait for
 * the splash to give way to the main window; the others open windows directly and call
 * applicationWillTerminate() themselves where they need it. The logger, the crash reporter and the
 * settings are reached through shared access, so the order of clean-up matters. The quit tests at
 * the end run a helper program in its own process and judge it by its exit and its output.
 */
#include "MainWindowTestFixture.h"

#include "logging/AppLogger.h"
#include "logging/CrashReport.h"
#include "logging/CrashReporter.h"
#include "logging/ui/CrashReportView.h"
#include "platform/SettingsStore.h"
#include "shell/AppDelegate.h"
#include "shell/SplashWindowController.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

class AppDelegateTest : public MainWindowTest
{
protected:
    void TearDown() override
    {
        // The crash reporter and the logger are the process's. A launched run ends cleanly,
        // as a real one does, so the next test's launch finds no unclean exit to report, and
        // no report is left pending to open a window in a later test.
        if (m_launched)
            delegate->applicationWillTerminate();
        // Comes after the terminate call and before the base class takes its set-up down; the
        // delegate is likewise destroyed while that set-up still stands.
        CrashReporter::shared().setPendingCrashReport(std::nullopt);
        delegate.reset();
        MainWindowTest::TearDown();
    }

    // Launches with the splash's times cut to a twentieth.
    void launch()
    {
        m_launched = true;
        // Has to be set before the launch call, which already puts the splash on screen.
        delegate->splashTimeScale = 0.05;
        delegate->applicationDidFinishLaunching();
    }

    // Waits for exactly this many windows, since the first one opens only some time after launch()
    // returns. False means the time ran out.
    bool waitForWindows(int count)
    {
        return waitUntil([this, count] { return delegate->windowControllers().size() == count; });
    }

    // Where each message first appears in the logger's ring; -1 when it does not.
    static QList<int> positions(const QStringList &messages)
    {
        QStringList logged;
        for (const AppLogger::LogEntry &entry : AppLogger::shared().filteredEntries())
            logged.append(entry.message);
        QList<int> result;
        // Whole messages are compared, so "Application terminating" does not match "Application
        // terminating cleanly". The index also serves as a position in filteredEntries().
        for (const QString &message : messages)
            result.append(int(logged.indexOf(message)));
        return result;
    }

    // Built with the fixture, before SetUp() runs, so the constructor cannot count on anything
    // prepared there.
    std::unique_ptr<AppDelegate> delegate = std::make_unique<AppDelegate>();
    // Set by launch() alone; tells TearDown() whether there is a run to end.
    bool m_launched = false;
};

TEST_F(AppDelegateTest, LaunchRunsInOrderAndQuitSavesTheWindows)
{
    // Only this run's lines: earlier tests in the process log the same ones.
    AppLogger::shared().clearRecentEntries();
    launch();
    ASSERT_NE(delegate->splashWindowController(), nullptr);
    EXPECT_TRUE(delegate->splashWindowController()->window()->isVisible());
    EXPECT_TRUE(delegate->windowControllers().isEmpty()) << "the main window waits for the splash";

    ASSERT_TRUE(waitForWindows(1));
    MainWindowController *window = delegate->windowControllers().first();
    // The splash may outlast the opening of the main window, so its end is waited for separately.
    ASSERT_TRUE(waitUntil([this] { return delegate->splashWindowController() == nullptr; }));
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_EQ(delegate->currentMainWindowController(), window);
    ASSERT_TRUE(settle(*window));
    ASSERT_TRUE(show(leftPane(*window), at(QStringLiteral("alpha"))));

    // TearDown() calls this once more, because the test went through launch(); the delegate has to
    // bear a second call.
    delegate->applicationWillTerminate();
    const QList<int> order = positions({QStringLiteral("Crash reporter installed"), QStringLiteral("Application launching"),
                                        QStringLiteral("Application terminating"),
                                        QStringLiteral("Application terminating cleanly")});
    // With the first position at 0 or above and each later one greater than the one before, a
    // missing line fails too: its -1 can never be greater. Positions 0, 1, 7, 8 pass; 0, 1, -1, 8
    // do not.
    EXPECT_GE(order[0], 0);
    for (int i = 1; i < order.size(); ++i)
        EXPECT_GT(order[i], order[i - 1]) << "log line " << i;
    const AppLogger::LogEntry launching = AppLogger::shared().filteredEntries().at(order[1]);
    EXPECT_EQ(launching.logLevel(), AppLogger::Level::Info);
    EXPECT_EQ(launching.category, QStringLiteral("General"));

    EXPECT_EQ(SettingsStore::value(QStringLiteral("LeftPaneDirectory")).toString(), at(QStringLiteral("alpha")));
    EXPECT_TRUE(SettingsStore::contains(QStringLiteral("MainWindowFrame")));
    EXPECT_FALSE(QFile::exists(tempHome.dataHome() + QStringLiteral("/Velmora/Crashes/app_state.json")))
        << "a clean exit leaves no running marker";
}

TEST_F(AppDelegateTest, ThePreviousRunsCrashReportIsShownOnTheFirstWindow)
{
    // Where the process's crash reporter looks: the test program's home, not this test's.
    QDir().mkpath(CrashReporter::shared().crashFolder());
    CrashReport previous;
    previous.timestamp = QDateTime::currentDateTimeUtc().addSecs(-60);
    previous.appVersion = QStringLiteral("0.1.0 (1)");
    previous.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    previous.crashType = CrashType::Signal;
    previous.signal = QStringLiteral("SIGSEGV (Segmentation Fault)");
    QFile pending(CrashReporter::shared().pendingCrashFileURL());
    ASSERT_TRUE(pending.open(QIODevice::WriteOnly));
    pending.write(previous.toJsonBytes());
    // Closed before the launch, so that the whole report is on disk when the delegate looks for
    // it.
    pending.close();

    launch();
    ASSERT_TRUE(waitForWindows(1));
    QMainWindow *mainWindow = delegate->windowControllers().first()->window();
    QDialog *report = nullptr;
    // The dialog is recognised by the CrashReportView inside it, among all visible top-level
    // windows, and may appear later than the main window.
    ASSERT_TRUE(waitUntil([&report] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible()
                && dialog->findChild<CrashReportView *>())
                report = dialog;
        }
        return report != nullptr;
    }));
    EXPECT_EQ(report->parentWidget(), mainWindow);
    report->close();
}

// Both windows save to the same keys, so the last to save wins: alpha after the first window
// closes, beta after the quit.
TEST_F(AppDelegateTest, ClosingAWindowSavesItAndTheLastOneStandingIsSavedLast)
{
    MainWindowController *first = delegate->openNewWindow(url(at(QStringLiteral("alpha"))));
    MainWindowController *second = delegate->openNewWindow();
    ASSERT_TRUE(settle(*first));
    ASSERT_TRUE(settle(*second));
    EXPECT_EQ(leftPane(*first)->currentDirectory(), url(at(QStringLiteral("alpha"))));
    ASSERT_TRUE(show(leftPane(*second), at(QStringLiteral("beta"))));

    first->window()->close();
    // Checked straight after close() with no events processed between, so the controller must
    // leave the list during the close itself.
    EXPECT_EQ(delegate->windowControllers(), QList<MainWindowController *>{second});
    EXPECT_EQ(SettingsStore::value(QStringLiteral("LeftPaneDirectory")).toString(), at(QStringLiteral("alpha")));

    delegate->applicationWillTerminate();
    EXPECT_EQ(SettingsStore::value(QStringLiteral("LeftPaneDirectory")).toString(), at(QStringLiteral("beta")));
}

TEST_F(AppDelegateTest, NewWindowOpensOnTheHomeFolder)
{
    delegate->openNewWindow(url(at(QStringLiteral("alpha"))));
    // The window already open shows alpha, so a new window that copied its folder would fail the
    // check below.
    delegate->newWindow();
    ASSERT_EQ(delegate->windowControllers().size(), 2);
    MainWindowController *window = delegate->windowControllers().last();
    ASSERT_TRUE(settle(*window));
    EXPECT_EQ(leftPane(*window)->currentDirectory(), url(QDir::homePath()));
}

TEST_F(AppDelegateTest, QuittingForAResetSavesNoState)
{
    MainWindowController *first = delegate->openNewWindow(url(at(QStringLiteral("alpha"))));
    delegate->openNewWindow(url(at(QStringLiteral("beta"))));
    ASSERT_TRUE(settle(*first));

    // Must come before the close and the quit, the two moments at which the other tests see state
    // being saved.
    delegate->prepareForResetQuit();
    // Starts from empty settings, so a key found at the end can only have been written by the
    // close or the quit.
    SettingsStore::clear();
    first->window()->close();
    delegate->applicationWillTerminate();
    for (const char *key : {"MainWindowFrame", "SplitViewLeftWidth", "LeftPaneDirectory", "RightPaneDirectory"})
        EXPECT_FALSE(SettingsStore::contains(QString::fromLatin1(key))) << key;
}

TEST(AppQuitTest, QuitInAnOpenAlertEndsTheRunWithoutAnsweringIt)
{
    // An alert that refuses to close unanswered, and a prompt whose field has the keyboard.
    for (const char *kind : {"alert", "prompt"}) {
        // Declared before the process and so destroyed after it: the home outlives the program.
        // Each kind gets a new one.
        const TempHome home;
        QProcess program;
        program.start(QStringLiteral(QUIT_WITH_ALERT_HELPER_PATH), {QString::fromLatin1(kind)});
        ASSERT_TRUE(program.waitForStarted());
        const bool finished = program.waitForFinished(10000);
        // Killed before the ASSERT leaves the test, so a hung helper is not left running.
        if (!finished)
            program.kill();
        ASSERT_TRUE(finished) << kind << ": still running 10 s after Quit";
        const QByteArray output = program.readAllStandardOutput();
        // Checked along with the exit code, which means nothing after a crash.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << kind;
        EXPECT_EQ(program.exitCode(), 0) << kind << ": " << output.toStdString();
        EXPECT_TRUE(output.contains("exited 0")) << kind << ": " << output.toStdString();
        // The exit code alone would not show this: a quit that first answered the alert could also
        // end with 0.
        EXPECT_FALSE(output.contains("answered")) << kind << ": Quit answered the alert";
    }
}

TEST(AppQuitTest, QuitDuringACopyStopsItAsCancelDoes)
{
    const TempHome home;
    QProcess program;
    program.start(QStringLiteral(QUIT_WITH_ALERT_HELPER_PATH), {QStringLiteral("copy")});
    ASSERT_TRUE(program.waitForStarted());
    const bool finished = program.waitForFinished(20000);
    if (!finished)
        program.kill();
    ASSERT_TRUE(finished) << "still running 20 s after Quit";
    const QString output = QString::fromUtf8(program.readAllStandardOutput());
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("exited 0"))) << output.toStdString();
    // The copy waits at its sixth file for Quit to cancel it: five or six copies, not 200.
    const QRegularExpressionMatch copied = QRegularExpression(QStringLiteral("copied (\\d+)")).match(output);
    // Needed before the number is read: without a match the captured text is empty, toInt() gives
    // 0, and the limit below would pass.
    ASSERT_TRUE(copied.hasMatch()) << output.toStdString();
    EXPECT_LE(copied.captured(1).toInt(), 6) << "the copy went on after Quit";
}

} // namespace
