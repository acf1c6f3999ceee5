#include "MainWindowTestFixture.h"

#include "panes/ClickableTableView.h"
#include "panes/HoverPathControl.h"
#include "panes/PaneTabBarController.h"
#include "platform/FileClipboard.h"
#include "platform/NativePath.h"
#include "platform/NotificationHub.h"
#include "platform/ui/ElidedLabel.h"
#include "preview/ui/PreviewPaneController.h"
#include "preview/ui/TextPreviewView.h"
#include "settings/FavoritesStore.h"
#include "settings/PreferencesManager.h"
#include "shell/PaneSplitView.h"
#include "shell/StatusBarController.h"

#include "support/FakeSFTPTabContent.h"
#include "support/UserInput.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QSemaphore>
#include <QSplitter>
#include <QStackedWidget>
#include <QThreadPool>
#include <QToolButton>

#include <algorithm>
#include <atomic>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// One window, its left pane on "alpha" (two files) and its right pane on "beta" (one file).
class RoutingTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        window = openWindow();
        ASSERT_TRUE(show(leftPane(*window), at(QStringLiteral("alpha"))));
        ASSERT_TRUE(show(rightPane(*window), at(QStringLiteral("beta"))));
        ASSERT_EQ(window->activePaneController(), window->leftPaneController());
    }

    void TearDown() override
    {
        window.reset();
        // The shared preferences outlive the test's settings file: the next test starts from
        // the defaults.
        PreferencesManager &preferences = PreferencesManager::shared();
        preferences.setShowSidebar(true);
        preferences.setShowStatusBar(true);
        preferences.setShowPreviewPane(false);
        preferences.setShowDualPane(true);
        preferences.setHorizontalPanes(false);
        MainWindowTest::TearDown();
    }

    QString selectionText() const { return window->statusBar()->selectionInfoLabel()->text(); }
    QString folderText() const { return window->statusBar()->directoryInfoLabel()->text(); }

    static void pressTab(QWidget *target)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }

    QString branchText() const { return window->statusBar()->gitBranchButton()->text(); }

    std::unique_ptr<MainWindowController> window;
};

TEST_F(RoutingTest, TheInactivePaneLeavesTheStatusBarAndPreviewAlone)
{
    PreferencesManager::shared().setShowPreviewPane(true);
    leftPane(*window)->selectAll();
    ASSERT_EQ(selectionText(), QStringLiteral("2 items selected (2 files, 30 bytes)"));
    ASSERT_EQ(folderText(), QStringLiteral("2 items (30 bytes)"));
    const std::optional<QUrl> previewed = window->previewPane()->currentURL();

    // A listing and a selection of the right pane while the left one is active.
    write(at(QStringLiteral("beta/four.txt")), 4000);
    rightPane(*window)->refresh();
    ASSERT_TRUE(waitUntil([this] { return rightPane(*window)->displayedItems().size() == 2; }));
    EXPECT_EQ(folderText(), QStringLiteral("2 items (30 bytes)"));
    EXPECT_EQ(window->activePaneController(), window->leftPaneController());
    rightPane(*window)->selectAll();
    EXPECT_EQ(selectionText(), QStringLiteral("2 items selected (2 files, 30 bytes)"));
    EXPECT_EQ(window->previewPane()->currentURL(), previewed);

    // A status message is shown whichever pane sends it.
    emit rightPane(*window)->statusMessageShown(QStringLiteral("Copying..."));
    ASSERT_TRUE(waitUntil([this] { return window->statusBar()->statusMessageLabel()->isVisibleTo(window->statusBar()); }));
    EXPECT_EQ(window->statusBar()->statusMessageLabel()->text(), QStringLiteral("Copying..."));
}

TEST_F(RoutingTest, ActiveSelectionReachesTheStatusBarAndThePreview)
{
    PreferencesManager::shared().setShowPreviewPane(true);
    EXPECT_TRUE(window->previewPane()->isVisibleTo(window->window()));
    ClickableTableView *table = leftPane(*window)->tableView();
    table->selectRow(0);
    EXPECT_EQ(selectionText(), QStringLiteral("1 file selected (10 bytes)"));
    EXPECT_EQ(window->previewPane()->currentURL(), leftPane(*window)->displayedItems().first().url());

    leftPane(*window)->selectAll();
    EXPECT_EQ(window->previewPane()->currentURL(), std::nullopt) << "several items preview nothing";
}

