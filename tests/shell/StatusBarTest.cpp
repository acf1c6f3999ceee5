/*
 * Tests the status bar at three levels: static text and path helpers, a bare StatusBarController
 * fed by hand, and a full window whose gitStatusProvider supplies the repository figures. The
 * bare-bar tests show the bar, call it and then process events before they read visibility or
 * geometry. In the window tests updateGitStatusBar hands the folder to the provider on a pool
 * thread, and the answer reaches the bar through the event loop. Those tests therefore wait for a
 * condition instead of reading the bar straight after the call.
 */
#include "MainWindowTestFixture.h"
#include "support/FakeSFTPTabContent.h"

#include "panes/HoverPathControl.h"
#include "panes/PaneCellText.h"
#include "panes/PaneContainerController.h"
#include "panes/PaneTabBarController.h"
#include "platform/NativePath.h"
#include "platform/ui/BusyIndicator.h"
#include "shell/StatusBarController.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMetaMethod>
#include <QProgressBar>
#include <QSemaphore>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

TEST(StatusBarTextTest, SelectionAndFolderTexts)
{
    struct Case {
        // The initialisers give count, bytes, files and folders in that order, so {2, 10, 1, 1} is
        // two items, one file and one folder, with 10 bytes between them.
        SelectionStats stats;
        QString text;
    };
    // A single item is named as a file or folder, and several items get a breakdown in brackets. A
    // lone folder shows no size, while two folders without bytes do read "Zero bytes".
    const Case selections[] = {
        {{0, 0, 0, 0}, ""},
        {{1, 2048, 1, 0}, "1 file selected (2 KB)"},
        {{1, 0, 0, 1}, "1 folder selected"},
        {{3, 3000, 3, 0}, "3 items selected (3 files, 3 KB)"},
        {{2, 10, 1, 1}, "2 items selected (1 file, 1 folder, 10 bytes)"},
        {{5, 5000, 3, 2}, "5 items selected (3 files, 2 folders, 5 KB)"},
        {{2, 0, 0, 2}, "2 items selected (2 folders, Zero bytes)"},
        {{1, 1, 1, 0}, "1 file selected (1 byte)"},
    };
    for (const Case &c : selections)
        EXPECT_EQ(StatusBarController::selectionText(c.stats), c.text) << c.stats.count << " " << c.stats.fileCount;

    // The tuple is item count, total bytes and hidden count. Units are decimal: 70000 bytes must
    // read 70 KB, where units of 1024 would give 68. The hidden count matters when nothing is
    // shown: {0, 0, 4} names four hidden items, but {2, 1500000, 3} says nothing of its three.
    const std::tuple<int, qint64, int, QString> folders[] = {
        {0, 0, 0, "Empty folder"},
        {1, 4096, 0, "1 item"},
        {7, 70000, 0, "7 items (70 KB)"},
        {3, 999, 0, "3 items (999 bytes)"},
        {2, 1500000, 0, "2 items (1.5 MB)"},
        {0, 0, 1, "1 item hidden by the filter"},
        {0, 0, 4, "4 items hidden by the filter"},
        {2, 1500000, 3, "2 items (1.5 MB)"},
    };
    for (const auto &[count, total, hidden, text] : folders)
        EXPECT_EQ(StatusBarController::directoryText(count, total, hidden), text) << count << " " << hidden;
}

TEST(StatusBarTextTest, ItemPathFolders)
{
    // Turns the folder URLs back into local paths, so the cases below can be written as plain
    // strings.
    auto paths = [](const QString &item) {
        QStringList result;
        for (const QUrl &folder : StatusBarController::pathFolders(QUrl::fromLocalFile(item)))
            result.append(folder.toLocalFile());
        return result;
    };
    // An item directly under the root gives an empty list, not one holding "/". The root appears
    // once there is at least one folder below it.
    EXPECT_EQ(paths("/notes.txt"), QStringList());
    EXPECT_EQ(paths("/usr/notes.txt"), QStringList({"/", "/usr"}));
    EXPECT_EQ(paths("/usr/share/notes.txt"), QStringList({"/", "/usr", "/usr/share"}));
    EXPECT_EQ(paths("/usr/share/"), QStringList({"/", "/usr"})) << "a folder's path ends at its parent";
    // A folder whose name is not UTF-8 is itself, not its look-alike.
    EXPECT_EQ(StatusBarController::pathFolders(NativePath::toUrl("/srv/dir\xff/notes.txt")).last(),
              NativePath::toUrl("/srv/dir\xff"));
}

