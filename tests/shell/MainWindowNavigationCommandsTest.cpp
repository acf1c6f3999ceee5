/*
 * Runs the main window's navigation and view commands by name and checks what they do to the two
 * panes, the shared preferences, the status bar and the alerts. Most tests call performAction with
 * a QAction whose data plays the part of a menu item's payload, while two tests near the end
 * trigger the actions of a real menu bar and toolbar. Folder changes finish on the event loop, so
 * a test issues a command and waits for the pane to settle before it reads the folder or goes on.
 * PreferencesManager::shared() and ErrorAlertHelper::shared() keep their state between commands,
 * which is why tests compare with values read beforehand or flip settings back.
 */
#include "MainWindowTestFixture.h"

#include "filesystem/ui/FilterDialogController.h"
#include "logging/ErrorAlertHelper.h"
#include "panes/ClickableTableView.h"
#include "panes/PaneTabBarController.h"
#include "settings/PreferencesManager.h"
#include "shell/AppDelegate.h"
#include "shell/MainMenuBar.h"
#include "shell/MainWindowNavigationCommands.h"
#include "shell/StatusBarController.h"
#include "shell/ToolbarController.h"
#include "support/FakeSFTPTabContent.h"

#include <QApplication>
#include <QMainWindow>
#include <QToolButton>

#include <QAction>
#include <QLabel>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// One window, its left pane on "alpha" (one.txt of 10 bytes, two.txt of 20 bytes, a hidden
// file and a folder) and its right pane on "beta". The left pane is active.
class NavigationCommandsTest : public MainWindowTest
{
protected:
    // The extra entries of alpha are written before the pane shows it, so its first listing
    // already covers them. A failed ASSERT here makes GoogleTest skip the test body, so tests can
    // rely on both panes being settled on their folders.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        write(at(QStringLiteral("alpha/.secret")), 5);
        QDir().mkpath(at(QStringLiteral("alpha/zfolder")));
        window = openWindow();
        ASSERT_TRUE(show(left(), at(QStringLiteral("alpha"))));
        ASSERT_TRUE(show(right(), at(QStringLiteral("beta"))));
        ASSERT_EQ(window->activePaneController(), window->leftPaneController());
    }

    void TearDown() override
    {
        // The window goes first, while what the base fixture set up is still there for its
        // destructor.
        window.reset();
        MainWindowTest::TearDown();
    }

    PaneViewController *left() const { return leftPane(*window); }
    PaneViewController *right() const { return rightPane(*window); }

    // Runs a command as a menu or toolbar item carrying `data` would.
    void perform(const char *action, const QVariant &data = {})
    {
        // The sender dies when this returns, so its data can only be read during the call. Tests
        // that look at a check mark afterwards pass an action of their own to performAction
        // instead.
        QAction sender;
        sender.setData(data);
        // A failed ASSERT leaves only this helper; the calling test records the failure and
        // carries on.
        ASSERT_TRUE(window->performAction(action, &sender)) << action;
    }

    // Waits until the pane has finished listing and stands on the path. Both parts are needed,
    // because the folder alone says nothing about whether its items have arrived. A pane that is
    // already there passes at once, so after a command that should change nothing the event loop
    // has to be run separately first.
    static bool settled(PaneViewController *pane, const QString &path)
    {
        const bool done = waitUntil([&] { return !pane->isListing() && pane->currentDirectory() == url(path); });
        QCoreApplication::processEvents();
        return done;
    }

    // Gives the names in display order, so the result can check sorting and also supply a row
    // number for the table.
    static QStringList names(const PaneViewController *pane)
    {
        QStringList list;
        for (const FileItem &item : pane->displayedItems())
            list << item.name;
        return list;
    }

    // left() and right() dereference this pointer, so neither may be called once it has been
    // reset.
    std::unique_ptr<MainWindowController> window;
};

