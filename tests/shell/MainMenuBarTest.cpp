#include "MainWindowTestFixture.h"

#include "logging/ui/LogViewerView.h"
#include "panes/ClickableTableView.h"
#include "shell/AppDelegate.h"
#include "shell/MainMenuBar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Who answers an item, and so when it is enabled.
enum class Answer {
    Delegate,  // the application delegate: always
    Window,    // the key main window, which answers it: a renamed handler shows here
    Git,       // the key main window once the Git commands exist: exactly when it has a handler
    TabWindow, // the delegate, while the current main window answers "toggleTabBar:"
    Text,      // a text field with the focus: off while a pane has it
    Pane,      // a text field, else the active pane: on exactly while the pane can run it
    KeyWindow, // any key window, and the application: always
    Nobody,    // nothing in the program answers it yet: off
};

struct MenuRow {
    const char *menu;
    const char *title;
    const char *shortcut;
    const char *action;
    Answer answer;
};

// Every item of the bar, in order. Nested menus are written "Edit/Find".
const MenuRow menuRows[] = {
    {"Velmora", "About Velmora", "", "showAboutPanel:", Answer::Delegate},
    {"Velmora", "Preferences...", "Ctrl+,", "showPreferences:", Answer::Delegate},
    {"Velmora", "Quit Velmora", "Ctrl+Q", "terminate:", Answer::KeyWindow},
    {"File", "New Window", "Ctrl+N", "newWindow:", Answer::Delegate},
    {"File", "New Folder", "Ctrl+Shift+N", "newFolder:", Answer::Window},
    {"File", "New File", "Ctrl+Alt+N", "newFile:", Answer::Window},
    {"File", "Open", "Ctrl+O", "openSelectedFile:", Answer::Window},
    {"File", "Open With...", "Ctrl+Shift+O", "openSelectedFileWith:", Answer::Window},
    {"File", "Get Info", "Ctrl+I", "getInfo:", Answer::Window},
    {"File", "Move to Trash", "Del", "moveToTrash:", Answer::Pane},
    {"Edit", "Undo", "Ctrl+Z", "undo:", Answer::Text},
    {"Edit", "Redo", "Ctrl+Shift+Z", "redo:", Answer::Text},
    {"Edit", "Cut", "Ctrl+X", "cut:", Answer::Pane},
    {"Edit", "Copy", "Ctrl+C", "copy:", Answer::Pane},
    {"Edit", "Paste", "Ctrl+V", "paste:", Answer::Pane},
    {"Edit", "Paste and Match Style", "Ctrl+Alt+Shift+V", "pasteAsPlainText:", Answer::Text},
    {"Edit", "Delete", "", "delete:", Answer::Pane},
    {"Edit", "Select All", "Ctrl+A", "selectAll:", Answer::Pane},
    {"Edit/Find", "Find...", "Ctrl+F", "performTextFinderAction:", Answer::Nobody},
    {"Edit/Find", "Find Next", "Ctrl+G", "performTextFinderAction:", Answer::Nobody},
    {"Edit/Find", "Find Previous", "Ctrl+Shift+G", "performTextFinderAction:", Answer::Nobody},
    {"Edit/Find", "Use Selection for Find", "Ctrl+E", "performTextFinderAction:", Answer::Nobody},
    {"Edit/Spelling and Grammar", "Show Spelling and Grammar", "Ctrl+:", "showGuessPanel:", Answer::Nobody},
    {"Edit/Spelling and Grammar", "Check Spelling", "Ctrl+;", "checkSpelling:", Answer::Nobody},
    {"View", "as Icons", "Ctrl+1", "setViewModeIcons:", Answer::Window},
    {"View", "as List", "Ctrl+2", "setViewModeList:", Answer::Window},
    {"View", "as Columns", "Ctrl+3", "setViewModeColumns:", Answer::Window},
    {"View", "Show One Pane", "Ctrl+Alt+P", "toggleDualPane:", Answer::Delegate},
    {"View", "Show Horizontal Panes", "", "toggleHorizontalPanes:", Answer::Delegate},
    {"View", "Hide Sidebar", "Ctrl+Alt+S", "toggleShowSidebar:", Answer::Delegate},
    {"View", "Hide Tab Bar", "Ctrl+Shift+T", "toggleShowTabBar:", Answer::TabWindow},
    {"View", "Hide Path Bar", "", "toggleShowStatusBar:", Answer::Delegate},
    {"View", "Show Preview", "Ctrl+Shift+P", "toggleShowPreview:", Answer::Delegate},
    {"View", "Customize Toolbar...", "", "customizeToolbar:", Answer::Delegate},
    {"View", "Hide Toolbar", "Ctrl+Alt+T", "toggleShowToolbar:", Answer::Delegate},
    {"View", "New Tab", "Ctrl+T", "newTab:", Answer::Window},
    {"View", "Close Tab", "Ctrl+W", "closeTab:", Answer::Window},
    {"View", "Show Next Tab", "Ctrl+PgDown", "selectNextTab:", Answer::Window},
    {"View", "Show Previous Tab", "Ctrl+PgUp", "selectPreviousTab:", Answer::Window},
    {"View", "Reopen Closed Tab", "", "reopenLastClosedTab:", Answer::Window},
    {"View", "Refresh", "Ctrl+R", "refreshContents:", Answer::Window},
    {"View", "Swap Panes", "", "swapPanes:", Answer::Window},
    {"View", "Clone Pane", "Ctrl+Shift+C", "clonePane:", Answer::Window},
    {"View", "Hide Invisible Files", "Ctrl+Shift+.", "toggleShowHiddenFiles:", Answer::Delegate},
    {"View/Sort by", "Name", "", "sortBy:", Answer::Window},
    {"View/Sort by", "Date Modified", "", "sortBy:", Answer::Window},
    {"View/Sort by", "Date Created", "", "sortBy:", Answer::Window},
    {"View/Sort by", "Size", "", "sortBy:", Answer::Window},
    {"View/Sort by", "Kind", "", "sortBy:", Answer::Window},
    {"View/Sort by", "Mix Folders and Files", "", "toggleMixFoldersAndFiles:", Answer::Delegate},
    {"View/Group by", "None", "", "groupBy:", Answer::Window},
    {"View/Group by", "Kind", "", "groupBy:", Answer::Window},
    {"View/Group by", "Date Modified", "", "groupBy:", Answer::Window},
    {"View/Group by", "Date Created", "", "groupBy:", Answer::Window},
    {"View/Group by", "Size", "", "groupBy:", Answer::Window},
    {"View", "Open in Terminal", "Ctrl+`", "openInTerminal:", Answer::Window},
    {"View", "Run Command...", "Ctrl+Shift+`", "showCommandRunner:", Answer::Window},
    {"View", "Enter Full Screen", "Meta+Ctrl+F", "toggleFullScreen:", Answer::KeyWindow},
    {"Go", "Back", "Ctrl+[", "navigateBack:", Answer::Window},
    {"Go", "Forward", "Ctrl+]", "navigateForward:", Answer::Window},
    {"Go", "Enclosing Folder", "", "navigateUp:", Answer::Window},
    {"Go", "Computer", "Ctrl+Alt+C", "goToComputer:", Answer::Delegate},
    {"Go", "Home", "Ctrl+Shift+H", "goToHome:", Answer::Delegate},
    {"Go", "Desktop", "Ctrl+Shift+D", "goToDesktop:", Answer::Delegate},
    {"Go", "Documents", "Ctrl+Alt+O", "goToDocuments:", Answer::Delegate},
    {"Go", "Downloads", "Ctrl+Alt+L", "goToDownloads:", Answer::Delegate},
    {"Go", "Applications", "Ctrl+Shift+A", "goToApplications:", Answer::Delegate},
    {"Go", "Network", "Ctrl+Shift+K", "goToNetwork:", Answer::Delegate},
    {"Go", "Connect to Server...", "Ctrl+K", "connectServer:", Answer::Window},
    {"Go", "Go to Folder...", "Ctrl+L", "goToFolder:", Answer::Window},
    {"Git", "Clone Repository...", "", "gitClone:", Answer::Git},
    {"Git", "Commit...", "Ctrl+Alt+K", "showGitStatus:", Answer::Git},
    {"Git", "Push...", "Ctrl+Alt+Shift+P", "gitPush:", Answer::Git},
    {"Git", "Pull...", "Ctrl+Shift+L", "gitPull:", Answer::Git},
    {"Git", "Fetch...", "Ctrl+Alt+Shift+F", "gitFetch:", Answer::Git},
    {"Git", "Sync...", "Ctrl+Shift+Y", "gitSync:", Answer::Git},
    {"Git", "Blame...", "Ctrl+Shift+B", "gitBlame:", Answer::Git},
    {"Git/Stash", "Stash Changes...", "Meta+Ctrl+S", "gitStashChanges:", Answer::Git},
    {"Git/Stash", "Pop Stash", "", "gitPopStash:", Answer::Git},
    {"Git/Stash", "Manage Stashes...", "", "showStashManager:", Answer::Git},
    {"Git", "Tags...", "Ctrl+Alt+Shift+T", "showTagManager:", Answer::Git},
    {"Git", "Branches...", "Ctrl+B", "showGitBranches:", Answer::Git},
    {"Git", "History...", "Ctrl+H", "showGitHistory:", Answer::Git},
    {"Git", "Changes...", "Ctrl+Shift+0", "showGitStatus:", Answer::Git},
    {"Git", "Reflog...", "", "showReflog:", Answer::Git},
    {"Git", "Changes Panel", "", "toggleGitChangesPanel:", Answer::Git},
    {"Git", "Merge...", "Ctrl+Shift+M", "gitMerge:", Answer::Git},
    {"Git", "Rebase...", "Ctrl+Shift+R", "gitRebase:", Answer::Git},
    {"Git", "Interactive Rebase...", "Meta+Ctrl+Shift+I", "gitInteractiveRebase:", Answer::Git},
    {"Git", "Reset HEAD...", "Meta+Ctrl+Shift+R", "gitReset:", Answer::Git},
    {"Git", "Submodules...", "", "showSubmoduleManager:", Answer::Git},
    {"Git", "Manage Credentials...", "", "showCredentialManager:", Answer::Git},
    {"Git", "Stage All Changes", "Ctrl+Alt+Shift+A", "gitStageAll:", Answer::Git},
    {"Git", "Unstage All Changes", "Ctrl+Shift+U", "gitUnstageAll:", Answer::Git},
    {"Window", "Minimize", "Ctrl+M", "miniaturize:", Answer::KeyWindow},
    {"Window", "Zoom", "", "zoom:", Answer::KeyWindow},
    {"Window", "Bring All to Front", "", "arrangeInFront:", Answer::KeyWindow},
    {"Help", "AI Assistant...", "Ctrl+J", "showAIAssistant:", Answer::Delegate},
    {"Help", "View Logs...", "", "showLogViewer:", Answer::Delegate},
    {"Help", "Open Log File Location", "", "openLogFileLocation:", Answer::Delegate},
    {"Help", "Generate Diagnostic Report...", "", "generateDiagnosticReport:", Answer::Delegate},
    {"Help", "Reset All Defaults...", "", "resetAllDefaults:", Answer::Delegate},
};