struct GitCase {
    const char *name;
    const char *currentBranch; // null: detached head
    int ahead, behind, staged, modified, untracked, conflicted;
    QString branch;     // empty: every control hidden
    QString statusText; // empty: status button hidden
    // Compared only when statusText is not empty, so its value has no effect in rows that hide the
    // status button.
    bool orange;
    QString syncTip;    // empty: sync button hidden
    bool conflicts;
};

class StatusBarGitTest : public ::testing::TestWithParam<GitCase>
{
};

TEST_P(StatusBarGitTest, FiguresAndVisibility)
{
    const GitCase &c = GetParam();
    StatusBarController bar;
    // A child widget reports isVisible only while its window is shown. Without this call the
    // checks that expect a visible control would fail.
    bar.show();
    GitRepositoryStatus status;
    // With a null name currentBranch stays unset while the counts are still filled in. The
    // detached-head row uses this to prove that figures of 3 everywhere do not bring any control
    // back.
    if (c.currentBranch)
        status.currentBranch = QString::fromLatin1(c.currentBranch);
    status.aheadCount = c.ahead;
    status.behindCount = c.behind;
    status.stagedCount = c.staged;
    status.modifiedCount = c.modified;
    status.untrackedCount = c.untracked;
    status.conflictedCount = c.conflicted;
    bar.updateGitStatus(status);
    QCoreApplication::processEvents();
    const bool shown = !c.branch.isEmpty();
    EXPECT_EQ(bar.gitBranchButton()->isVisible(), shown);
    // The button puts a space before the name, so "main" is shown as " main". A hidden button must
    // have lost its text too.
    EXPECT_EQ(bar.gitBranchButton()->text(), shown ? QStringLiteral(" ") + c.branch : QString());
    EXPECT_EQ(bar.gitHistoryButton()->isVisible(), shown);
    EXPECT_EQ(bar.gitStatusButton()->isVisible(), !c.statusText.isEmpty());
    EXPECT_EQ(bar.gitStatusButton()->text(), c.statusText);
    if (!c.statusText.isEmpty()) {
        const QColor tint = bar.gitStatusButton()->palette().color(QPalette::ButtonText);
        // This works in both directions: a row marked orange needs exactly this tint, and a row
        // not marked fails if it has it.
        EXPECT_EQ(tint == QColor(0xFF, 0x95, 0x00), c.orange);
    }
    EXPECT_EQ(bar.gitSyncButton()->isVisible(), !c.syncTip.isEmpty());
    if (!c.syncTip.isEmpty()) {
        EXPECT_EQ(bar.gitSyncButton()->toolTip(), c.syncTip);
    }
    EXPECT_EQ(bar.gitConflictIndicator()->isVisible(), c.conflicts);
}

