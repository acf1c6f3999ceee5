/*
 * Runs whole user sessions against the application's main windows under GoogleTest. The fixture
 * builds an AppDelegate with its menu bar, and each test opens a window with "alpha" on the left
 * and "beta" on the right, then sends menu actions, key and mouse events, drags and sidebar
 * requests. Results are read back from tab titles, status bar labels, toolbar items, the focused
 * widget and the files on disk. Listings and file operations finish later, so a step that starts
 * one is followed by a bounded wait before its outcome is checked. Commands go to the key window
 * and its active pane, so the tests set both before they choose a command.
 */
#include "MainWindowTestFixture.h"

#include "panes/ClickableTableView.h"
#include "panes/HoverPathControl.h"
#include "panes/PaneItemModel.h"
#include "panes/PaneFileCommands.h"
#include "filesystem/FileOperationsManager.h"
#include "panes/PaneTab.h"
#include "panes/PaneTabBarController.h"
#include "panes/PaneTabBarView.h"
#include "preview/ui/PreviewPaneController.h"
#include "filesystem/ui/FileInfoView.h"
#include "settings/ui/PreferencesWindowController.h"
#include "settings/FavoritesStore.h"
#include "settings/PreferencesManager.h"
#include "shell/MainMenuBar.h"
#include "shell/MainWindowFileCommands.h"
#include "shell/StatusBarController.h"
#include "shell/ToolbarController.h"
#include "sidebar/FavoritesMenuController.h"
#include "sidebar/FavoritesSidebarController.h"
#include "sidebar/SidebarContainerController.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QScreen>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStatusBar>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

using TabRef = std::shared_ptr<PaneTab>;