struct ShownItem {
    QString menu;
    QAction *item;
};

void collect(const QMenu *menu, const QString &path, QList<ShownItem> &into)
{
    for (QAction *action : menu->actions()) {
        if (action->menu())
            collect(action->menu(), path + QLatin1Char('/') + action->menu()->title(), into);
        else if (!action->isSeparator() && action->isVisible())
            into.append({path, action});
    }
}

// A delegate with its menus and one main window on "alpha", key, with a pane focused.
class MenuBarTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        delegate = std::make_unique<AppDelegate>();
        delegate->setupMenuBar();
        bar = delegate->mainMenuBar();
        window = delegate->openNewWindow(url(at(QStringLiteral("alpha"))));
        ASSERT_TRUE(settle(*window));
        ASSERT_TRUE(makeKey(window->window()));
        leftPane(*window)->tableView()->setFocus();
        ASSERT_TRUE(waitUntil([this] { return QApplication::focusWidget() == leftPane(*window)->tableView(); }));
    }

    void TearDown() override
    {
        delegate.reset();
        MainWindowTest::TearDown();
    }

    static bool makeKey(QWidget *key)
    {
        key->show();
        key->raise();
        key->activateWindow();
        return waitUntil([key] { return QApplication::activeWindow() == key; });
    }

    // Every item of the bar; the Favorites menu's contents (built from the store) only when asked.
    QList<ShownItem> shownItems(bool withFavorites = true) const
    {
        QList<ShownItem> items;
        for (const QMenu *menu : bar->menus()) {
            if (withFavorites || menu != delegate->favoritesMenu())
                collect(menu, menu->title(), items);
        }
        return items;
    }

    bool enabled(const QByteArray &action)
    {
        bar->validateItems();
        QAction *item = bar->findAction(action);
        return item && item->isEnabled();
    }

    std::unique_ptr<AppDelegate> delegate;
    MainMenuBar *bar = nullptr;
    MainWindowController *window = nullptr;
};