TEST_F(RoutingTest, APreviewedNameThatIsNotUtf8ShowsItsOwnFile)
{
    // "caf\xE9.txt" shows as "caf\uFFFD.txt", which exists beside it with other contents.
    const QByteArray folder = QFile::encodeName(at(QStringLiteral("gamma")));
    for (const auto &[name, contents] : {std::pair<QByteArray, QByteArray>{"caf\xE9.txt", "latin-1 name\n"},
                                         {"caf\xEF\xBF\xBD.txt", "its twin\n"}}) {
        const QByteArray path = folder + '/' + name;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, contents.constData(), size_t(contents.size())), ssize_t(contents.size()));
        ::close(fd);
    }
    PreferencesManager::shared().setShowPreviewPane(true);
    ASSERT_TRUE(show(leftPane(*window), at(QStringLiteral("gamma"))));
    window->window()->show();
    ASSERT_TRUE(UserInput::activate(window->window()));

    ClickableTableView *table = leftPane(*window)->tableView();
    const QList<FileItem> shown = leftPane(*window)->displayedItems();
    PreviewPaneController *preview = window->previewPane();
    for (const QByteArray &name : {QByteArray("caf\xE9.txt"), QByteArray("caf\xEF\xBF\xBD.txt")}) {
        const auto it = std::find_if(shown.begin(), shown.end(), [&](const FileItem &item) { return item.nativeName() == name; });
        ASSERT_NE(it, shown.end());
        const QModelIndex index = table->model()->index(int(it - shown.begin()), 0);
        UserInput::click(table->viewport(), table->visualRect(index).center());
        ASSERT_TRUE(waitUntil([&] {
            return preview->currentURL() == it->url() && !preview->isPending();
        }));
        EXPECT_EQ(preview->presentation(), PreviewPaneController::Presentation::Text) << name.toStdString();
        EXPECT_EQ(preview->textPreviewView()->codeView()->toPlainText(), name.endsWith("\xE9.txt") ? QStringLiteral("latin-1 name\n") : QStringLiteral("its twin\n"));
        EXPECT_EQ(preview->fileInfoLabel()->fullText(), NativePath::visibleName(name));
    }
    // The temporary home is removed through text, which cannot reach the first name.
    ::unlink((folder + "/caf\xE9.txt").constData());
}