TEST_F(NavigationCommandsTest, BackForwardAndUpFollowTheActivePanesHistory)
{
    // The history now runs alpha, gamma. Back gives alpha, forward gives gamma again, and up then
    // leaves gamma for root.
    ASSERT_TRUE(show(left(), at(QStringLiteral("gamma"))));
    perform("navigateBack:");
    ASSERT_TRUE(settled(left(), at(QStringLiteral("alpha"))));
    perform("navigateForward:");
    ASSERT_TRUE(settled(left(), at(QStringLiteral("gamma"))));
    perform("navigateUp:");
    ASSERT_TRUE(settled(left(), root));
    EXPECT_EQ(right()->currentDirectory(), url(at(QStringLiteral("beta")))) << "the inactive pane stays";

    // With nothing ahead, forward leaves the folder as it is.
    perform("navigateForward:");
    // A command that does nothing offers no condition to wait for, so the loop runs for 50 ms to
    // let an unwanted move show itself.
    spinEventLoop(50);
    EXPECT_EQ(left()->currentDirectory(), url(root));

    // The toolbar's back and forward segments follow the history after each step.
    QAction *forward = window->toolbarController() ? window->toolbarController()->forwardSegment() : nullptr;
    ASSERT_NE(forward, nullptr);
    // Back from root leads to gamma, which shows that going up was recorded as a visit of its own.
    // That step leaves root ahead, so forward becomes enabled until it is used up again.
    perform("navigateBack:");
    ASSERT_TRUE(settled(left(), at(QStringLiteral("gamma"))));
    EXPECT_TRUE(waitUntil([&] { return forward->isEnabled(); }));
    perform("navigateForward:");
    ASSERT_TRUE(settled(left(), root));
    EXPECT_TRUE(waitUntil([&] { return !forward->isEnabled(); }));
}

TEST_F(NavigationCommandsTest, GoToFolderOpensExistingFoldersAndReportsAnythingElse)
{
    // Gives the tilde case a real folder to open below the temporary home.
    QDir().mkpath(tempHome.home() + QStringLiteral("/Documents"));
    const QString file = at(QStringLiteral("alpha/one.txt"));
    struct Case {
        const char *name;
        // Index into the prompt's buttons: 0 is Go, 1 is Cancel.
        int button;
        QString text;
        QString opened;    // the folder shown afterwards
        QString reported;  // the path named in the error, none when nothing is reported
    };
    // The cases share one pane and run in order. The second one moves it to beta, so the later
    // rows expect beta to stay whether the input is a file, missing, blank or cancelled. In the
    // first row the blanks and the newline are trimmed before the tilde is expanded.
    const Case cases[] = {
        {"tilde with blanks", 0, QStringLiteral("  ~/Documents \n"), tempHome.home() + QStringLiteral("/Documents"), {}},
        {"absolute", 0, at(QStringLiteral("beta")), at(QStringLiteral("beta")), {}},
        {"a file", 0, file, at(QStringLiteral("beta")), file},
        {"missing, tilde expanded", 0, QStringLiteral("~/nowhere"), at(QStringLiteral("beta")),
         tempHome.home() + QStringLiteral("/nowhere")},
        {"blank", 0, QStringLiteral("   "), at(QStringLiteral("beta")), {}},
        {"cancelled", 1, at(QStringLiteral("gamma")), at(QStringLiteral("beta")), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Errors and alerts pile up over the cases, so each round measures against the counts it
        // started with.
        const qsizetype errorsBefore = ErrorAlertHelper::shared().recentErrors().size();
        const size_t alertsBefore = alerts->shown().size();
        // The answer is put in place before the command, because the prompt has already been shown
        // by the time perform returns.
        alerts->answer(c.button, c.text);
        perform("goToFolder:");
        ASSERT_GT(alerts->shown().size(), alertsBefore);
        // The old count is the index of the first alert of this round, which is the prompt; an
        // error alert can only come after it.
        const AlertPresenter::Alert &prompt = alerts->shown().at(alertsBefore);
        EXPECT_EQ(prompt.title, QStringLiteral("Go to Folder"));
        EXPECT_EQ(prompt.message, QStringLiteral("Enter the path to the folder:"));
        EXPECT_EQ(prompt.buttons, (QStringList{QStringLiteral("Go"), QStringLiteral("Cancel")}));
        EXPECT_EQ(prompt.placeholder, QStringLiteral("/path/to/folder or ~/folder"));
        ASSERT_TRUE(settled(left(), c.opened));

        const QList<ErrorAlertHelper::ErrorRecord> &errors = ErrorAlertHelper::shared().recentErrors();
        if (c.reported.isEmpty()) {
            EXPECT_EQ(errors.size(), errorsBefore);
            continue;
        }
        // The error names the expanded path: the input ~/nowhere is reported as the home folder
        // followed by /nowhere, not as it was typed.
        ASSERT_GT(errors.size(), errorsBefore);
        EXPECT_EQ(errors.last().context, QStringLiteral("Go to Folder"));
        EXPECT_EQ(errors.last().error.code, int(PlatformError::NoSuchFile));
        EXPECT_EQ(errors.last().error.localizedDescription,
                  QStringLiteral("The folder \"%1\" doesn't exist.").arg(c.reported));
        // The alert itself opens on a later turn.
        EXPECT_TRUE(waitUntil([&] {
            return alerts->shown().back().message.startsWith(QStringLiteral("Go to Folder failed."));
        }));
    }
}

TEST_F(NavigationCommandsTest, SortByReachesTheActivePaneWithTheTablesOrder)
{
    struct Case {
        QVariant title;
        SortCriterion criterion;
        SortOrder order;
    };
    // Size and the two dates start with the largest or latest first, kind and name run upwards. A
    // title that matches no column, such as Colour, falls back to name ascending.
    const Case cases[] = {
        {QStringLiteral("Size"), SortCriterion::size, SortOrder::descending},
        {QStringLiteral("Date Modified"), SortCriterion::dateModified, SortOrder::descending},
        {QStringLiteral("Date Created"), SortCriterion::dateCreated, SortOrder::descending},
        {QStringLiteral("Kind"), SortCriterion::kind, SortOrder::ascending},
        {QStringLiteral("Name"), SortCriterion::name, SortOrder::ascending},
        {QStringLiteral("Colour"), SortCriterion::name, SortOrder::ascending},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toString().toStdString());
        // Start from something else, so that each case shows its own effect.
        left()->filterSortManager().sortDescriptor = SortDescriptor{SortCriterion::kind, SortOrder::descending, false, {}};
        perform("sortBy:", c.title);
        // The starting descriptor had foldersFirst off and the order descending, so the values
        // below were set by the command and not left over.
        const SortDescriptor &sort = left()->filterSortManager().sortDescriptor;
        EXPECT_EQ(sort.criterion, c.criterion);
        EXPECT_EQ(sort.order, c.order);
        EXPECT_TRUE(sort.foldersFirst);
        EXPECT_FALSE(sort.secondaryCriterion);
    }

    // The last case left the pane sorted by name, so this changes the order again. two.txt has 20
    // bytes and one.txt 10, while zfolder leads because folders are not mixed with files.
    perform("sortBy:", QStringLiteral("Size"));
    ASSERT_TRUE(waitUntil([this] { return !left()->isListing(); }));
    EXPECT_EQ(names(left()), (QStringList{QStringLiteral("zfolder"), QStringLiteral("two.txt"), QStringLiteral("one.txt")}))
        << "largest first, folders first";
    EXPECT_EQ(right()->filterSortManager().sortDescriptor.criterion, SortCriterion::name) << "only the active pane";

    // Folders mixed with files.
    PreferencesManager::shared().setMixFoldersAndFiles(true);
    // The preference is read when the command runs, so foldersFirst changes only with this new
    // sort, not when the preference is set.
    perform("sortBy:", QStringLiteral("Name"));
    EXPECT_FALSE(left()->filterSortManager().sortDescriptor.foldersFirst);
    // The preference is shared, so it is switched back before the sorts that follow.
    PreferencesManager::shared().setMixFoldersAndFiles(false);

    // Without a text, nothing changes.
    perform("sortBy:", QStringLiteral("Kind"));
    // Qt can turn a QUrl variant into a string, yet it does not count as a title here. Had either
    // of these two calls been treated as an unknown title, the fallback would have set name
    // instead of leaving kind.
    perform("sortBy:", QUrl::fromLocalFile(root));
    perform("sortBy:");
    EXPECT_EQ(left()->filterSortManager().sortDescriptor.criterion, SortCriterion::kind);
}

