#include "panes/PaneContainerController.h"
#include "panes/PaneViewController.h"
#include "settings/FavoritesStore.h"
#include "shell/MainWindowController.h"
#include "shell/MainWindowTabCommands.h"
#include "shell/PaneSplitView.h"
#include "sidebar/FavoritesMenuController.h"

#include "panes/PaneContainerController.h"
#include "panes/PaneTab.h"
#include "panes/PaneTabBarController.h"
#include "sidebar/FavoritesSidebarController.h"
#include "sidebar/SidebarContainerController.h"
#include "sidebar/SidebarTestSupport.h"

#include "shell/MainWindowTestFixture.h"
#include "support/FakeSFTPTabContent.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>

namespace {

// One line per item: its title ("-" for a separator), "(off)" when disabled.
QStringList describe(const QMenu *menu)
{
    QStringList lines;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator()) {
            lines.append(QStringLiteral("-"));
            continue;
        }
        lines.append(action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
    }
    return lines;
}

QAction *item(const QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

QMenu *submenu(const QMenu *menu, const QString &title)
{
    QAction *action = item(menu, title);
    return action ? action->menu() : nullptr;
}

class FavoritesMenuTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        windowStore = makeEmptyStore();
    }

    QUuid addGroup(const QString &name)
    {
        windowStore->createGroup(name);
        return windowStore->favoriteGroups().last().id;
    }

    std::unique_ptr<FavoritesStore> windowStore;
    QMenu menu;
};