TEST_F(MenuBarTest, EveryItemHasItsTitleShortcutAndEnabledState)
{
    bar->validateItems();
    const QList<ShownItem> items = shownItems(false);
    const int expectedCount = int(std::size(menuRows));
    ASSERT_EQ(items.size(), expectedCount);
    for (int i = 0; i < expectedCount; ++i) {
        const MenuRow &row = menuRows[i];
        const ShownItem &shown = items[i];
        SCOPED_TRACE(std::string(row.menu) + " > " + row.title);
        EXPECT_EQ(shown.menu, QString::fromUtf8(row.menu));
        EXPECT_EQ(shown.item->text(), QString::fromUtf8(row.title));
        EXPECT_EQ(shown.item->shortcut(), QKeySequence(QString::fromUtf8(row.shortcut)));
        EXPECT_EQ(shown.item->shortcut().toString(), QString::fromUtf8(row.shortcut));
        EXPECT_EQ(MainMenuBar::actionName(shown.item), QByteArray(row.action));
        bool expected = false;
        switch (row.answer) {
        case Answer::Delegate:
        case Answer::KeyWindow: expected = true; break;
        case Answer::Window:
            EXPECT_TRUE(window->respondsToAction(row.action)) << "the window answers no " << row.action;
            expected = true;
            break;
        case Answer::Git: expected = window->respondsToAction(row.action); break;
        case Answer::Pane:
            expected = leftPane(*window)->respondsToAction(row.action == QByteArray("delete:") ? "moveToTrash:"
                                                                                               : row.action);
            break;
        case Answer::TabWindow: expected = window->respondsToAction("toggleTabBar:"); break;
        case Answer::Text:
        case Answer::Nobody: expected = false; break;
        }
        EXPECT_EQ(shown.item->isEnabled(), expected);
    }
}