TEST_F(NavigationCommandsTest, ViewModesReachOnlyTheActivePane)
{
    struct Case {
        const char *action;
        QVariant data;
        ViewMode expected;
    };
    // The segments are 0 for icons, 1 for list and 2 for columns, and the first six rows each
    // change the mode, so none passes on the previous row's result. The last two expect the list
    // mode that row six left behind. An empty QVariant converts to 0, so the final row also shows
    // that missing data is not taken for the icons segment.
    const Case cases[] = {
        {"setViewModeIcons:", {}, ViewMode::icon},
        {"setViewModeColumns:", {}, ViewMode::column},
        {"setViewModeList:", {}, ViewMode::list},
        {"changeViewMode:", 0, ViewMode::icon},
        {"changeViewMode:", 2, ViewMode::column},
        {"changeViewMode:", 1, ViewMode::list},
        {"changeViewMode:", 3, ViewMode::list},  // no such segment
        {"changeViewMode:", {}, ViewMode::list}, // no segment at all
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.data.toString().toStdString());
        perform(c.action, c.data);
        EXPECT_EQ(left()->viewMode(), c.expected);
    }
    EXPECT_EQ(right()->viewMode(), ViewMode::list);

    // The left pane is still in list mode from the last case, so a command that reached the wrong
    // side would show up in either check.
    window->setActivePane(window->rightPaneController());
    perform("changeViewMode:", 0);
    EXPECT_EQ(right()->viewMode(), ViewMode::icon);
    EXPECT_EQ(left()->viewMode(), ViewMode::list);
}

