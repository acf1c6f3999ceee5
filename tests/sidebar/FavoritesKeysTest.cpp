#include "panes/ClickableTableView.h"
#include "settings/FavoritesStore.h"
#include "shell/AppDelegate.h"
#include "shell/MainMenuBar.h"
#include "sidebar/FavoritesMenuController.h"
#include "sidebar/FavoritesSidebarController.h"
#include "sidebar/SidebarContainerController.h"

#include "shell/MainWindowTestFixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMainWindow>

namespace {

// The application's menus with one key window on "alpha": the keys of the Favorites menu and
// of the sidebar as a user types them.
class FavoritesKeysTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        delegate = std::make_unique<AppDelegate>();
        delegate->setupMenuBar();
        window = delegate->openNewWindow(url(at(QStringLiteral("alpha"))));
        ASSERT_TRUE(settle(*window));
        QMainWindow *main = window->window();
        main->show();
        main->activateWindow();
        ASSERT_TRUE(waitUntil([main] { return QApplication::activeWindow() == main; }));
    }

    void TearDown() override
    {
        delegate.reset();
        MainWindowTest::TearDown();
    }

    static bool focus(QWidget *widget)
    {
        widget->setFocus();
        return waitUntil([widget] { return QApplication::focusWidget() == widget; });
    }

    // A key press sent from code is offered to the shortcuts first, as a typed one is.
    static void press(QWidget *target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(target, &event);
    }

    std::unique_ptr<AppDelegate> delegate;
    MainWindowController *window = nullptr;
};

TEST_F(FavoritesKeysTest, MenuKeysActOnTheKeyWindow)
{
    QWidget *table = leftPane(*window)->tableView();
    ASSERT_TRUE(focus(table));
    ASSERT_EQ(delegate->favoritesMenuController()->mainWindowController(), window);

    alerts->answer(0, QStringLiteral("  Alpha  "));
    press(table, Qt::Key_D, Qt::ControlModifier);
    ASSERT_FALSE(alerts->shown().empty()) << "Ctrl+D reaches Add to Favorites";
    EXPECT_EQ(alerts->shown().back().title, QStringLiteral("Add to Favorites"));
    const QList<Favorite> &favorites = window->favoritesStore().favorites();
    ASSERT_FALSE(favorites.isEmpty());
    EXPECT_EQ(favorites.last().name, QStringLiteral("Alpha"));
    EXPECT_EQ(favorites.last().url, url(at(QStringLiteral("alpha"))));

    const bool shown = window->sidebarVisible();
    press(table, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window->sidebarVisible(), !shown) << "Ctrl+Shift+F reaches Show Favorites";
    press(table, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window->sidebarVisible(), shown);
}

TEST_F(FavoritesKeysTest, DeleteInTheSidebarRemovesTheFavouriteAndTrashesNothing)
{
    int trashed = 0;
    window->setActionHandler("moveToTrash:", [&trashed](QAction *) { ++trashed; });
    delegate->mainMenuBar()->validateItems();
    window->favoritesStore().addFavorite(url(at(QStringLiteral("beta"))), QStringLiteral("beta"));
    FavoritesSidebarController *sidebar = window->sidebarContainer()->filesSidebarController();
    ASSERT_NE(sidebar, nullptr);
    int row = -1;
    for (int i = 0; i < sidebar->items().size(); ++i) {
        if (sidebar->items()[i].favorite() && sidebar->items()[i].favorite()->name == QLatin1String("beta"))
            row = i;
    }
    ASSERT_GE(row, 0);
    QListWidget *list = sidebar->tableView();
    ASSERT_TRUE(focus(list));
    {
        const QSignalBlocker quiet(list); // choosing it would also open it
        list->item(row)->setSelected(true);
    }

    press(list, Qt::Key_Delete);
    EXPECT_EQ(trashed, 0);
    for (const Favorite &favorite : window->favoritesStore().favorites())
        EXPECT_NE(favorite.name, QStringLiteral("beta"));

    // In the pane, with an item selected, the same key is the menu's Move to Trash.
    ASSERT_TRUE(focus(leftPane(*window)->tableView()));
    ASSERT_TRUE(waitUntil([this] { return !leftPane(*window)->displayedItems().isEmpty(); }));
    leftPane(*window)->tableView()->selectRow(0);
    delegate->mainMenuBar()->validateItems();
    press(leftPane(*window)->tableView(), Qt::Key_Delete);
    EXPECT_EQ(trashed, 1);
}

} // namespace
