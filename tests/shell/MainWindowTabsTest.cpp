#include "MainWindowTestFixture.h"

#include "panes/ClickableTableView.h"
#include "panes/PaneTab.h"
#include "panes/PaneTabBarController.h"
#include "panes/PaneTabBarView.h"
#include "settings/FavoritesStore.h"
#include "settings/PreferencesManager.h"
#include "shell/PaneSplitView.h"
#include "shell/StatusBarController.h"
#include "shell/ToolbarController.h"

#include "support/FakeSFTPTabContent.h"
#include "support/UnansweredMount.h"

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QToolButton>

#include <chrono>
#include <optional>

#include <gtest/gtest.h>

namespace {

using TabRef = std::shared_ptr<PaneTab>;

// One window, its left pane on "alpha" (two files), its right pane on "beta" (one file).
class MainWindowTabsTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        window = openWindow();
        ASSERT_TRUE(show(leftPane(*window), at(QStringLiteral("alpha"))));
        ASSERT_TRUE(show(rightPane(*window), at(QStringLiteral("beta"))));
        left = window->leftPaneController()->tabBarController();
        right = window->rightPaneController()->tabBarController();
    }

    void TearDown() override
    {
        window.reset();
        // The shared preferences outlive the test's settings file.
        PreferencesManager::shared().setShowDualPane(true);
        MainWindowTest::TearDown();
    }

    QString folderText() const { return window->statusBar()->directoryInfoLabel()->text(); }
    QString alphaText() const { return QStringLiteral("2 items (30 bytes)"); }

    // Waits until the tab's pane shows `path`.
    bool shows(const TabRef &tab, const QString &path)
    {
        PaneViewController *pane = tab->paneViewController();
        const bool done = waitUntil([pane, path] { return !pane->isListing() && pane->currentDirectory() == url(path); });
        QCoreApplication::processEvents();
        return done;
    }

    static QStringList titles(const PaneTabBarController *tabBar)
    {
        QStringList result;
        for (const TabRef &tab : tabBar->tabs())
            result << (tab == tabBar->activeTab() ? QStringLiteral("*") : QString()) + tab->title();
        return result;
    }

    // A drop of `mime` at the end of `strip`.
    static bool drop(PaneTabBarView *strip, const QMimeData *mime)
    {
        const QPointF point(strip->width() - 40, 10);
        QDragEnterEvent enter(point.toPoint(), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(strip, &enter);
        QDragMoveEvent move(point.toPoint(), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(strip, &move);
        QDropEvent dropEvent(point, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(strip, &dropEvent);
        return dropEvent.isAccepted();
    }

    std::unique_ptr<MainWindowController> window;
    PaneTabBarController *left = nullptr;
    PaneTabBarController *right = nullptr;
};

TEST_F(MainWindowTabsTest, AClickOnABackgroundTabsPaneBringsTabAndPaneForward)
{
    const TabRef beta = right->activeTab();
    const TabRef gamma = right->addNewTab(url(at(QStringLiteral("gamma"))));
    ASSERT_TRUE(shows(gamma, at(QStringLiteral("gamma"))));
    right->selectTab(beta);
    ASSERT_EQ(window->activePaneController(), window->leftPaneController());
    EXPECT_EQ(folderText(), alphaText()) << "the inactive pane's tabs leave the status bar alone";

    gamma->paneViewController()->notifyPaneClicked();
    ASSERT_TRUE(waitUntil([this] { return window->activePaneController() == window->rightPaneController(); }));
    EXPECT_EQ(right->activeTab(), gamma);
    EXPECT_EQ(folderText(), QStringLiteral("Empty folder"));
    EXPECT_TRUE(window->leftPaneController()->isDimmed());
    EXPECT_FALSE(window->rightPaneController()->isDimmed());
    EXPECT_TRUE(gamma->paneViewController()->viewIndicatorBar()->isVisibleTo(gamma->paneViewController()->view()));
    EXPECT_FALSE(leftPane(*window)->viewIndicatorBar()->isVisibleTo(leftPane(*window)->view()));

    // A click on the strip of the active pane: the status bar follows the tab.
    right->didSelectTab(beta);
    EXPECT_EQ(folderText(), QStringLiteral("1 item"));
    spinEventLoop(20);
    EXPECT_EQ(window->activePaneController(), window->rightPaneController());
}

TEST_F(MainWindowTabsTest, TabCommandsActOnTheActivePane)
{
    const TabRef first = left->activeTab();
    ASSERT_TRUE(window->performAction("newTab:"));
    ASSERT_EQ(left->tabs().size(), 2);
    EXPECT_EQ(right->tabs().size(), 1);
    const TabRef second = left->activeTab();
    ASSERT_TRUE(shows(second, at(QStringLiteral("alpha")))) << "a new tab opens the active tab's folder";
    second->paneViewController()->navigate(url(at(QStringLiteral("beta"))));
    ASSERT_TRUE(shows(second, at(QStringLiteral("beta"))));
    EXPECT_EQ(folderText(), QStringLiteral("1 item")) << "the new tab reports to the window";
    EXPECT_EQ(titles(left), (QStringList{"alpha", "*beta"}));

    window->performAction("selectPreviousTab:");
    EXPECT_EQ(left->activeTab(), first);
    EXPECT_EQ(folderText(), alphaText());
    window->performAction("selectNextTab:");
    EXPECT_EQ(left->activeTab(), second);
    EXPECT_EQ(folderText(), QStringLiteral("1 item"));

    window->performAction("closeTab:");
    EXPECT_EQ(titles(left), QStringList{"*alpha"});
    EXPECT_EQ(folderText(), alphaText());
    window->performAction("closeTab:");
    EXPECT_EQ(titles(left), QStringList{"*alpha"}) << "the last tab stays";
    window->performAction("reopenLastClosedTab:");
    EXPECT_EQ(titles(left), (QStringList{"alpha", "*beta"}));
    EXPECT_EQ(left->activeTab(), second);
    EXPECT_EQ(folderText(), QStringLiteral("1 item"));

    window->performAction("toggleTabBar:");
    EXPECT_FALSE(left->tabBarView()->isVisibleTo(window->window()));
    EXPECT_FALSE(right->tabBarView()->isVisibleTo(window->window()));
    window->performAction("toggleTabBar:");
    EXPECT_TRUE(left->tabBarView()->isVisibleTo(window->window()));

    // A tab added with the other pane's "+" makes that pane active, and the commands are its.
    right->tabBarView()->addTabButton()->click();
    ASSERT_TRUE(waitUntil([this] { return window->activePaneController() == window->rightPaneController(); }));
    EXPECT_EQ(right->tabs().size(), 2);
    window->performAction("closeTab:");
    EXPECT_EQ(right->tabs().size(), 1);
    window->performAction("newTab:");
    EXPECT_EQ(right->tabs().size(), 2);
    EXPECT_EQ(left->tabs().size(), 2);
}

TEST_F(MainWindowTabsTest, TheKeyboardFollowsTheShownTabAndTheActivePane)
{
    const auto keyboardIn = [this](const TabRef &tab) {
        const QWidget *focused = window->window()->focusWidget();
        const QWidget *view = tab->contentController()->view();
        return focused && (focused == view || view->isAncestorOf(focused));
    };
    EXPECT_TRUE(keyboardIn(left->activeTab())) << "the keyboard starts in the active pane";
    const struct {
        const char *command;
        int tabs;
    } steps[] = {{"newTab:", 2}, {"selectPreviousTab:", 2}, {"selectNextTab:", 2}, {"closeTab:", 1},
                 {"reopenLastClosedTab:", 2}};
    for (const auto &step : steps) {
        ASSERT_TRUE(window->performAction(step.command));
        ASSERT_EQ(left->tabs().size(), step.tabs) << step.command;
        EXPECT_TRUE(keyboardIn(left->activeTab())) << step.command;
    }

    // A click on the other pane's strip takes the keyboard there with the activity.
    right->didSelectTab(right->activeTab());
    ASSERT_TRUE(waitUntil([this] { return window->activePaneController() == window->rightPaneController(); }));
    EXPECT_TRUE(keyboardIn(right->activeTab()));

    // So does a tab dropped on the other strip.
    const TabRef moving = left->activeTab();
    std::unique_ptr<QMimeData> mime(left->tabBarView()->beginDragSession(moving));
    EXPECT_TRUE(drop(right->tabBarView(), mime.get()));
    left->tabBarView()->endDragSession(Qt::MoveAction, QPoint());
    ASSERT_EQ(right->activeTab(), moving);
    EXPECT_TRUE(keyboardIn(moving));
}

TEST_F(MainWindowTabsTest, BackAndForwardFollowTheShownTab)
{
    const QAction *back = window->toolbarController()->backSegment();
    const QAction *forward = window->toolbarController()->forwardSegment();
    ASSERT_TRUE(back && forward);
    ASSERT_FALSE(leftPane(*window)->navigationManager().backStack().isEmpty());
    EXPECT_TRUE(back->isEnabled());

    // A new tab has no history yet; the tab before it still has its own.
    window->performAction("newTab:");
    EXPECT_FALSE(back->isEnabled());
    window->performAction("selectPreviousTab:");
    EXPECT_TRUE(back->isEnabled());
    // Back from the pane itself: the buttons and the tab follow once the folder is listed.
    const std::optional<QUrl> before = leftPane(*window)->currentDirectory();
    leftPane(*window)->goBack();
    ASSERT_TRUE(waitUntil([this, before] {
        return !leftPane(*window)->isListing() && leftPane(*window)->currentDirectory() != before;
    }));
    EXPECT_TRUE(forward->isEnabled());
    const QUrl shown = *leftPane(*window)->currentDirectory();
    EXPECT_EQ(left->activeTab()->contentType().url(), shown);
    EXPECT_EQ(left->activeTab()->title(), PaneTab::lastPathComponent(shown));

    // A remote tab has no history at all.
    left->onSFTPBrowserRequested = [](const TabContentType::Connection &) {
        return std::make_unique<FakeSFTPTabContent>();
    };
    left->addSFTPTab({QUuid::createUuid(), QStringLiteral("server")});
    EXPECT_FALSE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());
}

TEST_F(MainWindowTabsTest, ATabDroppedOnTheOtherStripMovesThere)
{
    const TabRef beta = right->activeTab();
    const TabRef gamma = right->addNewTab(url(at(QStringLiteral("gamma"))));
    ASSERT_TRUE(shows(gamma, at(QStringLiteral("gamma"))));

    std::unique_ptr<QMimeData> mime(right->tabBarView()->beginDragSession(gamma));
    ASSERT_TRUE(mime);
    EXPECT_TRUE(drop(left->tabBarView(), mime.get()));
    right->tabBarView()->endDragSession(Qt::MoveAction, QPoint());
    EXPECT_EQ(titles(left), (QStringList{"alpha", "*gamma"}));
    EXPECT_EQ(titles(right), QStringList{"*beta"});
    EXPECT_EQ(window->activePaneController(), window->leftPaneController());
    EXPECT_EQ(folderText(), QStringLiteral("Empty folder"));

    // The moved pane reports to its new side and renames its tab there.
    gamma->paneViewController()->navigate(url(at(QStringLiteral("beta"))));
    ASSERT_TRUE(shows(gamma, at(QStringLiteral("beta"))));
    EXPECT_EQ(titles(left), (QStringList{"alpha", "*beta"}));
    EXPECT_EQ(folderText(), QStringLiteral("1 item"));

    // The right pane's only local tab stays; a payload naming no pane of this window does nothing.
    mime.reset(right->tabBarView()->beginDragSession(beta));
    drop(left->tabBarView(), mime.get());
    right->tabBarView()->endDragSession(Qt::MoveAction, QPoint());
    TabDragData stranger = *left->makeTabDragData(left->activeTab());
    stranger.sourcePaneId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    window->tabCommands().receiveTabFromOtherPane(stranger, 0, window->rightPaneController());
    EXPECT_EQ(titles(left), (QStringList{"alpha", "*beta"}));
    EXPECT_EQ(titles(right), QStringList{"*beta"});
}

TEST_F(MainWindowTabsTest, ATabReleasedOutsideTheStripsOnlyWritesATearOffRequest)
{
    std::unique_ptr<QMimeData> mime(left->tabBarView()->beginDragSession(left->activeTab()));
    testing::internal::CaptureStdout();
    left->tabBarView()->endDragSession(Qt::IgnoreAction, QPoint(640, 480));
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Velmora: Tab tear-off requested for 'alpha' at (640, 480)\n"), std::string::npos) << output;
    EXPECT_EQ(titles(left), QStringList{"*alpha"});
}

TEST_F(MainWindowTabsTest, FoldersOpenInANewTabOrTheOtherPane)
{
    window->tabCommands().openInNewTab(url(at(QStringLiteral("gamma"))));
    EXPECT_EQ(titles(left), (QStringList{"alpha", "*gamma"}));

    window->tabCommands().openInOtherPane(url(at(QStringLiteral("alpha"))));
    ASSERT_TRUE(shows(right->activeTab(), at(QStringLiteral("alpha"))));
    EXPECT_EQ(window->activePaneController(), window->leftPaneController());

    // With one pane shown, the other pane is shown first, everywhere and for good.
    PreferencesManager::shared().setShowDualPane(false);
    window->tabCommands().openInOtherPane(url(at(QStringLiteral("beta"))));
    EXPECT_TRUE(PreferencesManager::shared().showDualPane());
    ASSERT_TRUE(shows(right->activeTab(), at(QStringLiteral("beta"))));
    EXPECT_TRUE(window->splitView()->showsSecondPane());
    EXPECT_EQ(window->activePaneController(), window->leftPaneController());
}

TEST_F(MainWindowTabsTest, RemoteTabsAreFoundLeftPaneFirst)
{
    for (PaneTabBarController *tabBar : {left, right})
        tabBar->onSFTPBrowserRequested = [](const TabContentType::Connection &) {
            return std::make_unique<FakeSFTPTabContent>();
        };
    const QUuid server = QUuid::createUuid();
    EXPECT_FALSE(window->tabCommands().findSFTPTab(server));
    const TabRef onRight = right->addSFTPTab({server, QStringLiteral("server")});
    EXPECT_EQ(window->tabCommands().findSFTPTab(server), onRight);
    const TabRef onLeft = left->addSFTPTab({server, QStringLiteral("server")});
    EXPECT_EQ(window->tabCommands().findSFTPTab(server), onLeft);
    EXPECT_FALSE(window->tabCommands().findSFTPTab(QUuid::createUuid()));

    // An active remote tab: no figures, and commands find no local pane.
    EXPECT_EQ(folderText(), QStringLiteral("Empty folder"));
    EXPECT_EQ(window->statusBar()->selectionInfoLabel()->text(), QString());
    window->performAction("newTab:");
    EXPECT_EQ(left->activeTab()->contentType().url(), url(QDir::homePath())) << "a new tab beside a remote one opens home";
}

TEST_F(MainWindowTabsTest, AddToFavoritesFromATabAddsItsFolder)
{
    left->didRequestAddToFavorites(left->activeTab());
    const QList<Favorite> favorites = window->favoritesStore().favorites();
    ASSERT_FALSE(favorites.isEmpty());
    EXPECT_EQ(favorites.last().url, url(at(QStringLiteral("alpha"))));
    EXPECT_EQ(favorites.last().name, QStringLiteral("alpha"));
}

// The window's tabs beside a folder on a mount that no longer answers.
class MainWindowUnansweredMountTest : public MainWindowTabsTest
{
protected:
    void SetUp() override
    {
        // Before the window's threads, so that they see the mount too.
        privateMounts = UnansweredMount::enterPrivateMountNamespace();
        MainWindowTabsTest::SetUp();
    }

    std::optional<QString> privateMounts;
};

TEST_F(MainWindowUnansweredMountTest, ATabWhoseFolderIsNotReadYetHasNoFolderFiguresToShow)
{
    if (privateMounts)
        GTEST_SKIP() << privateMounts->toStdString();
    UnansweredMount mount(at(QStringLiteral("unanswered")));
    if (!mount.isMounted())
        GTEST_SKIP() << mount.failure().toStdString();
    mount.failOnReleaseOrAfter(std::chrono::seconds(10));
    const TabRef alpha = left->activeTab();
    const TabRef waiting = left->addNewTab(url(mount.path()));
    ASSERT_EQ(left->activeTab(), waiting);
    ASSERT_TRUE(waiting->paneViewController()->isListing());
    EXPECT_EQ(folderText(), QString()) << "a folder not read yet is not an empty one";

    left->selectTab(alpha);
    EXPECT_EQ(folderText(), alphaText());
    left->selectTab(waiting);
    EXPECT_EQ(folderText(), QString());

    mount.release();
    EXPECT_FALSE(mount.releasedLate());
    EXPECT_TRUE(waitUntil([&] { return !waiting->paneViewController()->isListing(); }, 10000));
}

} // namespace

TEST_F(MainWindowTabsTest, TheActiveRemoteTabsSelectionReachesTheStatusBar)
{
    left->onSFTPBrowserRequested = [](const TabContentType::Connection &) {
        return std::make_unique<FakeSFTPTabContent>();
    };
    const TabRef remote = left->addSFTPTab({QUuid::createUuid(), QStringLiteral("server")});
    SFTPTabContent *browser = remote->sftpBrowser();
    const SelectionStats stats{3, 1024, 2, 1};
    emit browser->selectionChanged(stats);
    EXPECT_EQ(window->statusBar()->selectionInfoLabel()->text(), StatusBarController::selectionText(stats));
}