// After the name and branch the numbers are ahead, behind, staged, modified, untracked and
// conflicted. Only modified files are worded in the status text: 1 staged, 2 modified and 2
// untracked read "2 modified", not 5. A zero arrow is left out of that text, whereas the sync tip
// names both directions, as in "2 to push, 0 to pull".
INSTANTIATE_TEST_SUITE_P(
    States, StatusBarGitTest,
    ::testing::Values(
        GitCase{"CleanAndInStep", "main", 0, 0, 0, 0, 0, 0, "main", "", false, "", false},
        GitCase{"AheadWithUntrackedCountsNoModified", "main", 2, 0, 0, 0, 3, 0, "main", "\u21912", false,
                "Sync: 2 to push, 0 to pull", false},
        GitCase{"AheadBehindAndChangesCountOnlyModified", "dev", 2, 1, 1, 2, 2, 0, "dev", "\u21912 \u21931 \u2022 2 modified", true,
                "Sync: 2 to push, 1 to pull", false},
        GitCase{"OnlyBehind", "dev", 0, 4, 0, 0, 0, 0, "dev", "\u21934", false, "Sync: 0 to push, 4 to pull", false},
        GitCase{"Conflicts", "main", 0, 0, 0, 1, 0, 2, "main", "\u2022 1 modified", true, "", true},
        GitCase{"DetachedHeadHidesEverything", nullptr, 3, 3, 3, 3, 3, 3, "", "", false, "", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StatusBarTest, HideGitInfoAfterAStatusHidesEveryControl)
{
    StatusBarController bar;
    bar.show();
    // Gives the controls something to show first. Otherwise the loop below could not tell hiding
    // from never having been shown.
    bar.updateGitStatus(GitRepositoryStatus{"main", 1, 1, 1, 0, 0, 1});
    bar.hideGitInfo();
    QCoreApplication::processEvents();
    // The element type is spelled out so that the accessors' pointers all convert to QWidget * and
    // fit one list.
    for (QWidget *control : std::initializer_list<QWidget *>{bar.gitBranchButton(), bar.gitStatusButton(), bar.gitSyncButton(),
                                                              bar.gitHistoryButton(), bar.gitConflictIndicator()})
        EXPECT_FALSE(control->isVisible());
    EXPECT_EQ(bar.currentBranchName(), std::optional<QString>("main")) << "the last branch is kept";
}

TEST(StatusBarTest, MessagesWithSpinnerAndItemPathInCallOrder)
{
    StatusBarController bar;
    bar.resize(900, StatusBarController::Height);
    bar.show();
    // Show and hide run in the same turn, with no events processed between them. The later call
    // has to win, so nothing left over from the first may bring the message back.
    bar.showStatusMessage(QStringLiteral("Copying..."));
    bar.hideStatusMessage();
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar.statusMessageLabel()->isVisible());
    EXPECT_FALSE(bar.progressIndicator()->isVisible());

    bar.showStatusMessage(QStringLiteral("Copying..."));
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar.statusMessageLabel()->isVisible());
    EXPECT_TRUE(bar.progressIndicator()->isVisible());
    // The spinner turns while the message is up.
    const int firstStep = bar.progressIndicator()->step();
    // The spinner moves on by events, so the loop keeps processing them until the step changes.
    // The limit of 5000 ms ends the loop for a spinner that stands still, and the check after it
    // then reports the failure.
    QElapsedTimer turning;
    turning.start();
    while (bar.progressIndicator()->step() == firstStep && turning.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_NE(bar.progressIndicator()->step(), firstStep);

    // The path takes the message's place.
    bar.showItemPath(QUrl::fromLocalFile(QStringLiteral("/usr/share/doc/readme.txt")));
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar.statusMessageLabel()->isVisible());
    EXPECT_FALSE(bar.progressIndicator()->isVisible());
    // Visibility alone would not notice a spinner that is hidden but still running.
    EXPECT_FALSE(bar.progressIndicator()->isAnimating());
    ASSERT_TRUE(bar.itemPathControl()->isVisible());
    // The four entries are "/", "/usr", "/usr/share" and "/usr/share/doc"; the file itself has
    // none.
    EXPECT_EQ(bar.itemPathControl()->pathItems().size(), 4);

    QUrl clicked;
    QObject::connect(&bar, &StatusBarController::pathClicked, [&clicked](const QUrl &folder) { clicked = folder; });
    // Emitting the control's own signal takes the place of a mouse click. The bar must pass the
    // same URL on through pathClicked.
    emit bar.itemPathControl()->componentClicked(QUrl::fromLocalFile(QStringLiteral("/usr")));
    EXPECT_EQ(clicked, QUrl::fromLocalFile(QStringLiteral("/usr")));

    // An item directly under the root has no folders to list, so the entries of the previous path
    // must be gone.
    bar.showItemPath(QUrl::fromLocalFile(QStringLiteral("/top.txt")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar.itemPathControl()->pathItems().isEmpty());

    bar.hideItemPath();
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar.itemPathControl()->isVisible());
    // Hiding also forgets the URL; it does not merely hide the control.
    EXPECT_FALSE(bar.itemPathControl()->url().has_value());
}