TEST_F(NavigationCommandsTest, HiddenFilesAreChosenPerFolderAndKept)
{
    const QString alpha = at(QStringLiteral("alpha"));
    const QString beta = at(QStringLiteral("beta"));
    // Without a hidden file of its own, beta could not show that the choice made for alpha stays
    // with alpha.
    write(at(QStringLiteral("beta/.cache")), 1);
    ASSERT_FALSE(names(left()).contains(QStringLiteral(".secret")));

    perform("toggleHiddenFiles:");
    ASSERT_TRUE(waitUntil([this] { return names(left()).contains(QStringLiteral(".secret")); }));
    // The choices are keyed by the folder's plain path. Toggling alpha must not create an entry
    // for beta at all, which is why the next check asks for the key and not for its value.
    EXPECT_EQ(PreferencesManager::shared().showHiddenFilesPreferences().value(alpha), true);
    EXPECT_FALSE(PreferencesManager::shared().showHiddenFilesPreferences().contains(beta));
    {
        // A second instance has none of the shared one's memory, so it sees the choice only if the
        // toggle has already been stored.
        PreferencesManager reloaded; // what the next start reads
        EXPECT_TRUE(reloaded.showHiddenFiles(alpha));
        EXPECT_FALSE(reloaded.showHiddenFiles(beta));
    }

    // The sibling folder keeps the default; coming back brings the folder's own choice.
    ASSERT_TRUE(show(left(), beta));
    EXPECT_FALSE(names(left()).contains(QStringLiteral(".cache")));
    ASSERT_TRUE(show(left(), alpha));
    EXPECT_TRUE(names(left()).contains(QStringLiteral(".secret")));

    perform("toggleHiddenFiles:");
    ASSERT_TRUE(waitUntil([this] { return !names(left()).contains(QStringLiteral(".secret")); }));
    EXPECT_EQ(PreferencesManager::shared().showHiddenFilesPreferences().value(alpha), false);
}

TEST_F(NavigationCommandsTest, GroupByMarksItsMenuAndIsStoredForTheFolder)
{
    // Only None starts out checkable, and a QAction that is not checkable cannot be checked. The
    // marks on Kind and Size therefore also show that the command makes its sender checkable. The
    // command is handed one item but clears the others as well, so all three have to sit in the
    // same menu.
    QMenu menu;
    QAction *none = menu.addAction(QStringLiteral("None"));
    QAction *size = menu.addAction(QStringLiteral("Size"));
    QAction *kind = menu.addAction(QStringLiteral("Kind"));
    none->setCheckable(true);
    none->setChecked(true);

    ASSERT_TRUE(window->performAction("groupByKind:", kind));
    EXPECT_TRUE(kind->isChecked());
    EXPECT_FALSE(none->isChecked());
    EXPECT_FALSE(size->isChecked());
    EXPECT_EQ(left()->filterSortManager().groupBy, GroupBy::kind);
    // The fresh instance proves that the grouping was stored; beta still reads as none because the
    // setting belongs to a folder.
    EXPECT_EQ(PreferencesManager().groupBy(at(QStringLiteral("alpha"))), GroupBy::kind);
    EXPECT_EQ(PreferencesManager::shared().groupBy(at(QStringLiteral("beta"))), GroupBy::none);

    // The marks move even without a local pane to group.
    PaneContainerController *side = window->activePaneController();
    // With no active pane the command still succeeds and moves the mark to Size, but there is
    // nothing to group, so the left pane keeps kind.
    window->setActivePane(nullptr);
    ASSERT_TRUE(window->performAction("groupBySize:", size));
    EXPECT_TRUE(size->isChecked());
    EXPECT_FALSE(kind->isChecked());
    window->setActivePane(side);
    EXPECT_EQ(left()->filterSortManager().groupBy, GroupBy::kind);

    // This only asks whether the names are known and runs none of them.
    for (const char *action : {"groupByNone:", "groupByModified:", "groupByCreated:", "groupByAdded:", "groupBy:"})
        EXPECT_TRUE(window->respondsToAction(action)) << action;
}