TEST_F(MenuBarTest, BarOrderFavoritesPlaceAndSharedMenus)
{
    QStringList titles;
    for (const QMenu *menu : bar->menus())
        titles.append(menu->title());
    EXPECT_EQ(titles, QStringList({"Velmora", "File", "Edit", "Favorites", "View", "Go", "Git", "Window", "Help"}));
    EXPECT_EQ(delegate->favoritesMenu(), bar->menu(QStringLiteral("Favorites")));
    EXPECT_FALSE(delegate->favoritesMenu()->isEmpty()) << "filled by the favourites menu's controller";

    // A second window shows the very same menus.
    MainWindowController *second = delegate->openNewWindow();
    for (MainWindowController *each : {window, second}) {
        QList<QMenu *> shown;
        for (QAction *top : each->window()->menuBar()->actions())
            shown.append(top->menu());
        EXPECT_EQ(shown, bar->menus());
    }
}

TEST_F(MenuBarTest, NoTwoItemsShareAShortcut)
{
    QHash<QKeySequence, QString> owners;
    for (const ShownItem &shown : shownItems()) {
        const QKeySequence key = shown.item->shortcut();
        if (key.isEmpty())
            continue;
        EXPECT_FALSE(owners.contains(key)) << qPrintable(key.toString()) << " is on " << qPrintable(owners.value(key))
                                           << " and " << qPrintable(shown.item->text());
        owners.insert(key, shown.item->text());
    }
}

TEST_F(MenuBarTest, AWindowItemFollowsTheWindowsHandlerAndReachesIt)
{
    window->setActionHandler("swapPanes:", {});
    ASSERT_FALSE(window->respondsToAction("swapPanes:"));
    EXPECT_FALSE(enabled("swapPanes:"));

    QAction *received = nullptr;
    int calls = 0;
    window->setActionHandler("swapPanes:", [&](QAction *sender) {
        received = sender;
        ++calls;
    });
    EXPECT_TRUE(enabled("swapPanes:"));
    QAction *item = bar->findAction("swapPanes:");
    item->trigger();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(received, item);

    window->setActionHandler("swapPanes:", {});
    EXPECT_FALSE(enabled("swapPanes:"));
}

TEST_F(MenuBarTest, RepresentedObjectsTravelInTheSendersData)
{
    QStringList sorts;
    window->setActionHandler("sortBy:", [&](QAction *sender) { sorts.append(sender->data().toString()); });
    QStringList groups;
    window->setActionHandler("groupBy:", [&](QAction *sender) { groups.append(sender->data().toString()); });
    for (QAction *item : bar->itemsFor("sortBy:"))
        bar->trigger(item);
    for (QAction *item : bar->itemsFor("groupBy:"))
        bar->trigger(item);
    EXPECT_EQ(sorts, QStringList({"Name", "Date Modified", "Date Created", "Size", "Kind"}));
    EXPECT_EQ(groups, QStringList({"none", "kind", "dateModified", "dateCreated", "size"}));
    QList<int> tags;
    for (QAction *item : bar->itemsFor("performTextFinderAction:"))
        tags.append(item->data().toInt());
    EXPECT_EQ(tags, QList<int>({1, 2, 3, 7}));
}