TEST(StatusBarTest, ALongItemPathIsCutToTheBarsWidth)
{
    StatusBarController bar;
    bar.resize(1400, StatusBarController::Height);
    bar.show();
    QString deep = QStringLiteral("/");
    // Builds 30 nested folders. With the root that makes 31 path entries, where index 0 is the
    // root and index 30 the folder that holds file.txt.
    for (int i = 0; i < 30; ++i)
        deep += QStringLiteral("a-rather-long-folder-name-%1/").arg(i);
    bar.showItemPath(QUrl::fromLocalFile(deep + QStringLiteral("file.txt")));
    QCoreApplication::processEvents();
    HoverPathControl *path = bar.itemPathControl();
    // The path keeps to 500 pixels although the bar is 1400 wide.
    EXPECT_LE(path->width(), 500);
    EXPECT_EQ(path->pathItems().size(), 31);
    // The root and the item's own folder stay; folders between give way.
    EXPECT_FALSE(path->componentRect(30).isEmpty());
    // An empty rectangle marks a folder that gets no room. All 31 entries stay in pathItems, so
    // the cutting concerns the layout and not the stored path.
    int cut = 0;
    for (int i = 0; i < 31; ++i)
        cut += path->componentRect(i).isEmpty() ? 1 : 0;
    EXPECT_GT(cut, 0);
}