TEST_F(NavigationCommandsTest, CloneAndSwapMoveFoldersBetweenThePanes)
{
    // Cloning sends the active pane's folder to the other side. With the left active, alpha goes
    // right; once the right is active, gamma goes left.
    perform("clonePane:");
    ASSERT_TRUE(settled(right(), at(QStringLiteral("alpha"))));

    ASSERT_TRUE(show(right(), at(QStringLiteral("gamma"))));
    window->setActivePane(window->rightPaneController());
    perform("clonePane:");
    ASSERT_TRUE(settled(left(), at(QStringLiteral("gamma"))));

    ASSERT_TRUE(show(left(), at(QStringLiteral("beta"))));
    // Only the left pane gets icon mode, so a swap that carried the view mode along would be
    // noticed.
    left()->setViewMode(ViewMode::icon);
    perform("swapPanes:");
    ASSERT_TRUE(settled(left(), at(QStringLiteral("gamma"))));
    ASSERT_TRUE(settled(right(), at(QStringLiteral("beta"))));
    EXPECT_EQ(window->activePaneController(), window->rightPaneController());
    EXPECT_EQ(left()->viewMode(), ViewMode::icon) << "only the folders change places";
    // Both moves enter the histories.
    EXPECT_EQ(left()->navigationManager().backStack().last(), url(at(QStringLiteral("beta"))));

    // With synchronised browsing on, the panes still exchange their folders, whichever is active.
    window->setSyncBrowsingEnabled(true);
    // The folders start as gamma and beta, change places with the left pane active and change back
    // with the right one active.
    for (PaneContainerController *side : {window->leftPaneController(), window->rightPaneController()}) {
        // Both folders are copied before the swap, since each pane is checked against where the
        // other one was.
        const QUrl leftBefore = *left()->currentDirectory();
        const QUrl rightBefore = *right()->currentDirectory();
        window->setActivePane(side);
        perform("swapPanes:");
        // Under synchronised browsing one pane's move can pull the other along. The pause lets
        // such a late move happen before the folders are checked.
        spinEventLoop(300);
        ASSERT_TRUE(settled(left(), rightBefore.toLocalFile()));
        ASSERT_TRUE(settled(right(), leftBefore.toLocalFile()));
    }
    // The swap may not leave synchronised browsing switched off behind it.
    EXPECT_TRUE(window->syncBrowsingEnabled());
}

TEST_F(NavigationCommandsTest, SyncBrowsingAlignsThePanesAndShowsItsState)
{
    // The test keeps this action alive across both calls, because its check mark has to be read
    // after each of them.
    QAction toggle;
    toggle.setCheckable(true);
    ASSERT_TRUE(window->performAction("toggleSyncBrowsing:", &toggle));
    EXPECT_TRUE(window->syncBrowsingEnabled());
    EXPECT_TRUE(toggle.isChecked());
    // Switching on brings the inactive pane to the active pane's folder at once, so the right one
    // leaves beta for alpha without any further navigation.
    ASSERT_TRUE(settled(right(), at(QStringLiteral("alpha"))));
    QLabel *message = window->statusBar()->statusMessageLabel();
    // isVisibleTo asks about the label relative to the status bar, so the answer does not depend
    // on the window itself being on screen.
    ASSERT_TRUE(waitUntil([&] { return message->isVisibleTo(window->statusBar()); }));
    EXPECT_EQ(message->text(), MainWindowNavigationCommands::syncEnabledMessage);

    ASSERT_TRUE(window->performAction("toggleSyncBrowsing:", &toggle));
    EXPECT_FALSE(window->syncBrowsingEnabled());
    EXPECT_FALSE(toggle.isChecked());
    ASSERT_TRUE(waitUntil([&] { return message->text() == MainWindowNavigationCommands::syncDisabledMessage; }));
    // Switching off leaves both panes where they are; the message goes after a while.
    ASSERT_TRUE(show(left(), at(QStringLiteral("gamma"))));
    // The wait has to outlast the time the message stays up, so 3000 ms are added to that
    // duration. The right pane remaining on alpha after the left one went to gamma shows that the
    // link is gone.
    EXPECT_TRUE(waitUntil([&] { return !message->isVisibleTo(window->statusBar()); },
                          MainWindowNavigationCommands::syncMessageDurationMs + 3000));
    EXPECT_EQ(right()->currentDirectory(), url(at(QStringLiteral("alpha"))));
}

