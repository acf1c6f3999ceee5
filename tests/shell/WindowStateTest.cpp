/*
 * Checks how a main window's frame, pane folders and divider are stored and brought back. The
 * first three tests feed tables of rectangles straight to WindowStateStore's functions, so no
 * window is needed. The fixture tests write or read the settings and open real windows, comparing
 * what is on screen with what was stored. The settings are the channel between one window and the
 * next, so a test seeds them before it opens the window that is to read them.
 */
#include "MainWindowTestFixture.h"

#include "platform/SettingsStore.h"
#include "settings/PreferencesManager.h"
#include "shell/PaneSplitView.h"
#include "shell/WindowStateStore.h"

#include <QMainWindow>

#include <QScopeGuard>

#include <gtest/gtest.h>

namespace {

// Frames are text of the form {{x, y}, {width, height}}. Spaces between the parts are allowed and
// fractions round to the nearest whole number, so {900.4, 700.6} becomes 900 by 701. A zero or
// negative side, a missing number, a far too large coordinate or other text gives no value instead
// of a partly filled rectangle.
TEST(WindowStateStoreTest, FrameTextParsesBackOnlyWhenItHasAnArea)
{
    struct Case {
        const char *text;
        std::optional<QRect> expected;
    };
    const Case cases[] = {
        {"{{10, 20}, {800, 600}}", QRect(10, 20, 800, 600)},
        {" { {-5,0} , {900.4, 700.6} } ", QRect(-5, 0, 900, 701)},
        {"{{10, 20}, {0, 600}}", std::nullopt},
        {"{{10, 20}, {800, 0}}", std::nullopt},
        {"{{10, 20}, {-800, 600}}", std::nullopt},
        {"{{10, 20}, {800}}", std::nullopt},
        {"{{1e9, 20}, {800, 600}}", std::nullopt},
        {"{{99999999, 20}, {800, 600}}", std::nullopt},
        {"800x600", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WindowStateStore::parseFrame(QString::fromLatin1(c.text)), c.expected) << c.text;

    const QRect frame(-120, 35, 1200, 800);
    // Written and parsed again, a frame must be the same rectangle, including a negative x as on a
    // screen left of the primary one.
    EXPECT_EQ(WindowStateStore::frameText(frame), QStringLiteral("{{-120, 35}, {1200, 800}}"));
    EXPECT_EQ(WindowStateStore::parseFrame(WindowStateStore::frameText(frame)), frame);
}

// A frame is moved first and shrunk only if it can't fit. In the second case 900 + 1200 passes the
// right edge at 1600, so x becomes 1600 - 1200 = 400, and 300 + 800 passes 1000, so y becomes 200.
// On the second screen the right edge is 1600 + 1280 = 2880, which gives x = 1680, and y is 1024 -
// 800 = 224.
TEST(WindowStateStoreTest, FramesAreFittedOntoAVisibleScreen)
{
    const QRect primary(0, 0, 1600, 1000);
    const QRect secondary(1600, 0, 1280, 1024);
    struct Case {
        const char *name;
        QRect frame;
        QList<QRect> screens;
        QRect expected;
    };
    const Case cases[] = {
        {"inside stays", QRect(100, 50, 1200, 800), {primary}, QRect(100, 50, 1200, 800)},
        {"over the right edge moves in", QRect(900, 300, 1200, 800), {primary}, QRect(400, 200, 1200, 800)},
        {"above the top moves down", QRect(100, -300, 1200, 800), {primary}, QRect(100, 0, 1200, 800)},
        {"on no screen goes to the primary one", QRect(-5000, 4000, 1200, 800), {primary, secondary},
         QRect(0, 1000 - 800, 1200, 800)},
        {"larger than the screen shrinks", QRect(0, 0, 3000, 2000), {primary}, primary},
        {"mostly on the second screen stays there", QRect(2000, 500, 1200, 800), {primary, secondary},
         QRect(1680, 224, 1200, 800)},
        {"no screens: unchanged", QRect(-5000, 4000, 1200, 800), {}, QRect(-5000, 4000, 1200, 800)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WindowStateStore::fitToScreens(c.frame, c.screens), c.expected) << c.name;
}

// A new window is offset from the previous one by CascadeStep in both directions. The first case
// leaves 1000 - 850 = 150 pixels below the frame, so it expects a step no larger than that. In the
// second case 200 + 800 already touches the bottom edge, so a further step restarts one step in
// from the corner of the same screen.
TEST(WindowStateStoreTest, NewWindowsCascadeAndStartAgainAtTheScreensCorner)
{
    const QRect primary(0, 0, 1600, 1000);
    const QRect secondary(1600, 0, 1280, 1024);
    const int step = WindowStateStore::CascadeStep;
    struct Case {
        const char *name;
        QRect previous;
        QList<QRect> screens;
        QRect expected;
    };
    const Case cases[] = {
        {"a step right and down", QRect(100, 50, 1200, 800), {primary}, QRect(100 + step, 50 + step, 1200, 800)},
        {"off the bottom: back to the corner", QRect(300, 200, 1200, 800), {primary},
         QRect(step, step, 1200, 800)},
        {"on the second screen, in its corner", QRect(1680, 224, 1200, 800), {primary, secondary},
         QRect(1600 + step, step, 1200, 800)},
        {"no screens: the step alone", QRect(0, 0, 1200, 800), {}, QRect(step, step, 1200, 800)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WindowStateStore::cascadedFrame(c.previous, c.screens), c.expected) << c.name;
}

class WindowStateTest : public MainWindowTest
{
protected:
    // A frame the test screen can hold, away from the screen's corner.
    static QRect testFrame()
    {
        // Without a screen the fallback rectangle stands in, so the helper still returns a usable
        // frame.
        const QRect screen = WindowStateStore::availableScreenAreas().value(0, QRect(0, 0, 1600, 1000));
        // Fitting keeps the frame valid on a small test screen; on 1600 by 1000 it stays 1000 by
        // 640 at (7, 9).
        return WindowStateStore::fitToScreens(QRect(screen.topLeft() + QPoint(7, 9), QSize(1000, 640)), {screen});
    }

    // Reads the settings directly, so a test can check what was written apart from what a new
    // window makes of it.
    static QString storedText(const QString &key) { return SettingsStore::value(key).toString(); }
};

// The first window lives in its own block and is gone before the second opens, so the second can
// get the state only from what was saved.
TEST_F(WindowStateTest, StateComesBackInTheNextWindow)
{
    QRect frame;
    {
        auto window = openWindow();
        ASSERT_TRUE(show(leftPane(*window), at(QStringLiteral("alpha"))));
        ASSERT_TRUE(show(rightPane(*window), at(QStringLiteral("beta"))));
        window->window()->setGeometry(testFrame());
        // Gives the platform time to apply the geometry before it is read back; the frame compared
        // later is this one, not the one asked for.
        spinEventLoop(20);
        // As the platform placed it.
        frame = window->window()->geometry();
        window->splitView()->placeDivider(260);
        // Checked before saving: if the split view didn't accept 260, the later comparisons would
        // fail for a reason that has nothing to do with storage.
        ASSERT_EQ(window->splitView()->firstPaneSize(), 260);
        window->saveWindowState();
    }
    EXPECT_EQ(storedText(QStringLiteral("LeftPaneDirectory")), at(QStringLiteral("alpha")));
    EXPECT_EQ(storedText(QStringLiteral("RightPaneDirectory")), at(QStringLiteral("beta")));
    EXPECT_EQ(SettingsStore::value(QStringLiteral("SplitViewLeftWidth")).toDouble(), 260);
    EXPECT_EQ(WindowStateStore::parseFrame(storedText(QStringLiteral("MainWindowFrame"))), frame);

    auto window = openWindow();
    spinEventLoop(20);
    EXPECT_EQ(leftPane(*window)->currentDirectory(), url(at(QStringLiteral("alpha"))));
    EXPECT_EQ(rightPane(*window)->currentDirectory(), url(at(QStringLiteral("beta"))));
    EXPECT_EQ(window->window()->geometry(), frame);
    EXPECT_EQ(window->splitView()->firstPaneSize(), 260);
}

// The four stored values are a removed folder, a path ending in a file name, a relative path and
// an empty string. The right pane's valid folder must still open, since the fallback is decided
// per pane.
TEST_F(WindowStateTest, AFolderThatIsNoLongerThereFallsBackToTheRootAlone)
{
    QDir().mkpath(at(QStringLiteral("gone")));
    QDir(at(QStringLiteral("gone"))).removeRecursively();
    const QString cases[] = {at(QStringLiteral("gone")), at(QStringLiteral("alpha/one.txt")), QStringLiteral("tree/alpha"),
                             QString()};
    for (const QString &stored : cases) {
        // Both keys are written on each pass, so no pass depends on what the previous window left
        // behind.
        SettingsStore::setValue(QStringLiteral("LeftPaneDirectory"), stored);
        SettingsStore::setValue(QStringLiteral("RightPaneDirectory"), at(QStringLiteral("beta")));
        auto window = openWindow();
        EXPECT_EQ(leftPane(*window)->currentDirectory(), url(QStringLiteral("/"))) << qPrintable(stored);
        EXPECT_EQ(rightPane(*window)->currentDirectory(), url(at(QStringLiteral("beta")))) << qPrintable(stored);
    }
}

TEST_F(WindowStateTest, AnUnusableFrameOrDividerIsSkippedAndTheRestApplies)
{
    // The temporary window is gone at the end of this statement, so its geometry is copied. It is
    // the size a window gets without a stored frame.
    const QRect initial = openWindow()->window()->geometry();
    for (const char *frame : {"{{10, 10}, {0, 600}}", "{{10, 10}, {900, 0}}", "not a frame"}) {
        SettingsStore::setValue(QStringLiteral("MainWindowFrame"), QString::fromLatin1(frame));
        SettingsStore::setValue(QStringLiteral("SplitViewLeftWidth"), QStringLiteral("wide"));
        SettingsStore::setValue(QStringLiteral("LeftPaneDirectory"), at(QStringLiteral("alpha")));
        auto window = openWindow();
        spinEventLoop(20);
        EXPECT_EQ(window->window()->geometry(), initial) << frame;
        EXPECT_EQ(leftPane(*window)->currentDirectory(), url(at(QStringLiteral("alpha")))) << frame;
        const PaneSplitView *split = window->splitView();
        // Without a usable width the divider sits in the middle of the space left beside the
        // handle. An extent of 1000 with a handle of 1 gives 499.5, so a difference of one pixel
        // is allowed for rounding.
        EXPECT_NEAR(split->firstPaneSize(), (split->extent() - split->handleWidth()) / 2.0, 1) << frame;
    }
}

TEST_F(WindowStateTest, AFrameOffEveryScreenIsBroughtBack)
{
    SettingsStore::setValue(QStringLiteral("MainWindowFrame"), QStringLiteral("{{-9000, 7000}, {900, 600}}"));
    auto window = openWindow();
    const QRect screen = WindowStateStore::availableScreenAreas().value(0);
    ASSERT_FALSE(screen.isEmpty());
    // The platform may push the window by its frame's width.
    const QRect placed = window->window()->geometry();
    // The corner and the centre are tested instead of the whole rectangle, because a small push by
    // the platform could take the far edges past the screen.
    EXPECT_TRUE(screen.contains(placed.topLeft()) && screen.contains(placed.center()))
        << qPrintable(WindowStateStore::frameText(placed));
    EXPECT_LE(placed.height(), screen.height());
}

TEST_F(WindowStateTest, WithOnePaneTheDividerIsNeitherRestoredNorSaved)
{
    SettingsStore::setValue(QStringLiteral("SplitViewLeftWidth"), 230);
    // The preferences are the process's: the next test gets its two panes back.
    const bool dualPane = PreferencesManager::shared().showDualPane();
    // Runs on an early return from a failed assertion too. It is declared before the window, so
    // the window is destroyed before the preference changes back.
    const auto restore = qScopeGuard([dualPane] { PreferencesManager::shared().setShowDualPane(dualPane); });
    PreferencesManager::shared().setShowDualPane(false);
    auto window = openWindow();
    spinEventLoop(20);
    EXPECT_FALSE(window->splitView()->showsSecondPane());
    EXPECT_EQ(window->activePaneController(), window->leftPaneController());

    // The seeded value is removed first, so a key found after saving could only have been written
    // by that save. The folder key checked below shows that the save did take place.
    SettingsStore::remove(QStringLiteral("SplitViewLeftWidth"));
    window->saveWindowState();
    EXPECT_FALSE(SettingsStore::contains(QStringLiteral("SplitViewLeftWidth")));
    EXPECT_TRUE(SettingsStore::contains(QStringLiteral("LeftPaneDirectory")));
}

} // namespace