TEST(StatusBarTest, ASummaryTooLongForItsPlaceEndsInAnEllipsis)
{
    StatusBarController bar;
    bar.resize(1400, StatusBarController::Height);
    bar.show();
    // 200000 files make a long summary, and the long message below is shown beside it, so both
    // labels are tested in one pass.
    bar.updateSelectionInfo({200000, 0, 200000, 0});
    bar.showStatusMessage(QStringLiteral("Copying a-rather-long-file-name-that-goes-on-and-on-and-on.iso to "
                                         "/media/backup/a-rather-long-folder-name"));
    QCoreApplication::processEvents();
    const QString full = StatusBarController::selectionText({200000, 0, 200000, 0});
    for (QLabel *label : {bar.selectionInfoLabel(), bar.statusMessageLabel()}) {
        ASSERT_GT(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
            << "the case needs a text wider than its place";
        EXPECT_EQ(label->toolTip(), label->text()) << "the whole text is in the tool tip";
        // What is drawn is the text cut where it must be and ended with an ellipsis (a plain
        // label in the same bar showing that text draws the same pixels).
        QLabel expected(label->parentWidget());
        // The reference label copies font, colour role, alignment and size, and shares the parent.
        // A difference in any of them could change pixels and spoil the comparison.
        expected.setFont(label->font());
        expected.setForegroundRole(label->foregroundRole());
        expected.setAlignment(label->alignment());
        expected.setTextFormat(Qt::PlainText);
        expected.setText(label->fontMetrics().elidedText(label->text(), Qt::ElideRight, label->contentsRect().width()));
        expected.resize(label->size());
        ASSERT_TRUE(expected.text().endsWith(QChar(0x2026)));
        // text() still returns the whole string, so the ellipsis exists only in what is painted.
        // That is why images are compared here and not strings.
        EXPECT_EQ(label->grab().toImage(), expected.grab().toImage()) << label->text().toStdString();
    }
    EXPECT_EQ(bar.selectionInfoLabel()->text(), full);
}

TEST(StatusBarTest, BranchButtonWithoutBranchesOpensTheBranchManager)
{
    StatusBarController bar;
    bar.show();
    // The bar knows a current branch but has been given no list of branches. A click must then
    // emit branchClicked, exactly once.
    bar.updateGitStatus(GitRepositoryStatus{"main", 0, 0, 0, 0, 0, 0});
    QCoreApplication::processEvents();
    int opened = 0;
    QObject::connect(&bar, &StatusBarController::branchClicked, [&opened] { ++opened; });
    bar.gitBranchButton()->click();
    EXPECT_EQ(opened, 1);
    int changes = 0;
    QObject::connect(&bar, &StatusBarController::changesClicked, [&changes] { ++changes; });
    // Moves from a clean status to one with changes, because a clean repository leaves the status
    // button hidden and without text.
    bar.updateGitStatus(GitRepositoryStatus{"main", 0, 0, 0, 1, 0, 0});
    QCoreApplication::processEvents();
    bar.gitStatusButton()->click();
    EXPECT_EQ(changes, 1);
}

// Puts lambdas in the place of the window's gitStatusProvider, so each test decides what a
// folder's repository answers, and when, without needing a real one.
class GitStatusSeamTest : public MainWindowTest
{
};

TEST_F(GitStatusSeamTest, OnlyTheNewestRunReachesTheBar)
{
    auto window = openWindow();
    const QString oldFolder = at(QStringLiteral("alpha"));
    const QString newFolder = at(QStringLiteral("beta"));
    // The two semaphores fix the order of events: oldAsked tells the test that the old run has
    // entered the provider, and oldMayAnswer holds its answer back until the test allows it.
    QSemaphore oldMayAnswer;
    QSemaphore oldAsked;
    window->gitStatusProvider = [&](const QString &folder) -> std::optional<GitRepositoryStatus> {
        if (folder == oldFolder) {
            // Signals first and blocks afterwards. Blocking is possible because the provider runs
            // off the main thread; on the main thread the test could not go on to release it.
            oldAsked.release();
            oldMayAnswer.acquire();
            return GitRepositoryStatus{"old", 0, 0, 0, 0, 0, 0};
        }
        if (folder == newFolder)
            return GitRepositoryStatus{"new", 0, 0, 0, 0, 0, 0};
        return std::nullopt;
    };
    ASSERT_TRUE(show(leftPane(*window), oldFolder));
    window->updateGitStatusBar();
    // Waits until the old run is really inside the provider, so the second request is certain to
    // start while the first is still unanswered.
    ASSERT_TRUE(oldAsked.tryAcquire(1, 5000));
    ASSERT_TRUE(show(leftPane(*window), newFolder));
    window->updateGitStatusBar();
    StatusBarController *bar = window->statusBar();
    // The new answer arrives while the old run is still blocked, so a newer request must not queue
    // behind an older one.
    ASSERT_TRUE(waitUntil([bar] { return bar->gitBranchButton()->text() == QStringLiteral(" new"); }));

    // The older run answers last; its answer is dropped.
    oldMayAnswer.release(16);
    // The 16 permits let repeated calls for the old folder through as well, so that waitForDone
    // does not hang on one of them. Once the pool is idle, spinning the event loop for 50 ms gives
    // the late answer time to arrive and be ignored.
    QThreadPool::globalInstance()->waitForDone();
    spinEventLoop(50);
    EXPECT_EQ(bar->gitBranchButton()->text(), QStringLiteral(" new"));

    // A folder outside any repository hides the figures.
    ASSERT_TRUE(show(leftPane(*window), at(QStringLiteral("gamma"))));
    window->updateGitStatusBar();
    // The provider knows neither alpha nor beta here and returns nullopt. isHidden asks whether
    // the button itself was hidden, whatever the state of the window around it.
    EXPECT_TRUE(waitUntil([bar] { return bar->gitBranchButton()->isHidden(); }));
    // The provider holds references to the semaphores and folder names, which are declared after
    // window and would be destroyed before it. Closing the window here keeps them alive for as
    // long as the provider exists.
    window.reset();
}

TEST_F(GitStatusSeamTest, WithoutAProviderTheFiguresStayHidden)
{
    auto window = openWindow();
    // Puts figures on the bar by hand, so that the update, which finds no provider set, has
    // something to take away.
    window->statusBar()->updateGitStatus(GitRepositoryStatus{"main", 0, 0, 0, 0, 0, 0});
    window->updateGitStatusBar();
    StatusBarController *bar = window->statusBar();
    EXPECT_TRUE(waitUntil([bar] { return bar->gitBranchButton()->isHidden(); }));
}


TEST_F(GitStatusSeamTest, ARemoteTabHidesTheRepositoryFigures)
{
    auto window = openWindow();
    // Answers with a repository for whatever folder it is asked about. When the figures vanish
    // later, the cause must be the remote tab and not the answer.
    window->gitStatusProvider = [](const QString &) -> std::optional<GitRepositoryStatus> {
        return GitRepositoryStatus{"main", 0, 0, 0, 0, 0, 0};
    };
    window->updateGitStatusBar();
    StatusBarController *bar = window->statusBar();
    ASSERT_TRUE(waitUntil([bar] { return !bar->gitBranchButton()->isHidden(); }));

    PaneTabBarController *tabs = window->leftPaneController()->tabBarController();
    // The tab bar calls this factory to get the content of a new SFTP tab; returning the fake
    // means no server is needed.
    tabs->onSFTPBrowserRequested = [](const TabContentType::Connection &) {
        return std::make_unique<FakeSFTPTabContent>();
    };
    tabs->addSFTPTab({QUuid::createUuid(), QStringLiteral("server")});
    // With the remote tab in front the pane has no PaneViewController, and so no local folder
    // whose repository could be shown.
    ASSERT_FALSE(window->leftPaneController()->paneViewController());
    EXPECT_TRUE(waitUntil([bar] { return bar->gitBranchButton()->isHidden() && bar->gitHistoryButton()->isHidden(); }));
    window.reset();
}

// Whether the window listens to a signal of the bar; QObject keeps the question to subclasses.
struct SignalProbe : QObject {
    using QObject::isSignalConnected;
};

TEST_F(GitStatusSeamTest, TheBarsGitControlsSendTheWindowsGitCommands)
{
    auto window = openWindow();
    StatusBarController *bar = window->statusBar();
    const struct {
        void (StatusBarController::*signal)();
        const char *action;
    } rows[] = {
        {&StatusBarController::branchClicked, "showGitBranches:"},
        {&StatusBarController::changesClicked, "showGitStatus:"},
        {&StatusBarController::syncClicked, "gitSync:"},
        {&StatusBarController::historyClicked, "showGitHistory:"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.action);
        // Checks the connection itself, because the first emission below has no visible effect
        // either way. The using declaration leaves the function a member of QObject, so the
        // pointer can be applied to the bar, which is not a SignalProbe.
        ASSERT_TRUE((bar->*&SignalProbe::isSignalConnected)(QMetaMethod::fromSignal(row.signal)));
        emit (bar->*row.signal)(); // nobody answers yet: nothing happens
        QByteArray received;
        window->setActionHandler(row.action, [&received, &row](QAction *) { received = row.action; });
        emit (bar->*row.signal)();
        EXPECT_EQ(received, QByteArray(row.action));
    }
}

// A filter that leaves nothing shown does not make the folder look empty.
TEST_F(GitStatusSeamTest, AFolderWhoseItemsAreAllFilteredOutSaysHowManyAreHidden)
{
    auto window = openWindow();
    PaneViewController *pane = leftPane(*window);
    ASSERT_TRUE(show(pane, at(QStringLiteral("alpha"))));
    window->setActivePane(window->leftPaneController());
    const QLabel *label = window->statusBar()->directoryInfoLabel();
    EXPECT_EQ(label->text(), StatusBarController::directoryText(2, 30));

    // The two items total 30 bytes, so neither can reach the lower limit of 1000 and the filter
    // leaves nothing.
    pane->applyFilters({FileFilter::showHidden(false), FileFilter::sizeRange(1000, 2000)});
    // An empty list may also just mean that the listing is still running, so both conditions have
    // to hold.
    ASSERT_TRUE(waitUntil([pane] { return !pane->isListing() && pane->displayedItems().isEmpty(); }));
    EXPECT_EQ(label->text(), QStringLiteral("2 items hidden by the filter"));

    // A folder with nothing in it is still empty.
    ASSERT_TRUE(show(pane, at(QStringLiteral("gamma"))));
    EXPECT_EQ(label->text(), QStringLiteral("Empty folder"));
}

} // namespace