TEST_F(NavigationCommandsTest, SidebarAndPreviewSwitchesFlipTheSharedSettings)
{
    // The setting and the window's matching state are held as member pointers, so both switches go
    // through the same steps and must agree after each one.
    struct Case {
        const char *action;
        bool (PreferencesManager::*setting)() const;
        bool (MainWindowController::*visible)() const;
    };
    const Case cases[] = {
        {"toggleFavorites:", &PreferencesManager::showSidebar, &MainWindowController::sidebarVisible},
        {"togglePreview:", &PreferencesManager::showPreviewPane, &MainWindowController::previewPaneVisible},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        QAction button;
        button.setCheckable(true);
        // The starting value is read, not assumed, so the case works whichever way the setting
        // stands.
        const bool before = (PreferencesManager::shared().*c.setting)();
        ASSERT_TRUE(window->performAction(c.action, &button));
        EXPECT_EQ((PreferencesManager::shared().*c.setting)(), !before);
        EXPECT_EQ(((*window).*c.visible)(), !before);
        EXPECT_EQ(button.isChecked(), !before);
        // The command has to cope without a sender. This second flip also returns the shared
        // setting to its starting value.
        ASSERT_TRUE(window->performAction(c.action, nullptr));
        EXPECT_EQ((PreferencesManager::shared().*c.setting)(), before);
        EXPECT_EQ(((*window).*c.visible)(), before);
    }
}

TEST_F(NavigationCommandsTest, FilterDialogFiltersTheActivePaneAndKeepsItsSelection)
{
    // The empty optional tells a signal that never came apart from one that reported false. The
    // context object is destroyed before it and ends the connection, so the lambda cannot write to
    // a variable that is gone.
    std::optional<bool> reported;
    QObject context;
    QObject::connect(left(), &PaneViewController::filtersChanged, &context, [&reported](bool active) { reported = active; });
    // The position among the displayed names doubles as the table row.
    const int twoRow = int(names(left()).indexOf(QStringLiteral("two.txt")));
    ASSERT_GE(twoRow, 0);
    left()->tableView()->selectRow(twoRow);

    perform("showFilter:");
    FilterDialogController *dialog = left()->filterDialogController();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // A pane has its filter dialog only once it has been asked for one, so the inactive side still
    // has none.
    EXPECT_EQ(right()->filterDialogController(), nullptr);

    // Emitting the dialog's signal stands for the user applying the filter. Of the names in alpha
    // only two.txt contains "two".
    emit dialog->filtersApplied({FileFilter::searchText(QStringLiteral("two"))});
    ASSERT_TRUE(waitUntil([this] { return !left()->isListing() && names(left()) == QStringList{QStringLiteral("two.txt")}; }));
    EXPECT_EQ(reported, true);
    // Filtering moves two.txt up to the first row, so the selection has to follow the item and not
    // the row number.
    ASSERT_EQ(left()->selectionManager().selectedCount(), 1);
    EXPECT_EQ(left()->selectionManager().selectedItems().first().name, QStringLiteral("two.txt"));

    // The dialog is asked for anew, so the test does not count on the earlier pointer still being
    // the current one.
    perform("showFilter:");
    ASSERT_NE(left()->filterDialogController(), nullptr);
    emit left()->filterDialogController()->filtersReset();
    // Three entries are one.txt, two.txt and zfolder; the hidden file stays out of sight.
    ASSERT_TRUE(waitUntil([this] { return !left()->isListing() && names(left()).size() == 3; }));
    EXPECT_EQ(reported, false);
}