TEST_F(MenuBarTest, ATextFieldOwnsTheEditingActionsBeforeTheWindow)
{
    int fileCopies = 0;
    window->setActionHandler("copy:", [&](QAction *) { ++fileCopies; });
    // With the pane focused the window copies files.
    EXPECT_TRUE(enabled("copy:"));

    auto *field = new QLineEdit(window->window());
    field->setText(QStringLiteral("some text"));
    field->show();
    field->setFocus();
    ASSERT_TRUE(waitUntil([field] { return QApplication::focusWidget() == field; }));
    field->deselect();
    // Nothing selected: disabled, and not handed on to the window's file copy.
    EXPECT_FALSE(enabled("copy:"));
    EXPECT_FALSE(bar->trigger(bar->findAction("copy:")));
    EXPECT_EQ(fileCopies, 0);

    field->setSelection(0, 4);
    EXPECT_TRUE(enabled("copy:"));
    EXPECT_TRUE(bar->trigger(bar->findAction("copy:")));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("some"));
    EXPECT_EQ(fileCopies, 0);

    EXPECT_TRUE(enabled("selectAll:"));
    bar->trigger(bar->findAction("selectAll:"));
    EXPECT_EQ(field->selectedText(), QStringLiteral("some text"));
    EXPECT_TRUE(enabled("cut:"));
    field->setReadOnly(true);
    EXPECT_FALSE(enabled("cut:"));
    EXPECT_FALSE(enabled("paste:"));

    // An editable combo box edits through its line edit.
    auto *combo = new QComboBox(window->window());
    combo->setEditable(true);
    combo->setEditText(QStringLiteral("path"));
    combo->show();
    combo->setFocus();
    ASSERT_TRUE(waitUntil([combo] { return QApplication::focusWidget() == combo; }));
    combo->lineEdit()->deselect();
    EXPECT_FALSE(enabled("copy:"));
    combo->lineEdit()->selectAll();
    EXPECT_TRUE(enabled("copy:"));
    EXPECT_EQ(fileCopies, 0);
}

TEST_F(MenuBarTest, AnotherKeyWindowTurnsTheWindowsItemsOffButNotTheDelegates)
{
    window->setActionHandler("refreshContents:", [](QAction *) {});
    ASSERT_TRUE(enabled("refreshContents:"));

    LogViewerView *viewer = LogViewerView::showLogViewer(window->window());
    ASSERT_TRUE(makeKey(viewer->window()));
    EXPECT_FALSE(enabled("refreshContents:"));
    EXPECT_TRUE(enabled("newWindow:"));
    EXPECT_TRUE(enabled("goToHome:"));
    EXPECT_TRUE(enabled("terminate:"));
    viewer->window()->close();
}

TEST_F(MenuBarTest, KeysReachTheAnsweringItemOrElseTheFocusedWidget)
{
    auto press = [](QWidget *target, int key, Qt::KeyboardModifiers modifiers) {
        // A key press sent from code is offered to the shortcuts first, as a typed one is.
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(target, &event);
    };
    QWidget *table = leftPane(*window)->tableView();
    int refreshes = 0;
    window->setActionHandler("refreshContents:", [&refreshes](QAction *) { ++refreshes; });
    bar->validateItems();
    press(table, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(refreshes, 1);

    // The Edit menu's Select All reaches the active pane.
    bar->validateItems();
    ASSERT_TRUE(bar->findAction("selectAll:")->isEnabled());
    press(table, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(leftPane(*window)->selectionManager().selectedCount(), 2);

    // A text field keeps its editing keys even where the window trashes files.
    int trashed = 0;
    window->setActionHandler("moveToTrash:", [&trashed](QAction *) { ++trashed; });
    auto *field = new QLineEdit(QStringLiteral("abc"), window->window());
    field->show();
    field->setFocus();
    ASSERT_TRUE(waitUntil([field] { return QApplication::focusWidget() == field; }));
    field->setCursorPosition(0);
    bar->validateItems();
    press(field, Qt::Key_Delete, Qt::NoModifier);
    EXPECT_EQ(field->text(), QStringLiteral("bc"));
    EXPECT_EQ(trashed, 0);
}

} // namespace