// A user's session: the application's menus, main windows opened as the program opens them,
// and every command given through the menu bar, the toolbar, the sidebar or the keyboard.
class WalkthroughTest : public MainWindowTest
{
protected:
    // The base fixture goes first, so that its set-up is in place before the delegate and its
    // menus are built.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        delegate = std::make_unique<AppDelegate>();
        delegate->setupMenuBar();
        // A borrowed pointer into the delegate: it can be used from here until TearDown() resets
        // the delegate.
        bar = delegate->mainMenuBar();
    }

    // Undoes SetUp() in reverse, with the base fixture last.
    void TearDown() override
    {
        // The delegate goes before the preferences are put back, so the setters below do not run
        // while this test's delegate still exists. From here on bar no longer points at a live
        // menu bar.
        delegate.reset();
        // The shared preferences outlive the test's settings file.
        PreferencesManager &preferences = PreferencesManager::shared();
        // These are the values the tests start from: sidebar, status bar, toolbar and second pane
        // shown, preview hidden. A test that stopped between two toggles would otherwise hand its
        // layout to the next one.
        preferences.setShowSidebar(true);
        preferences.setShowStatusBar(true);
        preferences.setShowToolbar(true);
        preferences.setShowPreviewPane(false);
        preferences.setShowDualPane(true);
        MainWindowTest::TearDown();
    }

    // A window with its left pane on "alpha" and its right pane on "beta", key, the left pane focused.
    MainWindowController *openSessionWindow()
    {
        // The window opens on "alpha", which becomes the left pane's folder; only the right pane
        // has to be sent elsewhere.
        MainWindowController *window = openKeyWindow(*delegate, url(at(QStringLiteral("alpha"))));
        EXPECT_TRUE(show(rightPane(*window), at(QStringLiteral("beta"))));
        // Focus is set last, since the tests begin by sending keys to QApplication::focusWidget()
        // and expect the left pane to be the active one.
        focus(leftPane(*window)->tableView());
        return window;
    }

    // Gives the widget the keyboard and waits until Qt reports it as the focus widget. Qt grants
    // focus only in an active window, so the widget's window has to be the key one first;
    // otherwise the wait runs out and the expectation fails.
    static void focus(QWidget *widget)
    {
        widget->setFocus();
        EXPECT_TRUE(waitUntil([widget] { return QApplication::focusWidget() == widget; }));
    }

    // Shows, raises and activates the window, then waits, because the window system may grant
    // activation later than the call. Returns false when the window did not become active in time,
    // which callers assert on.
    static bool makeKey(MainWindowController *window)
    {
        window->window()->show();
        window->window()->raise();
        window->window()->activateWindow();
        return waitUntil([window] { return QApplication::activeWindow() == window->window(); });
    }

    // The menu bar's item for `action` (and `data`, where several items send it).
    QAction *item(const QByteArray &action, const QVariant &data = {}) const
    {
        // Without data the first item sending the action is taken. With data the values must be
        // equal: "sortBy:" with "Size" skips the other sort items. When nothing matches, the
        // result is null.
        for (QAction *candidate : bar->itemsFor(action)) {
            if (!data.isValid() || candidate->data() == data)
                return candidate;
        }
        return nullptr;
    }

    // Tells whether the action could be chosen now. The items are validated first, because their
    // enabled state depends on the key window, its active pane and the selection. An action
    // without an item counts as disabled.
    bool enabled(const QByteArray &action) const
    {
        bar->validateItems();
        QAction *found = item(action);
        return found && found->isEnabled();
    }

    // Chooses the item as the user does: only an enabled item does anything.
    bool choose(const QByteArray &action, const QVariant &data = {}) const
    {
        // Validation comes before the lookup's enabled check, so a command is judged by the
        // present selection and pane and not by the state left from an earlier step.
        bar->validateItems();
        QAction *found = item(action, data);
        // A missing item and a disabled one both give false, and nothing is triggered.
        if (!found || !found->isEnabled())
            return false;
        found->trigger();
        // Delivers what the command has queued, so that simple changes such as a new tab can be
        // checked at once. Work that goes on longer, such as a listing or a copy, still needs a
        // wait in the test.
        QCoreApplication::processEvents();
        return true;
    }

    // Sends one key press, with no release, straight to the target; Qt passes it on to the parent
    // widgets if the target does not accept it. The target must not be null, so a test makes sure
    // a widget has focus before it passes QApplication::focusWidget().
    static void press(QWidget *target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(target, &event);
        QCoreApplication::processEvents();
    }

    // Sends a left press and release near the bottom edge of the target. For a pane's list the
    // target is the viewport, since that is the widget of an item view that receives mouse events.
    static void click(QWidget *target)
    {
        // Half the width and 5 pixels above the bottom: a viewport of 400 by 300 is hit at (200,
        // 295). With a short listing that lies below the rows.
        const QPoint point(target->width() / 2, target->height() - 5);
        QMouseEvent pressEvent(QEvent::MouseButtonPress, point, target->mapToGlobal(point), Qt::LeftButton,
                               Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &pressEvent);
        // The released button is named as the cause, but the set of buttons still held is empty,
        // as Qt reports it for a real release.
        QMouseEvent release(QEvent::MouseButtonRelease, point, target->mapToGlobal(point), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
        QCoreApplication::processEvents();
    }

    // Gives the tab titles of one side in strip order, with a star before the active one. A strip
    // with "alpha" and a shown "gamma" reads {"alpha", "*gamma"}, so one comparison checks order,
    // titles and the active tab together.
    static QStringList titles(const PaneContainerController *side)
    {
        const PaneTabBarController *tabBar = side->tabBarController();
        QStringList result;
        for (const TabRef &tab : tabBar->tabs())
            result << (tab == tabBar->activeTab() ? QStringLiteral("*") : QString()) + tab->title();
        return result;
    }

    // The status bar's text on the folder of the active pane, such as "2 items (30 bytes)" for
    // "alpha".
    static QString folderText(const MainWindowController *window)
    {
        return window->statusBar()->directoryInfoLabel()->text();
    }
    // The status bar's text on the selection; it is empty when nothing is selected.
    static QString selectionText(const MainWindowController *window)
    {
        return window->statusBar()->selectionInfoLabel()->text();
    }

    // Waits until the pane shows `path` with its listing done.
    static bool shows(PaneViewController *pane, const QString &path)
    {
        // Both conditions are needed: the folder alone could match while its listing still runs,
        // and a finished listing could still be that of the folder before.
        const bool done = waitUntil([pane, path] { return !pane->isListing() && pane->currentDirectory() == url(path); });
        // Lets the queued updates of labels, titles and toolbar items run, so callers can check
        // them straight after. The result was taken before this and is returned unchanged.
        QCoreApplication::processEvents();
        return done;
    }

    // Selects the named items of `pane` as clicks in its table would.
    static void select(PaneViewController *pane, const QStringList &names)
    {
        // A failed assertion leaves just this helper, not the test that called it, and requires
        // the helper to return void. Waiting comes first because a running listing could still
        // change the rows being selected.
        ASSERT_TRUE(waitUntil([pane] { return !pane->isListing(); }));
        ClickableTableView *table = pane->tableView();
        // Starts from an empty selection, so that the count checked at the end covers the given
        // names alone.
        table->clearSelection();
        // Takes row n of the table to be item n of displayedItems(), which is how a name is turned
        // into a row.
        for (int row = 0; row < pane->displayedItems().size(); ++row) {
            if (names.contains(pane->displayedItems().at(row).name))
                table->selectionModel()->select(table->model()->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // Catches a name that is not listed: asking for two names with one of them shown gives 1
        // against 2. The count is read before events are processed, so the table's selection has
        // to reach the selection manager directly.
        ASSERT_EQ(pane->selectionManager().selectedCount(), names.size());
        QCoreApplication::processEvents();
    }

    // The names in displayed order, so a comparison with a list also checks the sorting, and
    // contains() tells whether a listing has caught up with the disk.
    static QStringList names(const PaneViewController *pane)
    {
        QStringList result;
        for (const FileItem &shown : pane->displayedItems())
            result << shown.name;
        return result;
    }

    // Drags the tab onto the end of the other side's strip.
    static void dragTab(PaneContainerController *from, const TabRef &tab, PaneContainerController *to)
    {
        // Plays the drag by hand in the order Qt uses: start the session, enter, move, drop, end
        // the session. A real QDrag would run its own event loop and need the mouse.
        PaneTabBarView *source = from->tabBarController()->tabBarView();
        PaneTabBarView *strip = to->tabBarController()->tabBarView();
        // The test owns the drag data through this pointer. The events below only refer to it, so
        // it must outlive the last of them.
        std::unique_ptr<QMimeData> mime(source->beginDragSession(tab));
        ASSERT_TRUE(mime);
        // 40 pixels short of the right edge, so on a strip 400 wide the drop falls at x = 360,
        // beyond the tabs when there are few of them.
        const QPointF point(strip->width() - 40, 10);
        QDragEnterEvent enter(point.toPoint(), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(strip, &enter);
        QDragMoveEvent move(point.toPoint(), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(strip, &move);
        QDropEvent dropEvent(point, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(strip, &dropEvent);
        // An unaccepted drop would mean the strip refused the tab, and the title checks that
        // follow in the tests would be hard to read without this one.
        EXPECT_TRUE(dropEvent.isAccepted());
        // The source is told of the result after the drop, at the point where a real drag would
        // return with its action.
        source->endDragSession(Qt::MoveAction, QPoint());
        QCoreApplication::processEvents();
    }

    // The Favorites menu's entry titled `title`, in its submenu `submenu` when one is named.
    QAction *favoritesEntry(const QString &title, const QString &submenu = {}) const
    {
        QMenu *menu = delegate->favoritesMenu();
        // Stands in for opening the menu: whatever is connected to aboutToShow brings the entries
        // up to date before they are read. The submenu gets the same signal below for the same
        // reason.
        emit menu->aboutToShow();
        if (!submenu.isEmpty()) {
            QMenu *inner = nullptr;
            for (QAction *entry : menu->actions()) {
                // Submenus are recognised by the title of their menu. A null result means either
                // that the submenu is missing or that it has no such entry.
                if (entry->menu() && entry->menu()->title() == submenu)
                    inner = entry->menu();
            }
            if (!inner)
                return nullptr;
            menu = inner;
            emit menu->aboutToShow();
        }
        for (QAction *entry : menu->actions()) {
            // Entries that open a submenu are passed over, so the title of a submenu cannot be
            // mistaken for a command. Tests ask for an entry again after each change instead of
            // keeping the old pointer.
            if (!entry->menu() && entry->text() == title)
                return entry;
        }
        return nullptr;
    }

    // Owns the menu bar and the windows' controllers for the length of one test; the controller
    // pointers in the tests are borrowed.
    std::unique_ptr<AppDelegate> delegate;
    MainMenuBar *bar = nullptr;
};

// Follows one tab through its whole life: opened on the left, navigated, dragged to the right,
// closed and reopened. After each step both strips are compared, so a change that leaks into the
// other pane shows up.
TEST_F(WalkthroughTest, TabsPanesAndHistoryThroughMenusToolbarAndKeys)
{
    MainWindowController *window = openSessionWindow();
    PaneContainerController *left = window->leftPaneController();
    PaneContainerController *right = window->rightPaneController();
    ASSERT_EQ(window->activePaneController(), left);
    EXPECT_EQ(titles(left), QStringList{"*alpha"});
    // "alpha" holds one.txt with 10 bytes and two.txt with 20, hence 30.
    EXPECT_EQ(folderText(window), QStringLiteral("2 items (30 bytes)"));

    // A second tab on the left, taken to "gamma".
    ASSERT_TRUE(choose("newTab:"));
    EXPECT_EQ(left->tabBarController()->tabs().size(), 2);
    leftPane(*window)->navigate(url(at(QStringLiteral("gamma"))));
    ASSERT_TRUE(shows(leftPane(*window), at(QStringLiteral("gamma"))));
    EXPECT_EQ(titles(left), (QStringList{"alpha", "*gamma"}));
    EXPECT_EQ(folderText(window), QStringLiteral("Empty folder"));
    EXPECT_EQ(QApplication::focusWidget(), leftPane(*window)->tableView());

    // Tab: the right pane takes the keyboard and the status bar.
    press(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(window->activePaneController(), right);
    EXPECT_EQ(QApplication::focusWidget(), rightPane(*window)->tableView());
    // "beta" holds three.txt alone. This text carries no size when the folder has a single item.
    EXPECT_EQ(folderText(window), QStringLiteral("1 item"));
    ASSERT_TRUE(choose("newTab:"));
    rightPane(*window)->navigate(url(root));
    ASSERT_TRUE(shows(rightPane(*window), root));
    // The fixture's root folder is named "tree", which is the title its tab takes.
    EXPECT_EQ(titles(right), (QStringList{"beta", "*tree"}));
    EXPECT_EQ(titles(left), (QStringList{"alpha", "*gamma"}));

    // A click in the left pane brings it back.
    click(leftPane(*window)->tableView()->viewport());
    EXPECT_EQ(window->activePaneController(), left);
    EXPECT_EQ(folderText(window), QStringLiteral("Empty folder"));

    // Back and forward from the toolbar; they follow the active pane.
    ToolbarController *toolbar = window->toolbarController();
    // The tab has gone from "alpha" to "gamma", so there is something behind it and nothing ahead.
    EXPECT_FALSE(toolbar->forwardSegment()->isEnabled());
    leftPane(*window)->navigate(url(at(QStringLiteral("beta"))));
    ASSERT_TRUE(shows(leftPane(*window), at(QStringLiteral("beta"))));
    EXPECT_TRUE(toolbar->backSegment()->isEnabled());
    EXPECT_FALSE(toolbar->forwardSegment()->isEnabled());
    // The tab's history is now alpha, gamma, beta. One step back lands on "gamma" and leaves
    // "beta" ahead, which is what enables the forward item.
    toolbar->backSegment()->trigger();
    ASSERT_TRUE(shows(leftPane(*window), at(QStringLiteral("gamma"))));
    EXPECT_EQ(titles(left), (QStringList{"alpha", "*gamma"}));
    EXPECT_TRUE(toolbar->forwardSegment()->isEnabled());
    EXPECT_EQ(titles(right), (QStringList{"beta", "*tree"})) << "the other pane stays";

    press(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(window->activePaneController(), right);
    EXPECT_FALSE(toolbar->forwardSegment()->isEnabled()) << "the right pane has nothing ahead";
    press(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(window->activePaneController(), left);
    EXPECT_TRUE(toolbar->forwardSegment()->isEnabled());
    toolbar->forwardSegment()->trigger();
    ASSERT_TRUE(shows(leftPane(*window), at(QStringLiteral("beta"))));
    EXPECT_EQ(titles(left), (QStringList{"alpha", "*beta"}));
    EXPECT_FALSE(toolbar->forwardSegment()->isEnabled());
    EXPECT_EQ(folderText(window), QStringLiteral("1 item"));

    // The shown left tab moves to the right pane, and keeps reporting there.
    const TabRef moved = left->tabBarController()->activeTab();
    // The local reference keeps the tab alive while it changes sides, and
    // moved->paneViewController() is used below to show that the very same pane arrived.
    dragTab(left, moved, right);
    EXPECT_EQ(titles(left), QStringList{"*alpha"});
    // The dropped tab lands at the end of the strip and becomes the shown one; its side becomes
    // the active pane.
    EXPECT_EQ(titles(right), (QStringList{"beta", "tree", "*beta"}));
    EXPECT_EQ(window->activePaneController(), right);
    EXPECT_EQ(rightPane(*window), moved->paneViewController());
    EXPECT_EQ(folderText(window), QStringLiteral("1 item"));
    EXPECT_TRUE(toolbar->backSegment()->isEnabled()) << "the moved tab keeps its history";
    toolbar->backSegment()->trigger();
    ASSERT_TRUE(shows(moved->paneViewController(), at(QStringLiteral("gamma"))));
    EXPECT_EQ(titles(right), (QStringList{"beta", "tree", "*gamma"}));
    EXPECT_EQ(titles(left), QStringList{"*alpha"});
    EXPECT_EQ(folderText(window), QStringLiteral("Empty folder"));

    // Closing the moved tab from the menu, then reopening it.
    ASSERT_TRUE(choose("closeTab:"));
    // With the last tab closed, its neighbour "tree" is shown. That folder holds the three folders
    // alpha, beta and gamma, which add no bytes: "3 items (Zero bytes)".
    EXPECT_EQ(titles(right), (QStringList{"beta", "*tree"}));
    EXPECT_EQ(folderText(window), QStringLiteral("3 items (Zero bytes)"));
    ASSERT_TRUE(choose("reopenLastClosedTab:"));
    ASSERT_TRUE(shows(rightPane(*window), at(QStringLiteral("gamma"))));
    // The reopened tab returns to the third place on the side where it was closed, and not to the
    // left strip it first came from.
    EXPECT_EQ(titles(right), (QStringList{"beta", "tree", "*gamma"}));
    EXPECT_EQ(window->activePaneController(), right);
    EXPECT_EQ(folderText(window), QStringLiteral("Empty folder"));

    // Next and previous tab from the keyboard.
    focus(rightPane(*window)->tableView());
    // "gamma" is the last of three tabs, so Ctrl+Page Down wraps around to the first, "beta".
    press(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(titles(right), (QStringList{"*beta", "tree", "gamma"}));
    EXPECT_EQ(folderText(window), QStringLiteral("1 item"));
    EXPECT_EQ(QApplication::focusWidget(), rightPane(*window)->tableView());
    EXPECT_EQ(titles(left), QStringList{"*alpha"});
}

// Sorting and grouping are checked on the pane objects, file commands on the disk. For file steps
// the test waits twice, first for the file and then for the listing, since the pane learns of the
// change later than the disk.
TEST_F(WalkthroughTest, SortGroupAndFileCommandsFromTheMenus)
{
    MainWindowController *window = openSessionWindow();
    PaneViewController *alpha = leftPane(*window);
    PaneViewController *beta = rightPane(*window);
    // A third file of 100 bytes, so "alpha" now lists three items; the wait after the sort command
    // checks that the listing has picked it up.
    write(at(QStringLiteral("alpha/big.bin")), 100);

    // Sort and group act on the active pane only.
    ASSERT_TRUE(choose("sortBy:", QStringLiteral("Size")));
    ASSERT_TRUE(waitUntil([alpha] { return !alpha->isListing() && alpha->displayedItems().size() == 3; }));
    EXPECT_EQ(alpha->filterSortManager().sortDescriptor.criterion, SortCriterion::size);
    // The right pane must still sort by name, its starting criterion, or the command would have
    // acted on both panes.
    EXPECT_EQ(beta->filterSortManager().sortDescriptor.criterion, SortCriterion::name);
    ASSERT_TRUE(choose("groupBy:", QStringLiteral("kind")));
    EXPECT_EQ(alpha->filterSortManager().groupBy, GroupBy::kind);
    EXPECT_EQ(beta->filterSortManager().groupBy, GroupBy::none);
    // Grouping is taken off again, so the file steps run on a plain list, where select() matches
    // rows to items by number.
    ASSERT_TRUE(choose("groupBy:", QStringLiteral("none")));

    // Copy To the right pane's folder.
    window->fileCommands().folderChooser = [this](QWidget *, const QString &, const QString &,
                                                   MainWindowFileCommands::FolderChoice done) {
        done(url(at(QStringLiteral("beta"))));
    };
    select(alpha, {QStringLiteral("one.txt")});
    EXPECT_EQ(selectionText(window), QStringLiteral("1 file selected (10 bytes)"));
    ASSERT_TRUE(window->performAction("copyTo:"));
    ASSERT_TRUE(waitUntil([this] { return QFileInfo::exists(at(QStringLiteral("beta/one.txt"))); }));
    // The source must still be there, which tells a copy from a move.
    EXPECT_TRUE(QFileInfo::exists(at(QStringLiteral("alpha/one.txt"))));
    ASSERT_TRUE(waitUntil([beta] { return names(beta).contains(QStringLiteral("one.txt")); }));
    EXPECT_EQ(window->activePaneController(), window->leftPaneController());

    // Move to Trash from the File menu, with the pane focused.
    focus(alpha->tableView());
    select(alpha, {QStringLiteral("two.txt")});
    ASSERT_TRUE(choose("moveToTrash:"));
    ASSERT_TRUE(waitUntil([this] { return !QFileInfo::exists(at(QStringLiteral("alpha/two.txt"))); }));
    // Trashed files land in Trash/files under the data home, which here belongs to the test's
    // temporary home.
    EXPECT_TRUE(QFileInfo::exists(tempHome.dataHome() + QStringLiteral("/Trash/files/two.txt")));
    ASSERT_TRUE(waitUntil([alpha] { return !alpha->isListing() && !names(alpha).contains(QStringLiteral("two.txt")); }));
    EXPECT_EQ(QFileInfo::exists(at(QStringLiteral("beta/three.txt"))), true) << "the other pane's files stay";
    EXPECT_EQ(selectionText(window), QString());
    // What remains is one.txt with 10 bytes and big.bin with 100: 2 items and 110 bytes.
    EXPECT_EQ(folderText(window), QStringLiteral("2 items (110 bytes)"));

    // New Folder in the active pane, then renamed with F2 in the list.
    ASSERT_TRUE(choose("newFolder:"));
    ASSERT_TRUE(waitUntil([this] { return QFileInfo(at(QStringLiteral("alpha/Untitled Folder"))).isDir(); }));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("beta/Untitled Folder"))));
    // The folder exists on disk before it is listed, and select() needs it as a row.
    ASSERT_TRUE(waitUntil([alpha] { return !alpha->isListing() && names(alpha).contains(QStringLiteral("Untitled Folder")); }));
    focus(alpha->tableView());
    select(alpha, {QStringLiteral("Untitled Folder")});
    // The answer is queued before the key that raises the prompt: button 0 confirms and the text
    // is the new name.
    alerts->answer(0, QStringLiteral("Reports"));
    press(alpha->tableView(), Qt::Key_F2);
    ASSERT_TRUE(waitUntil([this] { return QFileInfo(at(QStringLiteral("alpha/Reports"))).isDir(); }));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("alpha/Untitled Folder"))));
    ASSERT_TRUE(waitUntil([alpha] { return !alpha->isListing() && names(alpha).contains(QStringLiteral("Reports")); }));
    EXPECT_EQ(window->activePaneController(), window->leftPaneController());
    // The renamed folder raises the count from 2 to 3 but adds no bytes, so the total stays at
    // 110.
    EXPECT_EQ(folderText(window), QStringLiteral("3 items (110 bytes)"));
    EXPECT_EQ(titles(window->leftPaneController()), QStringList{"*alpha"});
}

// Walks favourites and workspaces through the sidebar and the menu, then repeats it with a second
// window after the first is closed. This shows that the menus follow the key window and do not
// hold on to the one they served before.
TEST_F(WalkthroughTest, FavouritesWorkspacesAndASecondWindow)
{
    MainWindowController *first = openSessionWindow();
    first->favoritesStore().addFavorite(url(at(QStringLiteral("gamma"))), QStringLiteral("Gamma"));
    // Lets the sidebar hear of the new favourite before its rows are searched.
    QCoreApplication::processEvents();

    // From the sidebar: the row opens in the active pane.
    FavoritesSidebarController *sidebar = first->sidebarContainer()->filesSidebarController();
    ASSERT_NE(sidebar, nullptr);
    // Stays at -1 when no row has the folder, which the assertion after the loop turns into a
    // failure.
    int row = -1;
    for (int i = 0; i < sidebar->items().size(); ++i) {
        if (sidebar->items().at(i).folderUrl() == url(at(QStringLiteral("gamma"))))
            row = i;
    }
    ASSERT_GE(row, 0) << "the sidebar lists the new favourite";
    // Moves to the right pane first, so opening the favourite there can be told from opening it in
    // the left pane, which has to stay on "alpha".
    press(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(first->activePaneController(), first->rightPaneController());
    // Making the row current is enough to open its folder.
    sidebar->tableView()->setCurrentRow(row);
    ASSERT_TRUE(shows(rightPane(*first), at(QStringLiteral("gamma"))));
    EXPECT_EQ(leftPane(*first)->currentDirectory(), url(at(QStringLiteral("alpha"))));
    EXPECT_EQ(titles(first->rightPaneController()), QStringList{"*gamma"});
    EXPECT_EQ(folderText(first), QStringLiteral("Empty folder"));

    // From the Favorites menu: the key window's active pane.
    focus(leftPane(*first)->tableView());
    // Makes the left pane the active one outright, so the menu entry has a definite target that
    // does not depend on how the focus change was handled.
    first->setActivePane(first->leftPaneController());
    QAction *gamma = favoritesEntry(QStringLiteral("Gamma"), QStringLiteral("Favorites"));
    ASSERT_NE(gamma, nullptr);
    gamma->trigger();
    ASSERT_TRUE(shows(leftPane(*first), at(QStringLiteral("gamma"))));
    EXPECT_EQ(titles(first->leftPaneController()), QStringList{"*gamma"});

    // A workspace saved from the menu and loaded after the panes moved on.
    alerts->answer(0, QStringLiteral("Desk"));
    QAction *save = favoritesEntry(QStringLiteral("Save Workspace..."));
    ASSERT_NE(save, nullptr);
    save->trigger();
    QCoreApplication::processEvents();
    // At the time of saving both panes stood on "gamma". Moving the left one to "beta" gives the
    // load something to bring back.
    ASSERT_TRUE(show(leftPane(*first), at(QStringLiteral("beta"))));
    QAction *desk = favoritesEntry(QStringLiteral("Desk"), QStringLiteral("Workspaces"));
    ASSERT_NE(desk, nullptr) << "the saved workspace is listed";
    desk->trigger();
    ASSERT_TRUE(shows(leftPane(*first), at(QStringLiteral("gamma"))));
    EXPECT_EQ(titles(first->leftPaneController()), QStringList{"*gamma"});
    EXPECT_EQ(titles(first->rightPaneController()), QStringList{"*gamma"});
    EXPECT_EQ(folderText(first), QStringLiteral("Empty folder"));

    // A second window; the first one closes.
    MainWindowController *second = openKeyWindow(*delegate, url(at(QStringLiteral("beta"))));
    ASSERT_EQ(delegate->windowControllers().size(), 2);
    focus(leftPane(*second)->tableView());
    ASSERT_TRUE(choose("newTab:"));
    EXPECT_EQ(second->leftPaneController()->tabBarController()->tabs().size(), 2);
    // The first window still has its single tab, so "newTab:" reached the window opened last,
    // which is key.
    EXPECT_EQ(first->leftPaneController()->tabBarController()->tabs().size(), 1) << "the key window's command";
    ASSERT_TRUE(choose("closeTab:"));

    first->window()->close();
    // The close leaves no certain active window, so the second one is made key before menu
    // commands are used.
    ASSERT_TRUE(makeKey(second));
    // Gives the closed window's late events time to run before the list of windows is checked.
    // After this point the first controller is not touched again.
    spinEventLoop(50);
    ASSERT_EQ(delegate->windowControllers(), QList<MainWindowController *>{second});
    focus(leftPane(*second)->tableView());
    EXPECT_TRUE(enabled("newTab:"));
    EXPECT_TRUE(enabled("navigateBack:"));

    // The Favorites menu now acts on the second window.
    gamma = favoritesEntry(QStringLiteral("Gamma"), QStringLiteral("Favorites"));
    ASSERT_NE(gamma, nullptr);
    gamma->trigger();
    ASSERT_TRUE(shows(leftPane(*second), at(QStringLiteral("gamma"))));
    EXPECT_EQ(titles(second->leftPaneController()), QStringList{"*gamma"});
    EXPECT_EQ(folderText(second), QStringLiteral("Empty folder"));

    // And the menu bar's keys and the Tab key reach it.
    press(QApplication::focusWidget(), Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(second->leftPaneController()->tabBarController()->tabs().size(), 2);
    press(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(second->activePaneController(), second->rightPaneController());
    // Acts on the right pane, which the Tab key has just made active; the left one stays on
    // "gamma", as the saved workspace shows below.
    ASSERT_TRUE(choose("goToHome:"));
    ASSERT_TRUE(shows(rightPane(*second), QDir::homePath()));

    // The Favorites menu's keys save this window's workspace.
    focus(rightPane(*second)->tableView());
    alerts->answer(0, QStringLiteral("Late"));
    // The answer above has to be waiting already, as Ctrl+Shift+S asks for the workspace's name.
    press(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    // A store of its own reads what was saved, apart from the object the window uses. It finds two
    // workspaces, "Desk" from the first window and "Late" from this one, in the order of saving.
    FavoritesStore stored;
    ASSERT_EQ(stored.workspaces().size(), 2);
    EXPECT_EQ(stored.workspaces().last().name, QStringLiteral("Late"));
    EXPECT_EQ(stored.workspaces().last().state.leftPaneDirectory, url(at(QStringLiteral("gamma"))));
    EXPECT_EQ(stored.workspaces().last().state.rightPaneDirectory, url(QDir::homePath()));
}

// Shows which settings are shared by all windows and which belong to one pane, then rebuilds a
// toolbar while a search is in use.
TEST_F(WalkthroughTest, LayoutSwitchesReachEveryWindowAndTheToolbarResets)
{
    MainWindowController *first = openSessionWindow();
    MainWindowController *second = openKeyWindow(*delegate, url(at(QStringLiteral("beta"))));
    const auto windows = {first, second};

    // One row of the table: the action to send, the window's own account of whether the part is
    // visible, and the widget that must agree with it.
    struct Switch {
        const char *action;
        bool (MainWindowController::*shown)() const;
        std::function<QWidget *(MainWindowController *)> widget;
    };
    // The lambdas name QWidget * as their return type, so widgets of different classes fit one
    // function type.
    const Switch switches[] = {
        {"toggleShowSidebar:", &MainWindowController::sidebarVisible,
         [](MainWindowController *w) -> QWidget * { return w->sidebarArea(); }},
        {"toggleShowToolbar:", &MainWindowController::toolbarVisible,
         [](MainWindowController *w) -> QWidget * { return w->toolbarController()->toolbar(); }},
        {"toggleShowStatusBar:", &MainWindowController::statusBarVisible,
         [](MainWindowController *w) -> QWidget * { return w->statusBar(); }},
    };
    for (const Switch &entry : switches) {
        SCOPED_TRACE(entry.action);
        // Each part starts out visible, so the first choice hides it and the second shows it
        // again. Both windows are checked each time, as the setting is shared.
        ASSERT_TRUE(choose(entry.action));
        for (MainWindowController *w : windows) {
            EXPECT_FALSE((w->*entry.shown)());
            // isVisibleTo() asks about the widget relative to its window, so the answer does not
            // change if that window happens to be covered or not shown itself.
            EXPECT_FALSE(entry.widget(w)->isVisibleTo(w->window()));
        }
        EXPECT_FALSE(item(entry.action)->isChecked());
        ASSERT_TRUE(choose(entry.action));
        for (MainWindowController *w : windows) {
            EXPECT_TRUE((w->*entry.shown)());
            EXPECT_TRUE(entry.widget(w)->isVisibleTo(w->window()));
        }
        EXPECT_TRUE(item(entry.action)->isChecked());
    }
    // The preview starts hidden, so its pair of toggles runs the other way round: first shown,
    // then hidden.
    ASSERT_TRUE(choose("toggleShowPreview:"));
    EXPECT_TRUE(item("toggleShowPreview:")->isChecked());
    for (MainWindowController *w : windows)
        EXPECT_TRUE(w->previewPaneVisible());
    ASSERT_TRUE(choose("toggleShowPreview:"));
    for (MainWindowController *w : windows)
        EXPECT_FALSE(w->previewPaneVisible());

    // Hidden files are the active pane's folder's setting; the View menu's mark follows the pane.
    write(at(QStringLiteral("gamma/.secret")));
    ASSERT_TRUE(makeKey(first));
    focus(leftPane(*first)->tableView());
    ASSERT_TRUE(show(leftPane(*first), at(QStringLiteral("gamma"))));
    ASSERT_TRUE(choose("toggleShowHiddenFiles:"));
    ASSERT_TRUE(waitUntil([first] { return names(leftPane(*first)).contains(QStringLiteral(".secret")); }));
    QMenu *viewMenu = bar->menu(QStringLiteral("View"));
    // The check mark is brought up to date when the menu opens, so the signal is sent again after
    // each change of pane.
    emit viewMenu->aboutToShow();
    EXPECT_TRUE(item("toggleShowHiddenFiles:")->isChecked());
    press(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(first->activePaneController(), first->rightPaneController());
    emit viewMenu->aboutToShow();
    EXPECT_FALSE(item("toggleShowHiddenFiles:")->isChecked()) << "the right pane's folder shows none";
    ASSERT_TRUE(makeKey(second));

    ToolbarController *toolbar = second->toolbarController();
    focus(leftPane(*second)->tableView());
    ASSERT_TRUE(show(leftPane(*second), at(QStringLiteral("alpha"))));
    ASSERT_TRUE(toolbar->backSegment()->isEnabled());
    // Cuts the toolbar down to two items, which makes the later return to the default set visible.
    toolbar->setShownItems({QStringLiteral("navigation"), QStringLiteral("search")});
    ASSERT_EQ(toolbar->shownItems().size(), 2);
    toolbar->searchField()->setText(QStringLiteral("one"));
    // The text filters the pane's list: of one.txt and two.txt only the first contains "one".
    ASSERT_TRUE(waitUntil([this, second] { return names(leftPane(*second)) == QStringList{"one.txt"}; }));
    delegate->resetToolbar();
    // processEvents() alone may leave objects passed to deleteLater() in place. Flushing them here
    // destroys the old toolbar parts, so the checks below cannot pass on widgets that are about to
    // vanish.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(toolbar->shownItems(), ToolbarController::defaultItemIdentifiers());
    // The field is asked for again after the reset, since the reset may have replaced the widget.
    QLineEdit *search = toolbar->searchField();
    ASSERT_NE(search, nullptr) << "the reset toolbar has its search field";
    // The new field must sit inside the second window and not be left without a parent.
    EXPECT_EQ(search->parentWidget() ? search->window() : nullptr, second->window());
    EXPECT_EQ(toolbar->itemView(QStringLiteral("search")), search);
    EXPECT_EQ(search->text(), QStringLiteral("one")) << "the search the pane still shows";
    search->clear();
    // Clearing the rebuilt field brings back both files, which proves it is connected to the pane
    // and does not just display the old text.
    ASSERT_TRUE(waitUntil([this, second] { return names(leftPane(*second)).size() == 2; }));
    EXPECT_EQ(leftPane(*first)->currentDirectory(), url(at(QStringLiteral("gamma"))));

    // Back works from the rebuilt toolbar at once.
    ASSERT_NE(toolbar->backSegment(), nullptr);
    EXPECT_TRUE(toolbar->backSegment()->isEnabled());
    // The second window went from "beta" to "alpha", so one step back shows "beta". The pane's
    // history has survived the rebuilding of the toolbar.
    toolbar->backSegment()->trigger();
    ASSERT_TRUE(shows(leftPane(*second), at(QStringLiteral("beta"))));
    EXPECT_EQ(titles(second->leftPaneController()), QStringList{"*beta"});
}

// Checks that a tab dragged to the other side takes its pane along and that clicks, keys,
// selection, preview and menu commands treat it as part of the right side from then on.
TEST_F(WalkthroughTest, AMovedTabAnswersTheKeysClicksAndCommandsOfItsNewPane)
{
    MainWindowController *window = openSessionWindow();
    PaneContainerController *left = window->leftPaneController();
    PaneContainerController *right = window->rightPaneController();
    ASSERT_TRUE(choose("newTab:"));
    // The same pane controller is kept through the drag. The assertion after the drop confirms
    // that it is now the right side's shown pane.
    PaneViewController *gamma = leftPane(*window);
    gamma->navigate(url(at(QStringLiteral("gamma"))));
    ASSERT_TRUE(shows(gamma, at(QStringLiteral("gamma"))));
    write(at(QStringLiteral("gamma/four.txt")), 40);
    // Asks for a new listing at once instead of relying on the change being noticed; one item is
    // then expected.
    gamma->refresh();
    ASSERT_TRUE(waitUntil([gamma] { return !gamma->isListing() && gamma->displayedItems().size() == 1; }));

    const TabRef moved = left->tabBarController()->activeTab();
    dragTab(left, moved, right);
    ASSERT_EQ(rightPane(*window), gamma);
    ASSERT_EQ(window->activePaneController(), right);

    // A click in the left pane, then one in the moved tab's list.
    click(leftPane(*window)->tableView()->viewport());
    EXPECT_EQ(window->activePaneController(), left);
    click(gamma->tableView()->viewport());
    EXPECT_EQ(window->activePaneController(), right);
    // four.txt has 40 bytes, yet a folder with one item shows its count without a size.
    EXPECT_EQ(folderText(window), QStringLiteral("1 item"));

    // Tab from the moved list goes to the left pane, and back.
    focus(gamma->tableView());
    press(gamma->tableView(), Qt::Key_Tab);
    EXPECT_EQ(window->activePaneController(), left);
    EXPECT_EQ(QApplication::focusWidget(), leftPane(*window)->tableView());
    press(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(window->activePaneController(), right);
    EXPECT_EQ(QApplication::focusWidget(), gamma->tableView());

    // Its selection reaches the status bar and the preview; the left pane's does not.
    ASSERT_TRUE(choose("toggleShowPreview:"));
    select(gamma, {QStringLiteral("four.txt")});
    EXPECT_EQ(selectionText(window), QStringLiteral("1 file selected (40 bytes)"));
    EXPECT_EQ(window->previewPane()->currentURL(), std::optional<QUrl>(url(at(QStringLiteral("gamma/four.txt")))));
    // A selection made in the left pane makes it active; Tab shows each side's selection again,
    // the status bar's item path included.
    const auto itemPath = [window] {
        QCoreApplication::processEvents();
        const HoverPathControl *path = window->statusBar()->itemPathControl();
        return path->isVisibleTo(window->statusBar()) ? path->url() : std::nullopt;
    };
    // The path names the folder that holds the selected item: with four.txt selected it is
    // "gamma".
    EXPECT_EQ(itemPath(), std::optional<QUrl>(url(at(QStringLiteral("gamma")))));
    // Selecting here makes the left pane active, though the keyboard is still elsewhere. That is
    // why the focus is moved by hand before Tab is pressed.
    select(leftPane(*window), {QStringLiteral("one.txt")});
    ASSERT_EQ(window->activePaneController(), left);
    EXPECT_EQ(window->previewPane()->currentURL(), std::optional<QUrl>(url(at(QStringLiteral("alpha/one.txt")))));
    EXPECT_EQ(selectionText(window), QStringLiteral("1 file selected (10 bytes)"));
    EXPECT_EQ(itemPath(), std::optional<QUrl>(url(at(QStringLiteral("alpha")))));
    focus(leftPane(*window)->tableView());
    press(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(window->activePaneController(), right);
    EXPECT_EQ(window->previewPane()->currentURL(), std::optional<QUrl>(url(at(QStringLiteral("gamma/four.txt")))));
    EXPECT_EQ(selectionText(window), QStringLiteral("1 file selected (40 bytes)"));
    EXPECT_EQ(itemPath(), std::optional<QUrl>(url(at(QStringLiteral("gamma")))));
    press(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(window->activePaneController(), left);
    EXPECT_EQ(window->previewPane()->currentURL(), std::optional<QUrl>(url(at(QStringLiteral("alpha/one.txt")))));
    EXPECT_EQ(itemPath(), std::optional<QUrl>(url(at(QStringLiteral("alpha")))));
    // A click on the item path's folder opens it in the pane whose item it is.
    emit window->statusBar()->pathClicked(url(root));
    ASSERT_TRUE(shows(leftPane(*window), root));
    EXPECT_EQ(gamma->currentDirectory(), url(at(QStringLiteral("gamma"))));
    EXPECT_EQ(itemPath(), std::nullopt) << "nothing is selected in the new folder";
    leftPane(*window)->goBack();
    ASSERT_TRUE(shows(leftPane(*window), at(QStringLiteral("alpha"))));
    // The selection was lost on leaving the folder. It is made again so that both panes have one
    // when the trash command is given, and a command that took the wrong pane would remove
    // one.txt.
    select(leftPane(*window), {QStringLiteral("one.txt")});

    // Move to Trash with the moved tab active trashes its file, not the left pane's.
    press(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(window->activePaneController(), right);
    ASSERT_TRUE(choose("moveToTrash:"));
    ASSERT_TRUE(waitUntil([this] { return !QFileInfo::exists(at(QStringLiteral("gamma/four.txt"))); }));
    EXPECT_TRUE(QFileInfo::exists(at(QStringLiteral("alpha/one.txt"))));
    // Waits for the empty listing, as the status text and the preview checked next depend on it
    // and not on the disk.
    ASSERT_TRUE(waitUntil([gamma] { return !gamma->isListing() && gamma->displayedItems().isEmpty(); }));
    EXPECT_EQ(folderText(window), QStringLiteral("Empty folder"));
    EXPECT_EQ(window->previewPane()->currentURL(), std::nullopt);

    // Closing it from the menu leaves the right pane's first tab, shown and reporting.
    ASSERT_TRUE(choose("closeTab:"));
    EXPECT_EQ(titles(right), QStringList{"*beta"});
    EXPECT_EQ(titles(left), QStringList{"*alpha"});
    EXPECT_EQ(folderText(window), QStringLiteral("1 item"));
    EXPECT_EQ(window->activePaneController(), right);
    // The command is still enabled and can be chosen with one tab left, but it changes nothing.
    ASSERT_TRUE(choose("closeTab:"));
    EXPECT_EQ(right->tabBarController()->tabs().size(), 1) << "a pane keeps its last tab";
    // Reopening gives "gamma" and not "beta": the close that was refused did not enter the list of
    // closed tabs.
    ASSERT_TRUE(choose("reopenLastClosedTab:"));
    ASSERT_TRUE(shows(rightPane(*window), at(QStringLiteral("gamma"))));
    EXPECT_EQ(titles(right), (QStringList{"beta", "*gamma"}));
    EXPECT_EQ(titles(left), QStringList{"*alpha"});
    click(rightPane(*window)->tableView()->viewport());
    EXPECT_EQ(window->activePaneController(), right);
}

// Closes a window while its own work is still going on, then uses the other window to show that
// the menus and shared settings work on. What matters is that the closing comes before the copy is
// waited for.
TEST_F(WalkthroughTest, ClosingAWindowInTheMiddleOfItsWork)
{
    MainWindowController *first = openSessionWindow();
    MainWindowController *second = openKeyWindow(*delegate, url(at(QStringLiteral("beta"))));
    // The second window was opened last and is key, so the first has to be brought back before its
    // pane can take the focus.
    ASSERT_TRUE(makeKey(first));
    focus(leftPane(*first)->tableView());

    // A copy under way, a listing asked for, a click and a sync message queued: the window closes.
    first->fileCommands().folderChooser = [this](QWidget *, const QString &, const QString &,
                                                  MainWindowFileCommands::FolderChoice done) {
        done(url(at(QStringLiteral("gamma"))));
    };
    select(leftPane(*first), {QStringLiteral("one.txt"), QStringLiteral("two.txt")});
    // Copying, sync browsing, navigation, the click and the close follow each other without
    // waiting for a result, so the window goes while their late replies are still due.
    ASSERT_TRUE(first->performAction("copyTo:"));
    ASSERT_TRUE(first->performAction("toggleSyncBrowsing:"));
    leftPane(*first)->navigate(url(root));
    click(rightPane(*first)->tableView()->viewport());
    first->window()->close();
    ASSERT_TRUE(makeKey(second));
    // The copy has to finish though the window that asked for it is closed; two.txt is one of the
    // two files selected for it.
    ASSERT_TRUE(waitUntil([this] { return QFileInfo::exists(at(QStringLiteral("gamma/two.txt"))); }));
    // Leaves time for replies that arrive after the copy, so that one reaching for the closed
    // window would show up here.
    spinEventLoop(100);
    EXPECT_EQ(delegate->windowControllers(), QList<MainWindowController *>{second});

    // The other window goes on as before.
    focus(leftPane(*second)->tableView());
    EXPECT_TRUE(enabled("closeTab:"));
    ASSERT_TRUE(choose("newTab:"));
    EXPECT_EQ(second->leftPaneController()->tabBarController()->tabs().size(), 2);
    // Switched off and on again, which checks the shared setting with one window left and leaves
    // it as it was found.
    ASSERT_TRUE(choose("toggleShowStatusBar:"));
    EXPECT_FALSE(second->statusBarVisible());
    ASSERT_TRUE(choose("toggleShowStatusBar:"));
    EXPECT_TRUE(second->statusBarVisible());
    alerts->answer(0, QStringLiteral("After"));
    QAction *save = favoritesEntry(QStringLiteral("Save Workspace..."));
    ASSERT_NE(save, nullptr);
    save->trigger();
    QCoreApplication::processEvents();
    // The entry is read from a freshly opened Workspaces submenu, so it has to come from what was
    // just saved.
    QAction *after = favoritesEntry(QStringLiteral("After"), QStringLiteral("Workspaces"));
    ASSERT_NE(after, nullptr) << "the workspace is saved from the window still open";
}

// Checks after each tab and workspace command that the keyboard is in the list of the pane shown
// on the active side. Without that the next key press would go nowhere useful.
TEST_F(WalkthroughTest, TheKeyboardStaysInTheActivePaneAcrossTabAndWorkspaceCommands)
{
    MainWindowController *window = openSessionWindow();
    PaneContainerController *left = window->leftPaneController();
    PaneContainerController *right = window->rightPaneController();
    // Names the pane whose list has the focus. Both sides are looked up on each call, so focus
    // left on the list of a tab no longer shown counts as neither and gives null.
    auto focusedPane = [window]() -> PaneViewController * {
        for (PaneViewController *pane : {leftPane(*window), rightPane(*window)}) {
            if (QApplication::focusWidget() == pane->tableView())
                return pane;
        }
        return nullptr;
    };

    // New tab, close it, reopen it: the keyboard follows the shown tab each time.
    press(QApplication::focusWidget(), Qt::Key_T, Qt::ControlModifier);
    ASSERT_EQ(left->tabBarController()->tabs().size(), 2);
    EXPECT_EQ(focusedPane(), leftPane(*window));
    leftPane(*window)->navigate(url(at(QStringLiteral("gamma"))));
    ASSERT_TRUE(shows(leftPane(*window), at(QStringLiteral("gamma"))));
    // Ctrl+W closes the "gamma" tab; the focus has to pass to the list of "alpha", which is shown
    // in its place.
    press(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(titles(left), QStringList{"*alpha"});
    EXPECT_EQ(focusedPane(), leftPane(*window));
    ASSERT_TRUE(choose("reopenLastClosedTab:"));
    EXPECT_EQ(titles(left), (QStringList{"alpha", "*gamma"}));
    EXPECT_EQ(focusedPane(), leftPane(*window));
    press(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focusedPane(), rightPane(*window));
    EXPECT_EQ(window->activePaneController(), right);

    // A workspace saved here and loaded later: the active pane keeps the keyboard.
    alerts->answer(0, QStringLiteral("Two tabs"));
    QAction *save = favoritesEntry(QStringLiteral("Save Workspace..."));
    ASSERT_NE(save, nullptr);
    save->trigger();
    QCoreApplication::processEvents();
    // Adds a tab on the right and sends it to the root, so the load has to remove a tab as well as
    // restore a folder.
    press(QApplication::focusWidget(), Qt::Key_T, Qt::ControlModifier);
    ASSERT_TRUE(show(rightPane(*window), root));
    EXPECT_EQ(titles(right), (QStringList{"beta", "*tree"}));
    QAction *load = favoritesEntry(QStringLiteral("Two tabs"), QStringLiteral("Workspaces"));
    ASSERT_NE(load, nullptr);
    load->trigger();
    ASSERT_TRUE(shows(rightPane(*window), at(QStringLiteral("beta"))));
    EXPECT_EQ(titles(left), (QStringList{"alpha", "*gamma"}));
    EXPECT_EQ(titles(right), QStringList{"*beta"});
    EXPECT_EQ(window->activePaneController(), right);
    EXPECT_EQ(folderText(window), QStringLiteral("1 item"));
    EXPECT_EQ(focusedPane(), rightPane(*window));
    EXPECT_FALSE(window->toolbarController()->backSegment()->isEnabled()) << "a restored tab starts without history";
    press(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(window->activePaneController(), left);
    EXPECT_EQ(focusedPane(), leftPane(*window));
    EXPECT_EQ(folderText(window), QStringLiteral("Empty folder"));
    // The left tab had reached "gamma" from "alpha" before it was saved, but the restored one
    // cannot go back either.
    EXPECT_FALSE(window->toolbarController()->backSegment()->isEnabled());
}

// Covers the single-pane layout and the sidebar's three ways of opening a folder, each of which
// has to pick the right pane, tab or window.
TEST_F(WalkthroughTest, OnePaneAndTheSidebarsOpenCommands)
{
    MainWindowController *window = openSessionWindow();
    PaneContainerController *left = window->leftPaneController();
    PaneContainerController *right = window->rightPaneController();
    // The right pane is made active first, so hiding it forces the window to hand the active state
    // to the left one.
    press(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(window->activePaneController(), right);

    // One pane: the left one takes over the window's figures and the keyboard.
    ASSERT_TRUE(choose("toggleDualPane:"));
    // The mark is on while the second pane is hidden, and it goes off again below when both panes
    // are shown.
    EXPECT_TRUE(item("toggleDualPane:")->isChecked());
    EXPECT_EQ(window->activePaneController(), left);
    EXPECT_EQ(folderText(window), QStringLiteral("2 items (30 bytes)"));
    EXPECT_FALSE(right->view()->isVisibleTo(window->window()));
    focus(leftPane(*window)->tableView());
    press(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(window->activePaneController(), left) << "Tab does nothing with one pane";

    // The sidebar's Open in Other Pane shows the second pane again, on the folder.
    FavoritesSidebarController *sidebar = window->sidebarContainer()->filesSidebarController();
    sidebar->openInOtherPane(url(at(QStringLiteral("gamma"))));
    ASSERT_TRUE(shows(rightPane(*window), at(QStringLiteral("gamma"))));
    EXPECT_TRUE(right->view()->isVisibleTo(window->window()));
    EXPECT_FALSE(item("toggleDualPane:")->isChecked());
    // Opening in the other pane shows the folder there but leaves the active pane as it was, so
    // the status bar still describes "alpha".
    EXPECT_EQ(window->activePaneController(), left);
    EXPECT_EQ(titles(right), QStringList{"*gamma"});
    EXPECT_EQ(folderText(window), QStringLiteral("2 items (30 bytes)"));

    // Open in New Tab: the active pane's new tab.
    sidebar->openInNewTab(url(at(QStringLiteral("beta"))));
    ASSERT_TRUE(shows(leftPane(*window), at(QStringLiteral("beta"))));
    EXPECT_EQ(titles(left), (QStringList{"alpha", "*beta"}));
    EXPECT_EQ(folderText(window), QStringLiteral("1 item"));

    // Open in New Window: a second window, key, whose commands the menus now reach.
    sidebar->openInNewWindow(url(at(QStringLiteral("gamma"))));
    ASSERT_EQ(delegate->windowControllers().size(), 2);
    // The new window's controller is appended to the list, so it is the last of the two.
    MainWindowController *second = delegate->windowControllers().last();
    ASSERT_TRUE(settle(*second));
    ASSERT_TRUE(makeKey(second));
    EXPECT_EQ(leftPane(*second)->currentDirectory(), url(at(QStringLiteral("gamma"))));
    EXPECT_EQ(titles(second->leftPaneController()), QStringList{"*gamma"});
    EXPECT_EQ(folderText(second), QStringLiteral("Empty folder"));
    focus(leftPane(*second)->tableView());
    ASSERT_TRUE(choose("newTab:"));
    EXPECT_EQ(second->leftPaneController()->tabBarController()->tabs().size(), 2);
    // The left side already had two tabs, "alpha" and "beta". A count of 3 would mean the menu
    // command had reached the first window.
    EXPECT_EQ(left->tabBarController()->tabs().size(), 2);
    second->window()->close();
    ASSERT_TRUE(makeKey(window));
    // Lets the second window finish closing; its controller is not used after this.
    spinEventLoop(50);
    focus(leftPane(*window)->tableView());
    ASSERT_TRUE(choose("closeTab:"));
    EXPECT_EQ(titles(left), QStringList{"*alpha"});
}

// Checks two things that mirror the active pane, the view switcher in the toolbar and the window
// title, as the pane, the tab, the folder and the view mode change.
TEST_F(WalkthroughTest, TheViewSwitcherAndTheWindowTitleFollowTheActivePane)
{
    MainWindowController *window = openSessionWindow();
    ToolbarController *toolbar = window->toolbarController();
    // Joins the texts of all checked segments with commas. With exactly one checked this is its
    // name; two checked at once would give both names and fail the comparison, as would none.
    const auto shownView = [toolbar] {
        QStringList checked;
        if (const QWidget *control = toolbar->itemView(QStringLiteral("view"))) {
            for (const QAction *segment : control->findChildren<QAction *>()) {
                if (segment->isChecked())
                    checked << segment->text();
            }
        }
        return checked.join(QLatin1Char(','));
    };
    const auto title = [window] { return window->window()->windowTitle(); };
    EXPECT_EQ(shownView(), QStringLiteral("List View"));
    EXPECT_EQ(title(), QStringLiteral("alpha \u2014 Velmora"));

    // The key, the menu and the pane's own context menu each move the switcher along.
    press(QApplication::focusWidget(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(leftPane(*window)->viewMode(), ViewMode::icon);
    EXPECT_EQ(shownView(), QStringLiteral("Icon View"));
    ASSERT_TRUE(choose("setViewModeColumns:"));
    EXPECT_EQ(shownView(), QStringLiteral("Column View"));
    // Calls the handler of the pane's own menu directly, so the switcher has to learn of the
    // change from the pane and not from the menu bar.
    leftPane(*window)->fileCommands().handleSwitchToListView();
    EXPECT_EQ(shownView(), QStringLiteral("List View"));
    // Leaves the left pane in icon view, so it differs from the right pane's list view and the
    // switcher has to change on each Tab press.
    ASSERT_TRUE(choose("setViewModeIcons:"));

    // The other pane, then a new tab: each shows its own view and folder.
    press(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(window->activePaneController(), window->rightPaneController());
    EXPECT_EQ(shownView(), QStringLiteral("List View"));
    EXPECT_EQ(title(), QStringLiteral("beta \u2014 Velmora"));
    press(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(shownView(), QStringLiteral("Icon View"));
    EXPECT_EQ(title(), QStringLiteral("alpha \u2014 Velmora"));
    ASSERT_TRUE(choose("newTab:"));
    PaneViewController *fresh = leftPane(*window);
    // A new tab starts in list view even though the tab it was opened from shows icons.
    EXPECT_EQ(shownView(), QStringLiteral("List View"));
    // A new tab's pane knows its window at once: its alerts are the window's sheets.
    EXPECT_EQ(fresh->fileOperationsManager().parentWindow(), window->window());
    EXPECT_EQ(rightPane(*window)->fileOperationsManager().parentWindow(), window->window());
    fresh->navigate(url(at(QStringLiteral("gamma"))));
    ASSERT_TRUE(shows(fresh, at(QStringLiteral("gamma"))));
    EXPECT_EQ(title(), QStringLiteral("gamma \u2014 Velmora"));
    choose("navigateBack:");
    ASSERT_TRUE(shows(fresh, at(QStringLiteral("alpha"))));
    // The new tab started on "alpha" and went to "gamma", so one step back brings the first title
    // again.
    EXPECT_EQ(title(), QStringLiteral("alpha \u2014 Velmora")) << "a step back renames the window too";

    // A second window opens beside the first, not on top of it, and the Window menu tells them apart.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Puts the window near the screen's top left corner at 60 percent of its size, 1152 by 648 on
    // an area of 1920 by 1080, which leaves room for the next window to be placed elsewhere.
    window->window()->setGeometry(QRect(screen.topLeft() + QPoint(10, 10), screen.size() * 0.6));
    MainWindowController *second = openKeyWindow(*delegate, url(at(QStringLiteral("beta"))));
    EXPECT_NE(second->window()->geometry().topLeft(), window->window()->geometry().topLeft());
    EXPECT_EQ(second->window()->windowTitle(), QStringLiteral("beta \u2014 Velmora"));
    QMenu *windows = bar->menu(QStringLiteral("Window"));
    // The Window menu lists the open windows when it is about to be shown, so it is read after the
    // signal.
    emit windows->aboutToShow();
    QStringList listed;
    for (const QAction *entry : windows->actions()) {
        // The window entries can be checked, which sets them apart from the menu's plain commands.
        // A failure prints the whole list.
        if (entry->isCheckable())
            listed << entry->text();
    }
    EXPECT_TRUE(listed.contains(QStringLiteral("alpha \u2014 Velmora"))) << listed.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("beta \u2014 Velmora"))) << listed.join(QLatin1Char('|')).toStdString();
}

// Closes an info window, the preferences and a dialog in turn, and after each one expects the main
// window to be active again with the focus in the same list as before.
TEST_F(WalkthroughTest, EscapeAndCtrlWCloseOtherWindowsAndTheKeyboardComesBackToThePane)
{
    MainWindowController *window = openSessionWindow();
    PaneViewController *alpha = leftPane(*window);
    // The active window and the focus widget are both required, because the window can come back
    // before its list has the keyboard.
    const auto keyboardBackInThePane = [window, alpha] {
        return waitUntil([window, alpha] {
            return QApplication::activeWindow() == window->window() && QApplication::focusWidget() == alpha->tableView();
        });
    };
    const auto makeActive = [](QWidget *other) {
        other->activateWindow();
        return waitUntil([other] { return QApplication::activeWindow() == other; });
    };

    // Get Info closes with Escape.
    select(alpha, {QStringLiteral("one.txt")});
    ASSERT_TRUE(choose("getInfo:"));
    ASSERT_EQ(FileInfoView::openInfoWindows().size(), 1);
    // A guarded pointer, since the info window may be deleted when it closes; it then reads as
    // null instead of pointing at freed memory.
    QPointer<QWidget> info = FileInfoView::openInfoWindows().first();
    ASSERT_TRUE(makeActive(info));
    // A window can be active with no widget focused, so the key goes to the window itself in that
    // case.
    press(QApplication::focusWidget() ? QApplication::focusWidget() : info.data(), Qt::Key_Escape);
    // Hidden or deleted both count as closed.
    EXPECT_TRUE(!info || !info->isVisible());
    EXPECT_TRUE(keyboardBackInThePane());

    // Preferences close with Ctrl+W, the key of "Close Tab": the window's tabs stay.
    ASSERT_TRUE(choose("showPreferences:"));
    QWidget *preferences = PreferencesWindowController::shared();
    ASSERT_TRUE(makeActive(preferences));
    // The same command that closes a tab closes the preferences while they are the active window;
    // the check of the titles shows that no tab was lost.
    ASSERT_TRUE(choose("closeTab:"));
    EXPECT_FALSE(preferences->isVisible());
    EXPECT_EQ(titles(window->leftPaneController()), QStringList{"*alpha"});
    EXPECT_TRUE(keyboardBackInThePane());

    // A sheet: the toolbar's customise dialog, cancelled with Escape.
    ASSERT_TRUE(choose("customizeToolbar:"));
    // Found as a child of the main window, which also shows that the dialog belongs to it.
    QDialog *sheet = window->window()->findChild<QDialog *>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([sheet] { return sheet->isVisible(); }));
    press(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Escape);
    EXPECT_TRUE(keyboardBackInThePane());
    // The menu keys work again at once.
    EXPECT_TRUE(enabled("newTab:"));
}

// Each key of the Linux key table, pressed in a real pane of a window as a user presses it.
TEST_F(WalkthroughTest, TheLinuxKeysOfAPaneActOnDiskAndOnThePane)
{
    MainWindowController *window = openSessionWindow();
    PaneViewController *alpha = leftPane(*window);
    QDir().mkpath(at(QStringLiteral("alpha/sub")));
    write(at(QStringLiteral("alpha/sub/inner.txt")), 5);
    alpha->refresh();
    // "alpha" now holds the folder sub beside one.txt and two.txt, three items in all; the view
    // loop below relies on that number.
    ASSERT_TRUE(waitUntil([alpha] { return !alpha->isListing() && alpha->displayedItems().size() == 3; }));
    const QString trash = tempHome.dataHome() + QStringLiteral("/Trash/files/");
    // The focused widget is looked up at each press, so the key goes wherever the step before has
    // left the keyboard.
    const auto key = [](int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        press(QApplication::focusWidget(), code, modifiers);
    };
    // Works like click() but with a chosen button, as the side buttons of a mouse need.
    const auto mouseButton = [](QWidget *target, Qt::MouseButton button) {
        const QPoint point(target->width() / 2, target->height() - 5);
        QMouseEvent event(QEvent::MouseButtonPress, point, target->mapToGlobal(point), button, button, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        QMouseEvent release(QEvent::MouseButtonRelease, point, target->mapToGlobal(point), button, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(target, &release);
        QCoreApplication::processEvents();
    };
    // Reads the selection from the pane and not from a view, so the same check serves all three
    // view modes.
    const auto selectedNames = [alpha] {
        QStringList result;
        for (const FileItem &item : alpha->selectionManager().selectedItems())
            result << item.name;
        return result;
    };

    // Backspace goes up and never trashes the selection.
    focus(alpha->tableView());
    select(alpha, {QStringLiteral("one.txt")});
    // one.txt is selected on purpose: if Backspace deleted, the file would leave the folder and
    // turn up in the trash.
    key(Qt::Key_Backspace);
    ASSERT_TRUE(shows(alpha, root));
    EXPECT_TRUE(QFileInfo::exists(at(QStringLiteral("alpha/one.txt"))));
    EXPECT_FALSE(QFileInfo::exists(trash + QStringLiteral("one.txt")));

    // Alt+Left, Alt+Right, Alt+Up, and the mouse's back and forward buttons.
    key(Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(shows(alpha, at(QStringLiteral("alpha"))));
    key(Qt::Key_Right, Qt::AltModifier);
    ASSERT_TRUE(shows(alpha, root));
    mouseButton(alpha->tableView()->viewport(), Qt::BackButton);
    ASSERT_TRUE(shows(alpha, at(QStringLiteral("alpha"))));
    mouseButton(alpha->tableView()->viewport(), Qt::ForwardButton);
    ASSERT_TRUE(shows(alpha, root));
    mouseButton(alpha->tableView()->viewport(), Qt::BackButton);
    ASSERT_TRUE(shows(alpha, at(QStringLiteral("alpha"))));
    focus(alpha->tableView());

    // Return enters a folder and opens a file; Alt+Up comes back out.
    select(alpha, {QStringLiteral("sub")});
    key(Qt::Key_Return);
    ASSERT_TRUE(shows(alpha, at(QStringLiteral("alpha/sub"))));
    key(Qt::Key_Up, Qt::AltModifier);
    ASSERT_TRUE(shows(alpha, at(QStringLiteral("alpha"))));
    QList<QUrl> opened;
    // Takes the place of opening the file in another program and records the address instead.
    // Return on a file must call it once and leave the pane's folder alone.
    alpha->setFileOpener([&opened](const QUrl &file) { opened << file; });
    select(alpha, {QStringLiteral("one.txt")});
    key(Qt::Key_Return);
    EXPECT_EQ(opened, QList<QUrl>{url(at(QStringLiteral("alpha/one.txt")))});
    EXPECT_EQ(alpha->currentDirectory(), url(at(QStringLiteral("alpha"))));

    // Home, End, Page Up and Page Down move the selection in every view.
    for (const ViewMode mode : {ViewMode::list, ViewMode::icon, ViewMode::column}) {
        SCOPED_TRACE(int(mode));
        alpha->setViewMode(mode);
        select(alpha, {QStringLiteral("two.txt")});
        // List view has its table and icon view a named widget. For columns the loop below makes
        // the choice.
        QWidget *view = mode == ViewMode::list ? static_cast<QWidget *>(alpha->tableView())
                                               : alpha->view()->findChild<QAbstractItemView *>(
                                                     mode == ViewMode::icon ? QStringLiteral("pane.iconView") : QString());
        if (mode == ViewMode::column) {
            for (QAbstractItemView *candidate : alpha->view()->findChildren<QAbstractItemView *>()) {
                // The column wanted is a visible item view, neither the table nor the icon view,
                // whose model has the three rows of "alpha".
                if (candidate->isVisible() && candidate != alpha->tableView() && candidate->model()
                    && candidate->model()->rowCount() == 3 && candidate->objectName() != QStringLiteral("pane.iconView"))
                    view = candidate;
            }
        }
        ASSERT_NE(view, nullptr);
        focus(view);
        const QModelIndex current = view == alpha->tableView()
            ? alpha->itemModel()->index(2, 0)
            : static_cast<QAbstractItemView *>(view)->model()->index(2, 0);
        // select() changes the selection but not the current item, from which the keys start. The
        // current item is put on row 2 by hand, and NoUpdate keeps the selection as it is.
        static_cast<QAbstractItemView *>(view)->selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
        key(Qt::Key_Home);
        EXPECT_EQ(selectedNames(), QStringList{QStringLiteral("sub")});
        key(Qt::Key_End);
        EXPECT_EQ(selectedNames(), QStringList{QStringLiteral("two.txt")});
        // Three rows fit on one page, so Page Up goes from the last row to the first and Page Down
        // back again, just like Home and End.
        key(Qt::Key_PageUp);
        EXPECT_EQ(selectedNames(), QStringList{QStringLiteral("sub")});
        key(Qt::Key_PageDown);
        EXPECT_EQ(selectedNames(), QStringList{QStringLiteral("two.txt")});
    }
    alpha->setViewMode(ViewMode::list);
    focus(alpha->tableView());

    // F2 renames.
    select(alpha, {QStringLiteral("one.txt")});
    alerts->answer(0, QStringLiteral("first.txt"));
    key(Qt::Key_F2);
    ASSERT_TRUE(waitUntil([this] { return QFileInfo::exists(at(QStringLiteral("alpha/first.txt"))); }));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("alpha/one.txt"))));

    // F5 shows what changed on disk.
    ASSERT_TRUE(waitUntil([alpha] { return !alpha->isListing() && names(alpha).contains(QStringLiteral("first.txt")); }));
    // The file is written after the rename has been listed, so the listing that shows it comes
    // later than the one before F5.
    write(at(QStringLiteral("alpha/late.txt")), 1);
    key(Qt::Key_F5);
    ASSERT_TRUE(waitUntil([alpha] { return !alpha->isListing() && names(alpha).contains(QStringLiteral("late.txt")); }));

    // Delete moves to the Trash.
    select(alpha, {QStringLiteral("two.txt")});
    key(Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([this] { return !QFileInfo::exists(at(QStringLiteral("alpha/two.txt"))); }));
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("two.txt")));

    // Shift+Delete asks first: Cancel keeps the file, Delete removes it for good.
    ASSERT_TRUE(waitUntil([alpha] { return !alpha->isListing() && !names(alpha).contains(QStringLiteral("two.txt")); }));
    select(alpha, {QStringLiteral("late.txt")});
    // The alerts shown so far are counted, so the next check proves that exactly one more came up.
    // No wait is needed, as the question is asked while the key is being handled.
    const size_t asked = alerts->shown().size();
    // Button 1 is Cancel and button 0 is Delete; the file's presence after each answer confirms
    // which is which.
    alerts->answer(1);
    key(Qt::Key_Delete, Qt::ShiftModifier);
    ASSERT_EQ(alerts->shown().size(), asked + 1);
    EXPECT_EQ(alerts->shown().back().title, QStringLiteral("Permanently Delete Files?"));
    // The question belongs to the pane's own window.
    EXPECT_EQ(alerts->shown().back().parentWindow, window->window());
    EXPECT_TRUE(QFileInfo::exists(at(QStringLiteral("alpha/late.txt"))));
    alerts->answer(0);
    key(Qt::Key_Delete, Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([this] { return !QFileInfo::exists(at(QStringLiteral("alpha/late.txt"))); }));
    // Absent from the folder and from the trash: the file was removed for good and not moved.
    EXPECT_FALSE(QFileInfo::exists(trash + QStringLiteral("late.txt")));
}

// The Edit menu's file commands act on the active pane's selection.
TEST_F(WalkthroughTest, TheEditMenuCutsCopiesPastesDeletesAndSelectsInThePane)
{
    MainWindowController *window = openSessionWindow();
    PaneViewController *alpha = leftPane(*window);
    PaneViewController *beta = rightPane(*window);
    EXPECT_FALSE(enabled("cut:")) << "nothing selected";
    EXPECT_FALSE(enabled("delete:"));
    ASSERT_TRUE(choose("selectAll:"));
    // "alpha" holds one.txt and two.txt, so selecting all gives 2.
    EXPECT_EQ(alpha->selectionManager().selectedCount(), 2);

    // Cut on the left, paste on the right: the file moves.
    select(alpha, {QStringLiteral("one.txt")});
    ASSERT_TRUE(choose("cut:"));
    // The cut has to survive the change of the active pane, because the paste is given on the
    // other side.
    press(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(window->activePaneController(), window->rightPaneController());
    ASSERT_TRUE(choose("paste:"));
    ASSERT_TRUE(waitUntil([this] { return QFileInfo::exists(at(QStringLiteral("beta/one.txt"))); }));
    // Gone from the source as soon as it is seen at the target, which tells the move from a copy.
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("alpha/one.txt"))));
    ASSERT_TRUE(waitUntil([beta] { return !beta->isListing() && names(beta).contains(QStringLiteral("one.txt")); }));
    EXPECT_FALSE(enabled("paste:")) << "the cut is used up";

    // Copy on the right, paste on the left: a copy.
    select(beta, {QStringLiteral("three.txt")});
    ASSERT_TRUE(choose("copy:"));
    press(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(window->activePaneController(), window->leftPaneController());
    ASSERT_TRUE(choose("paste:"));
    ASSERT_TRUE(waitUntil([this] { return QFileInfo::exists(at(QStringLiteral("alpha/three.txt"))); }));
    EXPECT_TRUE(QFileInfo::exists(at(QStringLiteral("beta/three.txt"))));

    // Delete moves the selection to the Trash.
    ASSERT_TRUE(waitUntil([alpha] { return !alpha->isListing() && names(alpha).contains(QStringLiteral("three.txt")); }));
    select(alpha, {QStringLiteral("two.txt")});
    ASSERT_TRUE(choose("delete:"));
    ASSERT_TRUE(waitUntil([this] { return !QFileInfo::exists(at(QStringLiteral("alpha/two.txt"))); }));
    EXPECT_TRUE(QFileInfo::exists(tempHome.dataHome() + QStringLiteral("/Trash/files/two.txt")));
}

} // namespace