TEST_F(NavigationCommandsTest, AnSFTPTabActiveLeavesEveryLocalPaneAlone)
{
    // left() gives null once the remote tab is in front, so the local pane is remembered here for
    // the checks at the end.
    PaneViewController *localLeft = left();
    PaneTabBarController *tabs = window->leftPaneController()->tabBarController();
    // The handler supplies the remote tab's content, so it has to be set before the tab is added.
    tabs->onSFTPBrowserRequested = [](const TabContentType::Connection &) {
        return std::make_unique<FakeSFTPTabContent>();
    };
    tabs->addSFTPTab({QUuid::createUuid(), QStringLiteral("server")});
    ASSERT_EQ(left(), nullptr);
    const auto hiddenBefore = PreferencesManager::shared().showHiddenFilesPreferences();

    QMenu menu;
    QAction *none = menu.addAction(QStringLiteral("None"));
    QAction *kind = menu.addAction(QStringLiteral("Kind"));
    none->setCheckable(true);
    none->setChecked(true);
    ASSERT_TRUE(window->performAction("groupByKind:", kind));
    EXPECT_TRUE(kind->isChecked()) << "the marks move all the same";
    EXPECT_FALSE(none->isChecked());

    // Should the folder prompt appear, it is answered with gamma, a folder neither pane is on, so
    // any move it caused would show in the final folder checks.
    alerts->answer(0, at(QStringLiteral("gamma")));
    // perform still requires performAction to return true: the commands are accepted and simply
    // find no local pane to work on.
    for (const char *action : {"navigateUp:", "clonePane:", "swapPanes:", "setViewModeIcons:", "toggleHiddenFiles:",
                               "goToFolder:", "refreshPane:", "quickLook:", "showFilter:"})
        perform(action);
    perform("sortBy:", QStringLiteral("Size"));
    perform("navigateToRecentDirectory:", url(at(QStringLiteral("gamma"))));
    QAction sync;
    ASSERT_TRUE(window->performAction("toggleSyncBrowsing:", &sync));
    spinEventLoop(100);
    ASSERT_EQ(left(), nullptr) << "the remote tab stayed in front";

    // The right pane has no remote tab, so right() still works. It is checked too, because clone,
    // swap and sync could reach it from the left side.
    for (PaneViewController *pane : {localLeft, right()}) {
        EXPECT_EQ(pane->viewMode(), ViewMode::list);
        EXPECT_EQ(pane->filterSortManager().sortDescriptor.criterion, SortCriterion::name);
        EXPECT_EQ(pane->filterSortManager().groupBy, GroupBy::none);
        EXPECT_EQ(pane->filterDialogController(), nullptr);
    }
    EXPECT_EQ(localLeft->currentDirectory(), url(at(QStringLiteral("alpha"))));
    EXPECT_EQ(right()->currentDirectory(), url(at(QStringLiteral("beta"))));
    EXPECT_EQ(PreferencesManager::shared().showHiddenFilesPreferences(), hiddenBefore);
}

// The real menu bar: each View and Go item of the window reaches the active pane with the data
// its item carries.
TEST_F(NavigationCommandsTest, MenuBarItemsReachTheActivePane)
{
    // The delegate opens a window of its own, so the fixture's window is closed first. From here
    // on left() and right() cannot be used, and the panes come from the key window.
    window.reset();
    AppDelegate delegate;
    delegate.setupMenuBar();
    MainMenuBar *bar = delegate.mainMenuBar();
    MainWindowController *key = openKeyWindow(delegate, url(at(QStringLiteral("alpha"))));
    // A fatal failure inside openKeyWindow ends only that helper, so the test has to stop here
    // itself before it uses the window.
    ASSERT_FALSE(HasFailure());
    PaneViewController *pane = leftPane(*key);
    ASSERT_EQ(pane->currentDirectory(), url(at(QStringLiteral("alpha"))));

    // Finds the item by its action and, when data is given, by its payload too. Without data the
    // first item of that action is taken, and the result is null when nothing matches.
    const auto item = [bar](const char *action, const QVariant &data = {}) -> QAction * {
        for (QAction *candidate : bar->itemsFor(action)) {
            if (!data.isValid() || candidate->data() == data)
                return candidate;
        }
        return nullptr;
    };
    // Items are validated right before use, since whether one is enabled depends on the window's
    // state at that moment. A missing or disabled item gives false, so the surrounding ASSERT_TRUE
    // reports it.
    const auto trigger = [bar](QAction *menuItem) {
        bar->validateItems();
        return menuItem && menuItem->isEnabled() && bar->trigger(menuItem);
    };

    ASSERT_TRUE(trigger(item("sortBy:", QStringLiteral("Size"))));
    EXPECT_EQ(pane->filterSortManager().sortDescriptor.criterion, SortCriterion::size);
    EXPECT_EQ(pane->filterSortManager().sortDescriptor.order, SortOrder::descending);

    ASSERT_TRUE(trigger(item("setViewModeColumns:")));
    EXPECT_EQ(pane->viewMode(), ViewMode::column);
    ASSERT_TRUE(trigger(item("setViewModeList:")));
    EXPECT_EQ(pane->viewMode(), ViewMode::list);

    struct GroupCase {
        const char *name;
        GroupBy expected;
    };
    // The payloads are not always the enumerator names: dateModified stands for modified and
    // dateCreated for created. Ending with none leaves the pane ungrouped for the steps that
    // follow.
    const GroupCase groups[] = {
        {"kind", GroupBy::kind},
        {"dateModified", GroupBy::modified},
        {"dateCreated", GroupBy::created},
        {"size", GroupBy::size},
        {"none", GroupBy::none},
    };
    for (const GroupCase &c : groups) {
        SCOPED_TRACE(c.name);
        QAction *groupItem = item("groupBy:", QString::fromLatin1(c.name));
        ASSERT_TRUE(trigger(groupItem));
        EXPECT_EQ(pane->filterSortManager().groupBy, c.expected);
        EXPECT_TRUE(groupItem->isChecked());
        // All the group items are compared, so exactly the chosen one may carry a mark.
        for (QAction *other : bar->itemsFor("groupBy:"))
            EXPECT_EQ(other->isChecked(), other == groupItem) << qPrintable(other->text());
    }

    ASSERT_TRUE(trigger(item("navigateUp:")));
    ASSERT_TRUE(waitUntil([&] { return !pane->isListing() && pane->currentDirectory() == url(root); }));
    ASSERT_TRUE(trigger(item("navigateBack:")));
    ASSERT_TRUE(waitUntil([&] { return !pane->isListing() && pane->currentDirectory() == url(at(QStringLiteral("alpha"))); }));

    ASSERT_TRUE(trigger(item("clonePane:")));
    ASSERT_TRUE(waitUntil([&] { return rightPane(*key)->currentDirectory() == url(at(QStringLiteral("alpha"))); }));

    alerts->answer(0, at(QStringLiteral("gamma")));
    ASSERT_TRUE(trigger(item("goToFolder:")));
    EXPECT_TRUE(waitUntil([&] { return !pane->isListing() && pane->currentDirectory() == url(at(QStringLiteral("gamma"))); }));
}