// A click into the other pane and Ctrl+V typed right after it, while the window was busy, reach
// the program together: the paste goes where the user clicked, not into the folder the files
// were copied from.
TEST_F(RoutingTest, ACommandRightAfterAClickActsOnThePaneClicked)
{
    window->window()->show();
    ASSERT_TRUE(UserInput::activate(window->window()));
    FileClipboard::write({url(at(QStringLiteral("alpha/one.txt")))}, false);

    ClickableTableView *right = rightPane(*window)->tableView();
    const QPoint empty(20, right->viewport()->height() - 5);
    ASSERT_FALSE(right->indexAt(empty).isValid());
    const QPointF global(right->viewport()->mapToGlobal(empty));
    QCoreApplication::postEvent(right->viewport(), new QMouseEvent(QEvent::MouseButtonPress, QPointF(empty), global,
                                                                   Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(right->viewport(), new QMouseEvent(QEvent::MouseButtonRelease, QPointF(empty), global,
                                                                   Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    QMetaObject::invokeMethod(window.get(), [this] { window->performAction("paste:", nullptr); }, Qt::QueuedConnection);

    ASSERT_TRUE(waitUntil([this] {
        return QFileInfo::exists(at(QStringLiteral("beta/one.txt"))) || QFileInfo::exists(at(QStringLiteral("alpha/one 1.txt")));
    }));
    EXPECT_TRUE(QFileInfo::exists(at(QStringLiteral("beta/one.txt"))));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("alpha/one 1.txt")))) << "pasted into the folder it came from";
    EXPECT_EQ(window->activePaneController(), window->rightPaneController());
}

TEST_F(RoutingTest, SyncBrowsingMovesOnlyTheOtherPane)
{
    window->setSyncBrowsingEnabled(true);
    ASSERT_TRUE(show(leftPane(*window), at(QStringLiteral("gamma"))));
    ASSERT_TRUE(waitUntil([this] {
        return !rightPane(*window)->isListing() && rightPane(*window)->currentDirectory() == url(at(QStringLiteral("gamma")));
    }));

    // The inactive pane does not move the active one.
    ASSERT_TRUE(show(rightPane(*window), at(QStringLiteral("beta"))));
    spinEventLoop(50);
    EXPECT_EQ(leftPane(*window)->currentDirectory(), url(at(QStringLiteral("gamma"))));

    window->setSyncBrowsingEnabled(false);
    ASSERT_TRUE(show(leftPane(*window), at(QStringLiteral("alpha"))));
    spinEventLoop(50);
    EXPECT_EQ(rightPane(*window)->currentDirectory(), url(at(QStringLiteral("beta"))));
}

TEST_F(RoutingTest, AClickMakesThatPaneActiveAndDimsTheOther)
{
    EXPECT_FALSE(window->leftPaneController()->isDimmed());
    EXPECT_TRUE(window->rightPaneController()->isDimmed());
    EXPECT_TRUE(leftPane(*window)->viewIndicatorBar()->isVisibleTo(leftPane(*window)->view()));

    rightPane(*window)->notifyPaneClicked();
    EXPECT_EQ(window->activePaneController(), window->leftPaneController()) << "the switch waits for the event loop";
    ASSERT_TRUE(waitUntil([this] { return window->activePaneController() == window->rightPaneController(); }));
    EXPECT_TRUE(window->leftPaneController()->isDimmed());
    EXPECT_FALSE(window->rightPaneController()->isDimmed());
    EXPECT_FALSE(leftPane(*window)->viewIndicatorBar()->isVisibleTo(leftPane(*window)->view()));
    EXPECT_EQ(folderText(), QStringLiteral("1 item"));
    EXPECT_EQ(selectionText(), QString());

    // A pane of another window changes nothing here.
    PaneViewController stranger;
    stranger.notifyPaneClicked();
    spinEventLoop(20);
    EXPECT_EQ(window->activePaneController(), window->rightPaneController());
}

TEST_F(RoutingTest, TabSwitchesPanesWithinItsOwnWindowOnly)
{
    auto second = openWindow();
    ASSERT_EQ(second->activePaneController(), second->leftPaneController());

    pressTab(leftPane(*window)->tableView());
    EXPECT_EQ(window->activePaneController(), window->rightPaneController());
    EXPECT_EQ(second->activePaneController(), second->leftPaneController());
    pressTab(rightPane(*window)->pathControl());
    EXPECT_EQ(window->activePaneController(), window->leftPaneController());

    // Posted by a pane of the other window, the switch is that window's alone.
    NotificationHub::shared().post(PaneViewController::switchPaneFocusNotification,
                                   static_cast<const PaneTabContent *>(leftPane(*second))->notificationSender());
    EXPECT_EQ(second->activePaneController(), second->rightPaneController());
    EXPECT_EQ(window->activePaneController(), window->leftPaneController());

    // A text field keeps its Tab.
    QLineEdit field(leftPane(*window)->view());
    pressTab(&field);
    EXPECT_EQ(window->activePaneController(), window->leftPaneController());

    // With one pane shown, the hidden pane never becomes active.
    PreferencesManager::shared().setShowDualPane(false);
    pressTab(leftPane(*window)->tableView());
    EXPECT_EQ(window->activePaneController(), window->leftPaneController());
    EXPECT_EQ(second->activePaneController(), second->leftPaneController()) << "hiding the right pane hands over";
}

TEST_F(RoutingTest, TabHandsTheKeyboardToTheViewTheOtherPaneShows)
{
    const struct {
        ViewMode mode;
        const char *name;
    } cases[] = {{ViewMode::list, "list"}, {ViewMode::icon, "icons"}, {ViewMode::column, "columns"}};
    for (const auto &shown : cases) {
        rightPane(*window)->setViewMode(shown.mode);
        leftPane(*window)->tableView()->setFocus();
        pressTab(leftPane(*window)->tableView());
        ASSERT_EQ(window->activePaneController(), window->rightPaneController());
        const QWidget *view = rightPane(*window)->view()->findChild<QStackedWidget *>()->currentWidget();
        const QWidget *focused = window->window()->focusWidget();
        EXPECT_TRUE(focused && (focused == view || view->isAncestorOf(focused))) << shown.name;
        window->setActivePane(window->leftPaneController());
    }
}

TEST_F(RoutingTest, ABranchChangeRereadsTheRepositoryFigures)
{
    std::atomic<bool> switched = false;
    window->gitStatusProvider = [&switched](const QString &) -> std::optional<GitRepositoryStatus> {
        return GitRepositoryStatus{switched ? "feature" : "main"};
    };
    window->updateGitStatusBar();
    ASSERT_TRUE(waitUntil([this] { return branchText() == QStringLiteral(" main"); }));

    // Git operations announce the change from their own threads.
    switched = true;
    QThreadPool::globalInstance()->start([] {
        NotificationHub::shared().post(PaneViewController::branchSwitchedNotification);
    });
    EXPECT_TRUE(waitUntil([this] { return branchText() == QStringLiteral(" feature"); }));
}

TEST_F(RoutingTest, ARemoteTabHidesTheRepositoryFiguresAndALateAnswerStaysAway)
{
    QSemaphore slowMayAnswer;
    QSemaphore slowAsked;
    std::atomic<int> runs = 0;
    window->gitStatusProvider = [&](const QString &) -> std::optional<GitRepositoryStatus> {
        if (runs++ == 0)
            return GitRepositoryStatus{"main"};
        slowAsked.release();
        slowMayAnswer.acquire();
        return GitRepositoryStatus{"stale"};
    };
    window->updateGitStatusBar();
    ASSERT_TRUE(waitUntil([this] { return branchText() == QStringLiteral(" main"); }));
    window->updateGitStatusBar();
    ASSERT_TRUE(slowAsked.tryAcquire(1, 5000));

    // A remote tab comes to the front while the local tab's answer is on its way.
    PaneTabBarController *tabBar = window->leftPaneController()->tabBarController();
    tabBar->onSFTPBrowserRequested = [](const TabContentType::Connection &) {
        return std::make_unique<FakeSFTPTabContent>();
    };
    ASSERT_TRUE(tabBar->addSFTPTab({QUuid::createUuid(), QStringLiteral("server")}));
    spinEventLoop(20);
    EXPECT_TRUE(window->statusBar()->gitBranchButton()->isHidden());
    slowMayAnswer.release();
    QThreadPool::globalInstance()->waitForDone();
    spinEventLoop(50);
    EXPECT_TRUE(window->statusBar()->gitBranchButton()->isHidden());
    EXPECT_NE(branchText(), QStringLiteral(" stale"));
}

TEST_F(RoutingTest, AddToFavoritesAddsOnceWithSeveralWindows)
{
    auto second = openWindow();
    const qsizetype before = window->favoritesStore().favorites().size();
    leftPane(*window)->addCurrentDirectoryToFavorites();
    ASSERT_TRUE(waitUntil([&] { return window->favoritesStore().favorites().size() == before + 1; }));
    spinEventLoop(20);
    FavoritesStore fresh;
    EXPECT_EQ(fresh.favorites().size(), before + 1);
    EXPECT_EQ(fresh.favorites().last().url, url(at(QStringLiteral("alpha"))));
    EXPECT_EQ(fresh.favorites().last().name, QStringLiteral("alpha"));
}

TEST_F(RoutingTest, LayoutSettingsReachEveryWindow)
{
    auto second = openWindow();
    PreferencesManager &preferences = PreferencesManager::shared();
    preferences.setShowSidebar(false);
    preferences.setShowStatusBar(false);
    for (const MainWindowController *w : {window.get(), second.get()}) {
        EXPECT_FALSE(w->sidebarArea()->isVisibleTo(w->window()));
        EXPECT_FALSE(w->statusBar()->isVisibleTo(w->window()));
    }

    preferences.setHorizontalPanes(true);
    spinEventLoop(20);
    EXPECT_EQ(window->splitView()->orientation(), Qt::Vertical);
    EXPECT_TRUE(window->splitView()->showsSecondPane());
    const PaneSplitView *split = window->splitView();
    EXPECT_NEAR(split->firstPaneSize(), (split->extent() - split->handleWidth()) / 2.0, 1);

    // A notice without its Boolean changes nothing.
    NotificationHub::shared().post(QStringLiteral("ShowSidebarChanged"));
    NotificationHub::shared().post(QStringLiteral("ShowStatusBarChanged"), nullptr,
                                   {{QStringLiteral("showStatusBar"), QStringLiteral("yes")}});
    EXPECT_FALSE(window->sidebarVisible());
    EXPECT_FALSE(window->statusBarVisible());

    // Hiding the second pane while it is active hands the activity to the left one first.
    window->setActivePane(window->rightPaneController());
    preferences.setShowDualPane(false);
    EXPECT_EQ(window->activePaneController(), window->leftPaneController());
    EXPECT_FALSE(window->splitView()->showsSecondPane());
    preferences.setShowDualPane(true);
    spinEventLoop(20);
    EXPECT_TRUE(window->splitView()->showsSecondPane());
}

} // namespace

TEST_F(MainWindowTest, ActionsAreAnsweredOnlyOnceRegistered)
{
    MainWindowController window;
    int runs = 0;
    EXPECT_FALSE(window.respondsToAction("customAction:"));
    EXPECT_FALSE(window.performAction("customAction:"));
    window.setActionHandler("customAction:", [&runs](QAction *) { ++runs; });
    EXPECT_TRUE(window.respondsToAction("customAction:"));
    EXPECT_TRUE(window.performAction("customAction:"));
    EXPECT_EQ(runs, 1);
    window.setActionHandler("customAction:", {});
    EXPECT_FALSE(window.performAction("customAction:"));
    EXPECT_EQ(runs, 1);
}