TEST_F(FavoritesMenuTest, MenuStructure)
{
    const QStringList top{"Show Favorites", "-", "Add to Favorites...", "Add Path to Favorite (off)", "New Favorite...",
                          "New Favorite Group...", "-", "Save Workspace...", "Update Workspace (off)", "-", "Favorites",
                          "Workspaces"};
    {
        FavoritesMenuController controller(&menu);
        EXPECT_EQ(menu.title(), QStringLiteral("Favorites"));
        EXPECT_EQ(describe(&menu), top) << "empty store";
        EXPECT_EQ(describe(submenu(&menu, "Favorites")), QStringList{"No Favorites (off)"});
        EXPECT_EQ(describe(submenu(&menu, "Workspaces")), QStringList{"No Workspaces (off)"});
        EXPECT_EQ(describe(submenu(&menu, "Add Path to Favorite")), QStringList{"No Favorites (off)"});
        EXPECT_FALSE(item(&menu, "Show Favorites")->isChecked());
        EXPECT_EQ(item(&menu, "Show Favorites")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+F")));
        EXPECT_EQ(item(&menu, "Add to Favorites...")->shortcut(), QKeySequence(QStringLiteral("Ctrl+D")));
        EXPECT_EQ(item(&menu, "Save Workspace...")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    }

    const QUuid work = addGroup(QStringLiteral("Work"));
    addGroup(QStringLiteral("Empty"));
    const QUuid play = addGroup(QStringLiteral("Play"));
    windowStore->addFavorite(url(at("alpha")), QStringLiteral("alpha"), play);
    windowStore->addFavorite(url(at("beta")), QStringLiteral("beta"));
    windowStore->addFavorite(url(at("gamma")), QStringLiteral("gamma"), QUuid::createUuid()); // its group is gone
    windowStore->addFavorite(url(root), QStringLiteral("tree"), work);
    windowStore->addWorkspace(QStringLiteral("Desk"), WorkspaceState{});

    FavoritesMenuController controller(&menu);
    EXPECT_EQ(describe(submenu(&menu, "Favorites")),
              (QStringList{"Work (off)", "  tree", "-", "Play (off)", "  alpha", "-", "beta"}));
    EXPECT_EQ(describe(submenu(&menu, "Add Path to Favorite")), (QStringList{"alpha", "beta", "gamma", "tree"}));
    EXPECT_EQ(describe(submenu(&menu, "Workspaces")), QStringList{"Desk"});
    EXPECT_EQ(submenu(&menu, "Favorites")->actions()[1]->data().value<Favorite>().url, url(root));
    EXPECT_FALSE(item(&menu, "Add Path to Favorite")->isEnabled()) << "no window, so nothing selected";

    // A favourite removed through another store leaves the menu.
    windowStore->removeFavorite(windowStore->favorites()[1].id);
    EXPECT_EQ(describe(submenu(&menu, "Favorites")), (QStringList{"Work (off)", "  tree", "-", "Play (off)", "  alpha", "-"}));
}

TEST_F(FavoritesMenuTest, NamePromptsStoreOnlyATrimmedName)
{
    auto window = openWindow();
    ASSERT_TRUE(show(leftPane(*window), at("alpha")));
    FavoritesMenuController controller(&menu);
    controller.setMainWindowController(window.get());
    controller.setFolderChooser([this](QWidget *, std::function<void(const std::optional<QUrl> &)> done) {
        done(url(at("gamma")));
    });

    alerts->answer(0, QStringLiteral(" \n "));
    controller.handleAddToFavorites(nullptr);
    alerts->answer(1, QStringLiteral("Cancelled"));
    controller.handleAddToFavorites(nullptr);
    EXPECT_TRUE(controller.favoritesStore().favorites().isEmpty());
    EXPECT_EQ(alerts->shown().front().textField, QStringLiteral("alpha"));

    alerts->answer(0, QStringLiteral("  First \n"));
    controller.handleAddToFavorites(nullptr);
    alerts->answer(0, QStringLiteral("Chosen"));
    controller.handleNewFavorite(nullptr);
    alerts->answer(0, QStringLiteral(" Team "));
    controller.handleNewFavoriteGroup(nullptr);

    ASSERT_EQ(controller.favoritesStore().favorites().size(), 2);
    EXPECT_EQ(controller.favoritesStore().favorites()[0].name, QStringLiteral("First"));
    EXPECT_EQ(controller.favoritesStore().favorites()[0].url, url(at("alpha")));
    EXPECT_EQ(controller.favoritesStore().favorites()[1].url, url(at("gamma")));
    EXPECT_EQ(controller.favoritesStore().favoriteGroups().last().name, QStringLiteral("Team"));
    EXPECT_EQ(describe(submenu(&menu, "Favorites")), (QStringList{"First", "Chosen"}));

    // The window's sidebar lists them too.
    FavoritesSidebarController *sidebar = window->sidebarContainer()->filesSidebarController();
    int favoriteRows = 0;
    for (const SidebarItem &row : sidebar->items())
        favoriteRows += row.favorite() ? 1 : 0;
    EXPECT_EQ(favoriteRows, int(window->favoritesStore().favorites().size()));
    EXPECT_GE(favoriteRows, 2);

    // Choosing one opens it in the active pane.
    submenu(&menu, "Favorites")->actions()[1]->trigger();
    EXPECT_TRUE(waitUntil([&] { return leftPane(*window)->currentDirectory() == url(at("gamma")); }));
}

TEST_F(FavoritesMenuTest, AddPathToFavoriteIsOfferedOnlyForASelectedFolderAndStoresIt)
{
    auto window = openWindow();
    ASSERT_TRUE(show(leftPane(*window), root));
    const QUuid team = addGroup(QStringLiteral("Team"));
    windowStore->addFavorite(url(at("beta")), QStringLiteral("beta"), team);
    FavoritesMenuController controller(&menu);
    controller.setMainWindowController(window.get());
    EXPECT_FALSE(item(&menu, "Add Path to Favorite")->isEnabled()) << "nothing selected";

    PaneViewController *pane = leftPane(*window);
    QList<FileItem> folders;
    for (const FileItem &entry : pane->displayedItems()) {
        if (entry.isDirectory && entry.name != QLatin1String("beta"))
            folders.append(entry);
    }
    ASSERT_EQ(folders.size(), 2);
    pane->selectBrowsedItems(folders);
    emit menu.aboutToShow();
    ASSERT_TRUE(item(&menu, "Add Path to Favorite")->isEnabled()) << "a selection made after the last rebuild";

    submenu(&menu, "Add Path to Favorite")->actions().first()->trigger();
    const QList<Favorite> &favorites = controller.favoritesStore().favorites();
    ASSERT_EQ(favorites.size(), 2);
    EXPECT_EQ(favorites.last().url, url(at("alpha"))) << "the first selected folder by path";
    EXPECT_EQ(favorites.last().groupId, team);
    EXPECT_EQ(alerts->shown().back().message, QStringLiteral("Added alpha to favorite \"beta\""));
}

TEST_F(FavoritesMenuTest, AWorkspaceSavedAndLoadedRestoresBothPanes)
{
    auto window = openWindow();
    ASSERT_TRUE(show(leftPane(*window), at("alpha")));
    ASSERT_TRUE(show(rightPane(*window), at("beta")));
    // A second tab on the left, shown.
    window->setActivePane(window->leftPaneController());
    window->tabCommands().openInNewTab(url(at("gamma")));
    ASSERT_TRUE(waitUntil([&] { return leftPane(*window)->currentDirectory() == url(at("gamma")); }));
    FavoritesMenuController controller(&menu);
    controller.setMainWindowController(window.get());

    alerts->answer(0, QStringLiteral("Review"));
    controller.handleSaveWorkspace(nullptr);
    ASSERT_EQ(controller.favoritesStore().workspaces().size(), 1);
    const WorkspaceState saved = controller.favoritesStore().workspaces().first().state;
    EXPECT_EQ(saved.leftPaneDirectory, url(at("gamma")));
    EXPECT_EQ(saved.rightPaneDirectory, url(at("beta")));
    EXPECT_EQ(saved.leftPaneTabs, (QList<QUrl>{url(at("alpha")), url(at("gamma"))}));
    EXPECT_EQ(saved.rightPaneTabs, QList<QUrl>{url(at("beta"))});
    EXPECT_EQ(saved.windowFrame, QRectF(window->window()->geometry()));
    EXPECT_EQ(saved.splitViewPosition, window->splitView()->firstPaneSize());
    EXPECT_EQ(describe(submenu(&menu, "Workspaces")), QStringList{"Review"});

    // Stored and read back by a store of its own.
    FavoritesStore reread;
    ASSERT_EQ(reread.workspaces().size(), 1);
    EXPECT_EQ(reread.workspaces().first().state, saved);

    window->performAction("closeTab:");
    ASSERT_TRUE(show(leftPane(*window), at("beta")));
    ASSERT_TRUE(show(rightPane(*window), root));
    window->splitView()->placeDivider(saved.splitViewPosition + 150);
    submenu(&menu, "Workspaces")->actions().first()->trigger();
    EXPECT_TRUE(waitUntil([&] {
        return leftPane(*window)->currentDirectory() == url(at("gamma"))
               && rightPane(*window)->currentDirectory() == url(at("beta"));
    }));
    const auto tabFolders = [](PaneContainerController *side) {
        QList<QUrl> folders;
        for (const auto &tab : side->tabBarController()->tabs())
            folders.append(tab->contentType().url());
        return folders;
    };
    EXPECT_EQ(tabFolders(window->leftPaneController()), (QList<QUrl>{url(at("alpha")), url(at("gamma"))}));
    EXPECT_EQ(tabFolders(window->rightPaneController()), QList<QUrl>{url(at("beta"))});
    EXPECT_EQ(window->splitView()->firstPaneSize(), saved.splitViewPosition);
    spinEventLoop(20);
    // Each restored tab opened its folder once: Back leads nowhere.
    EXPECT_EQ(leftPane(*window)->navigationManager().backStack(), QList<QUrl>{});
    EXPECT_EQ(rightPane(*window)->navigationManager().backStack(), QList<QUrl>{});
}

// A pane showing a server is neither saved nor touched: its server tab stays in front.
TEST_F(FavoritesMenuTest, APaneShowingAServerIsLeftAsItIs)
{
    auto window = openWindow();
    ASSERT_TRUE(show(leftPane(*window), at("alpha")));
    ASSERT_TRUE(show(rightPane(*window), at("beta")));
    FavoritesMenuController controller(&menu);
    controller.setMainWindowController(window.get());
    alerts->answer(0, QStringLiteral("Both"));
    controller.handleSaveWorkspace(nullptr);
    ASSERT_EQ(controller.favoritesStore().workspaces().size(), 1);

    PaneTabBarController *right = window->rightPaneController()->tabBarController();
    right->onSFTPBrowserRequested = [](const TabContentType::Connection &) {
        return std::make_unique<FakeSFTPTabContent>();
    };
    const PaneTabBarController::TabRef remote = right->addSFTPTab({QUuid::createUuid(), QStringLiteral("server")});
    ASSERT_EQ(window->rightPaneController()->paneViewController(), nullptr);
    alerts->answer(0, QStringLiteral("Remote"));
    controller.handleSaveWorkspace(nullptr);
    EXPECT_EQ(controller.favoritesStore().workspaces().size(), 1) << "nothing saved";

    ASSERT_TRUE(show(leftPane(*window), at("gamma")));
    const qsizetype rightTabs = right->tabs().size();
    submenu(&menu, "Workspaces")->actions().first()->trigger();
    EXPECT_TRUE(waitUntil([&] { return leftPane(*window)->currentDirectory() == url(at("alpha")); }));
    spinEventLoop(20);
    EXPECT_EQ(right->activeTab(), remote);
    EXPECT_EQ(right->tabs().size(), rightTabs);

    // With the server pane active, the commands that need a local folder do nothing.
    window->setActivePane(window->rightPaneController());
    controller.favoritesStore().addFavorite(url(at("gamma")), QStringLiteral("gamma"));
    const size_t alertsBefore = alerts->shown().size();
    controller.handleAddToFavorites(nullptr);
    EXPECT_EQ(alerts->shown().size(), alertsBefore) << "no name prompt";
    submenu(&menu, "Favorites")->actions().first()->trigger();
    spinEventLoop(20);
    EXPECT_EQ(right->activeTab(), remote);
    EXPECT_EQ(leftPane(*window)->currentDirectory(), url(at("alpha")));
    emit menu.aboutToShow();
    EXPECT_FALSE(item(&menu, "Add Path to Favorite")->isEnabled());
}

TEST_F(FavoritesMenuTest, StackedPanesStoreTheSplitPositionAlongTheSplit)
{
    auto window = openWindow();
    window->setHorizontalPanes(true);
    window->window()->resize(1200, 800);
    spinEventLoop(50);
    window->splitView()->placeDivider(250);
    QCoreApplication::processEvents();
    const std::optional<WorkspaceState> state = window->captureWorkspaceState();
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->splitViewPosition, 250);
    EXPECT_EQ(state->splitViewPosition, window->splitView()->widget(0)->height());
}

TEST_F(FavoritesMenuTest, ShowFavoritesFollowsTheWindowAndTurnsOffWithoutIt)
{
    auto window = openWindow();
    FavoritesMenuController controller(&menu);
    controller.setMainWindowController(window.get());
    QAction *show = item(&menu, "Show Favorites");
    EXPECT_EQ(show->isChecked(), window->sidebarVisible());
    const bool before = window->sidebarVisible();
    show->trigger();
    EXPECT_EQ(window->sidebarVisible(), !before);
    EXPECT_EQ(show->isChecked(), !before);
    // Shown or hidden by another command: the check mark follows when the menu opens.
    window->setSidebarVisible(before);
    emit menu.aboutToShow();
    EXPECT_EQ(show->isChecked(), before);

    window.reset();
    show->trigger();
    EXPECT_FALSE(show->isChecked());
    controller.handleAddToFavorites(nullptr);
    alerts->answer(0, QStringLiteral("Nothing"));
    controller.handleSaveWorkspace(nullptr);
    EXPECT_TRUE(controller.favoritesStore().workspaces().isEmpty());
}

// The main window's part: its panes feed the recent folders, and the sidebar opens folders.
TEST_F(FavoritesMenuTest, MainWindowSidebarRecordsVisitsAndOpensChosenRows)
{
    auto window = openWindow();
    ASSERT_NE(window->sidebarContainer(), nullptr);
    EXPECT_TRUE(window->sidebarArea()->isAncestorOf(window->sidebarContainer()->view()));
    FavoritesSidebarController *sidebar = window->sidebarContainer()->filesSidebarController();
    ASSERT_NE(sidebar, nullptr);
    ASSERT_TRUE(show(rightPane(*window), at("beta")));
    ASSERT_TRUE(show(leftPane(*window), at("alpha")));
    ASSERT_TRUE(recentLocationsSettled(*sidebar));
    ASSERT_GE(sidebar->model().recentLocations().size(), 2);
    EXPECT_EQ(sidebar->model().recentLocations()[0].url, url(at("alpha")));
    EXPECT_EQ(sidebar->model().recentLocations()[1].url, url(at("beta")));

    int row = -1;
    for (int i = 0; i < sidebar->items().size(); ++i) {
        if (sidebar->items()[i].recentFolder() && sidebar->items()[i].recentFolder()->url == url(at("beta")))
            row = i;
    }
    ASSERT_GE(row, 0);
    sidebar->selectionDidChange(row);
    EXPECT_TRUE(waitUntil([&] { return leftPane(*window)->currentDirectory() == url(at("beta")); }));
}

// Opening a chosen row records a visit, which rebuilds the rows: the row stays chosen, so
// Delete still removes that favourite and a second click on it opens nothing.
TEST_F(FavoritesMenuTest, AChosenFavouriteStaysSelectedAfterItsFolderOpens)
{
    auto window = openWindow();
    ASSERT_TRUE(show(leftPane(*window), at("alpha")));
    window->setActivePane(window->leftPaneController());
    window->favoritesStore().addFavorite(url(at("gamma")), QStringLiteral("gamma"));
    FavoritesSidebarController *sidebar = window->sidebarContainer()->filesSidebarController();
    const auto rowOf = [sidebar](const QString &name) {
        for (int i = 0; i < sidebar->items().size(); ++i) {
            if (sidebar->items()[i].favorite() && sidebar->items()[i].favorite()->name == name)
                return i;
        }
        return -1;
    };
    ASSERT_GE(rowOf(QStringLiteral("gamma")), 0);
    const qsizetype recentBefore = sidebar->model().recentLocations().size();

    sidebar->tableView()->item(rowOf(QStringLiteral("gamma")))->setSelected(true);
    ASSERT_TRUE(waitUntil([&] { return leftPane(*window)->currentDirectory() == url(at("gamma")); }));
    ASSERT_TRUE(waitUntil([&] { return sidebar->model().recentLocations().size() > recentBefore; }));
    spinEventLoop(20);
    const QList<QListWidgetItem *> selected = sidebar->tableView()->selectedItems();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(sidebar->tableView()->row(selected.first()), rowOf(QStringLiteral("gamma")));
    EXPECT_EQ(sidebar->tableView()->currentRow(), rowOf(QStringLiteral("gamma"))) << "where the arrow keys go on";

    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(sidebar->tableView(), &press);
    EXPECT_EQ(rowOf(QStringLiteral("gamma")), -1);
    for (const Favorite &favorite : window->favoritesStore().favorites())
        EXPECT_NE(favorite.name, QStringLiteral("gamma"));
}

TEST_F(FavoritesMenuTest, SidebarRequestsOpenTabsPanesAndWindows)
{
    auto window = openWindow();
    ASSERT_TRUE(show(leftPane(*window), at("alpha")));
    ASSERT_TRUE(show(rightPane(*window), at("beta")));
    window->setActivePane(window->leftPaneController());
    QList<QUrl> newWindows;
    QObject::connect(window.get(), &MainWindowController::openInNewWindowRequested,
                     [&newWindows](const QUrl &folder) { newWindows.append(folder); });
    SidebarContainerController *sidebar = window->sidebarContainer();

    emit sidebar->openInNewTabRequested(url(at("gamma")));
    EXPECT_EQ(window->leftPaneController()->tabBarController()->tabs().size(), 2);
    EXPECT_TRUE(waitUntil([&] { return leftPane(*window)->currentDirectory() == url(at("gamma")); }));

    emit sidebar->openInOtherPaneRequested(url(at("alpha")));
    EXPECT_TRUE(waitUntil([&] { return rightPane(*window)->currentDirectory() == url(at("alpha")); }));
    EXPECT_EQ(window->activePaneController(), window->leftPaneController());

    emit sidebar->openInNewWindowRequested(url(root));
    EXPECT_EQ(newWindows, QList<QUrl>{url(root)});
}

} // namespace