// The real toolbar: its view control, group-by pull-down and clone and sync buttons reach the
// active pane with what they carry.
TEST_F(NavigationCommandsTest, ToolbarControlsReachTheActivePane)
{
    ToolbarController *toolbar = window->toolbarController();
    ASSERT_NE(toolbar, nullptr);
    toolbar->validateItems();
    QWidget *view = toolbar->itemView(QStringLiteral("view"));
    QWidget *groupby = toolbar->itemView(QStringLiteral("groupby"));
    ASSERT_TRUE(view && groupby);

    const QList<QAction *> segments = view->findChildren<QAction *>();
    ASSERT_EQ(segments.size(), 3);
    // The three segments follow the same order as the numbers of changeViewMode: the first is
    // icons and the third columns.
    segments[0]->trigger();
    EXPECT_EQ(left()->viewMode(), ViewMode::icon);
    segments[2]->trigger();
    EXPECT_EQ(left()->viewMode(), ViewMode::column);
    EXPECT_EQ(right()->viewMode(), ViewMode::list);

    const QList<QAction *> groups = groupby->findChild<QToolButton *>()->menu()->actions();
    ASSERT_EQ(groups.size(), 6);
    groups[1]->trigger(); // "Size"
    EXPECT_EQ(left()->filterSortManager().groupBy, GroupBy::size);
    for (QAction *entry : groups)
        EXPECT_EQ(entry->isChecked(), entry == groups[1]) << qPrintable(entry->text());

    // The item's view may be the tool button itself or a widget around one. findChild searches
    // only below a widget, so the cast covers the first form. A missing view or button gives null,
    // which the callers assert against.
    const auto button = [toolbar](const char *identifier) -> QAction * {
        QWidget *item = toolbar->itemView(QString::fromLatin1(identifier));
        QToolButton *tool = item ? item->findChild<QToolButton *>() : nullptr;
        if (!tool && item)
            tool = qobject_cast<QToolButton *>(item);
        return tool ? tool->defaultAction() : nullptr;
    };
    QAction *clone = button("clone");
    ASSERT_NE(clone, nullptr);
    clone->trigger();
    ASSERT_TRUE(settled(right(), at(QStringLiteral("alpha"))));

    QAction *sync = button("sync");
    ASSERT_NE(sync, nullptr);
    // The clone has put both panes on alpha, so switching sync on has no folder to align and only
    // the state and the check mark are left to test.
    sync->trigger();
    EXPECT_TRUE(window->syncBrowsingEnabled());
    EXPECT_TRUE(sync->isChecked());
    sync->trigger();
    EXPECT_FALSE(window->syncBrowsingEnabled());
    EXPECT_FALSE(sync->isChecked());
}

TEST_F(NavigationCommandsTest, RecentFolderNeedsAURL)
{
    // gamma exists, so only the type of the data keeps the pane on alpha: a path given as text is
    // ignored, while the same folder as a QUrl opens.
    perform("navigateToRecentDirectory:", at(QStringLiteral("gamma")));
    spinEventLoop(50);
    EXPECT_EQ(left()->currentDirectory(), url(at(QStringLiteral("alpha"))));
    perform("navigateToRecentDirectory:", url(at(QStringLiteral("gamma"))));
    EXPECT_TRUE(settled(left(), at(QStringLiteral("gamma"))));
}

} // namespace
