#include "platform/SettingsStore.h"
#include "settings/FavoritesStore.h"
#include "sidebar/FavoritesSidebarController.h"
#include "sidebar/SidebarContainerController.h"
#include "sidebar/SidebarRowViews.h"
#include "sidebar/SidebarTestSupport.h"
#include "support/EventLoop.h"
#include "support/UnansweredMount.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TempHome.h"
#include "support/UserInput.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QGraphicsEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QToolButton>

namespace {

class SidebarListTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        // The rows show this test's own devices: mounts that other programs make or remove
        // meanwhile (other tests among them) must not bring the machine's in their place. Where
        // the test cannot have mounts of its own, it goes on without.
        (void)UnansweredMount::enterPrivateMountNamespace();
        alerts = &ScriptedAlertPresenter::installNew();
        store = makeEmptyStore();
        store->addFavorite(QUrl::fromLocalFile(folder(QStringLiteral("A"))), QStringLiteral("A"));
        store->addFavorite(QUrl::fromLocalFile(folder(QStringLiteral("B"))), QStringLiteral("B"));
        store->addFavorite(QUrl::fromLocalFile(folder(QStringLiteral("C"))), QStringLiteral("C"));
        sidebar = std::make_unique<FavoritesSidebarController>(*store);
        QObject::connect(sidebar.get(), &FavoritesSidebarController::favoriteSelected,
                         [this](const QUrl &url) { opened.append(url); });
        sidebar->view();
        // The rows read from the mount table and the home folder arrive first, then this test's own.
        ASSERT_TRUE(waitUntil([this] { return !sidebar->isReadingDevicesOrTags(); }));
        MountedVolume root;
        root.url = QUrl::fromLocalFile(QStringLiteral("/"));
        root.name = QStringLiteral("System");
        MountedVolume stick;
        stick.url = QUrl::fromLocalFile(folder(QStringLiteral("stick")));
        stick.name = QStringLiteral("Stick");
        stick.isRemovable = true;
        sidebar->model().setMountedVolumes({root, stick});
        sidebar->model().setFileTagNames({QStringLiteral("Work")});
        sidebar->addRecentLocation(QUrl::fromLocalFile(folder(QStringLiteral("recent"))));
        ASSERT_TRUE(recentLocationsSettled(*sidebar));
    }

    QString folder(const QString &name) const
    {
        const QString path = tempHome.home() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }

    // The row of the first item that `match` accepts, or -1.
    int rowWhere(const std::function<bool(const SidebarItem &)> &match) const
    {
        for (int row = 0; row < sidebar->items().size(); ++row) {
            if (match(sidebar->items()[row]))
                return row;
        }
        return -1;
    }
    int favoriteRow(const QString &name) const
    {
        return rowWhere([&name](const SidebarItem &item) { return item.favorite() && item.favorite()->name == name; });
    }
    int headerRow(SectionType section) const
    {
        return rowWhere([section](const SidebarItem &item) { return item.section() && *item.section() == section; });
    }
    int kindRow(SidebarItem::Kind kind) const
    {
        return rowWhere([kind](const SidebarItem &item) { return item.kind() == kind; });
    }

    QStringList favoriteNames() const
    {
        QStringList names;
        for (const Favorite &favorite : store->favorites())
            names.append(favorite.name);
        return names;
    }

    void select(int row)
    {
        sidebar->tableView()->item(row)->setSelected(true);
        QCoreApplication::processEvents();
    }

    // Whether the list claims the key before the application's menu shortcuts.
    bool claimsKey(int key)
    {
        QKeyEvent override(QEvent::ShortcutOverride, key, Qt::NoModifier);
        override.ignore();
        QApplication::sendEvent(sidebar->tableView(), &override);
        return override.isAccepted();
    }

    void pressKey(int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(sidebar->tableView(), &press);
    }

    ScriptedAlertPresenter *alerts = nullptr;
    std::unique_ptr<FavoritesStore> store;
    std::unique_ptr<FavoritesSidebarController> sidebar;
    QList<QUrl> opened;
};

TEST_F(SidebarListTest, TheTableShowsExactlyTheRows)
{
    ASSERT_EQ(sidebar->tableView()->count(), sidebar->items().size());
    EXPECT_EQ(sidebar->tableView()->item(headerRow(SectionType::devices))->flags() & Qt::ItemIsSelectable, 0);
    QStringList objectNames;
    for (int row = 0; row < sidebar->tableView()->count(); ++row)
        objectNames.append(sidebar->tableView()->itemWidget(sidebar->tableView()->item(row))->objectName());
    EXPECT_EQ(objectNames, (QStringList{"SectionHeader", "DeviceCell", "DeviceCell", "SectionHeader", "RecentCell",
                                        "SectionHeader", "TagCell", "SectionHeader", "FavoriteCell", "FavoriteCell",
                                        "FavoriteCell"}));
}

TEST_F(SidebarListTest, ClickingAHeaderFoldsItsGroupAndKeepsIt)
{
    const int header = headerRow(SectionType::favorites);
    EXPECT_FALSE(sidebar->shouldSelectRow(header));
    EXPECT_EQ(favoriteRow(QStringLiteral("A")), -1);
    EXPECT_NE(headerRow(SectionType::favorites), -1);
    EXPECT_FALSE(SettingsStore::value(FavoritesSidebarModel::expandedSectionsKey).toStringList().contains(QStringLiteral("Favorites")));
    EXPECT_EQ(sidebar->tableView()->count(), sidebar->items().size());

    FavoritesSidebarController again(*store);
    EXPECT_FALSE(again.model().expandedSections().contains(SectionType::favorites));

    EXPECT_FALSE(sidebar->shouldSelectRow(headerRow(SectionType::favorites)));
    EXPECT_NE(favoriteRow(QStringLiteral("A")), -1);
    EXPECT_TRUE(sidebar->shouldSelectRow(favoriteRow(QStringLiteral("A"))));
}

TEST_F(SidebarListTest, ALeftClickFoldsAHeaderOrOpensARowAndARightClickDoesNeither)
{
    QWidget *view = sidebar->view();
    view->resize(220, 600);
    view->show();
    QCoreApplication::processEvents();
    auto click = [this](int row, Qt::MouseButton button) {
        QListWidget *table = sidebar->tableView();
        const QPoint centre = table->visualItemRect(table->item(row)).center();
        QWidget *viewport = table->viewport();
        const QPointF global = viewport->mapToGlobal(QPointF(centre));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(centre), global, button, button, Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(centre), global, button, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &release);
        spinEventLoop(20);
    };
    click(headerRow(SectionType::tags), Qt::RightButton);
    EXPECT_NE(kindRow(SidebarItem::Kind::tag), -1);
    click(headerRow(SectionType::tags), Qt::LeftButton);
    EXPECT_EQ(kindRow(SidebarItem::Kind::tag), -1);
    EXPECT_TRUE(sidebar->tableView()->selectedItems().isEmpty());
    click(headerRow(SectionType::tags), Qt::LeftButton);
    EXPECT_NE(kindRow(SidebarItem::Kind::tag), -1);

    // A right click on a row is for its context menu: it opens nothing.
    click(favoriteRow(QStringLiteral("B")), Qt::RightButton);
    EXPECT_TRUE(opened.isEmpty());
    click(favoriteRow(QStringLiteral("B")), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([this] { return opened.size() == 1; }));
}

TEST_F(SidebarListTest, ChoosingARowOpensItsFolderOnce)
{
    select(favoriteRow(QStringLiteral("B")));
    select(favoriteRow(QStringLiteral("B")));
    ASSERT_TRUE(waitUntil([this] { return !opened.isEmpty(); }));
    spinEventLoop(20);
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(folder(QStringLiteral("B")))}));

    select(kindRow(SidebarItem::Kind::tag));
    select(kindRow(SidebarItem::Kind::recentFolder));
    ASSERT_TRUE(waitUntil([this] { return opened.size() == 2; }));
    EXPECT_EQ(opened.last(), QUrl::fromLocalFile(folder(QStringLiteral("recent"))));
}

// Through the window, as the platform delivers it: the right press still opens the menu.
TEST_F(SidebarListTest, ARightPressOnARowOpensItsMenuAndNothingElse)
{
    QWidget *view = sidebar->view();
    view->resize(220, 600);
    view->show();
    QCoreApplication::processEvents();
    QListWidget *table = sidebar->tableView();
    QWindow *window = view->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPoint inWindow = table->viewport()->mapTo(view->window(),
                                                     table->visualItemRect(table->item(favoriteRow("B"))).center());
    QStringList shownMenu;
    QTimer::singleShot(100, [&shownMenu] {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            for (QAction *action : popup->actions())
                shownMenu.append(action->text());
            popup->close();
        }
    });
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(inWindow), window->mapToGlobal(QPointF(inWindow)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(inWindow), window->mapToGlobal(QPointF(inWindow)),
                        Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window, &release);
    spinEventLoop(150);
    EXPECT_TRUE(shownMenu.contains(QStringLiteral("Edit"))) << qPrintable(shownMenu.join(QLatin1Char(',')));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(table->selectedItems().isEmpty());
}

TEST_F(SidebarListTest, AVisitRebuildingTheListKeepsItsScrollPosition)
{
    for (int i = 0; i < 8; ++i)
        store->addFavorite(QUrl::fromLocalFile(folder(QStringLiteral("more%1").arg(i))), QStringLiteral("more%1").arg(i));
    QWidget *view = sidebar->view();
    view->resize(220, 120);
    view->show();
    QCoreApplication::processEvents();
    QScrollBar *scroll = sidebar->tableView()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 2);
    scroll->setValue(scroll->maximum() - 1);
    const int before = scroll->value();

    sidebar->addRecentLocation(QUrl::fromLocalFile(folder(QStringLiteral("elsewhere"))));
    ASSERT_TRUE(recentLocationsSettled(*sidebar));
    QCoreApplication::processEvents();
    EXPECT_EQ(scroll->value(), before);
}

// A visit is shown at once and stored later, on the recent-folders queue: the navigation waits
// neither for the store nor for the file system. The visits of one delay are stored together, in
// order, in one read and write of the settings; the rows then show the stored list, with the
// visits made while it was being stored still on top.
TEST_F(SidebarListTest, VisitsShowAtOnceAndAreStoredTogetherAfterADelay)
{
    QSemaphore entered, proceed;
    sidebar->setRecentUpdateGate([&] {
        entered.release();
        proceed.acquire();
    });
    QSignalSpy updated(sidebar.get(), &FavoritesSidebarController::recentLocationsUpdated);
    auto storedText = [] { return SettingsStore::value(FavoritesSidebarModel::recentLocationsKey).toString(); };
    auto shownNames = [this] {
        QStringList shown;
        for (const SidebarItem &item : sidebar->items()) {
            if (const RecentLocation *recent = item.recentFolder())
                shown.append(recent->name);
        }
        return shown;
    };
    for (const char *name : {"first", "second", "third"})
        sidebar->addRecentLocation(QUrl::fromLocalFile(folder(QString::fromLatin1(name))));
    EXPECT_EQ(shownNames(), (QStringList{"third", "second", "first", "recent"}));
    EXPECT_TRUE(sidebar->isRecordingRecentLocations());

    // The delay ends in one store of the three visits, held here before it reads or writes.
    ASSERT_TRUE(waitUntil([&entered] { return entered.available() > 0; }));
    EXPECT_FALSE(storedText().contains(QStringLiteral("first")));
    sidebar->addRecentLocation(QUrl::fromLocalFile(folder(QStringLiteral("fourth"))));
    proceed.release();
    ASSERT_TRUE(waitUntil([&updated] { return updated.count() > 0; }));
    EXPECT_EQ(entered.available(), 1);
    EXPECT_EQ(shownNames(), (QStringList{"fourth", "third", "second", "first", "recent"}));
    EXPECT_TRUE(storedText().contains(QStringLiteral("first")));
    EXPECT_FALSE(storedText().contains(QStringLiteral("fourth")));

    proceed.release();
    ASSERT_TRUE(waitUntil([this] { return !sidebar->isRecordingRecentLocations(); }));
    EXPECT_EQ(entered.available(), 2);
    FavoritesSidebarModel reloaded(*store);
    reloaded.loadRecentLocations();
    QStringList stored;
    for (const RecentLocation &recent : reloaded.recentLocations())
        stored.append(recent.name);
    EXPECT_EQ(stored, shownNames());
}

// The stored recent folders are checked on disk on the queue too, so the view is built at once.
TEST_F(SidebarListTest, TheStoredRecentFoldersArriveAfterTheViewIsBuilt)
{
    QSemaphore entered, proceed;
    FavoritesSidebarController other(*store);
    other.setRecentUpdateGate([&] {
        entered.release();
        proceed.acquire();
    });
    other.view();
    ASSERT_TRUE(entered.tryAcquire(1, 20000));
    auto hasRecentRow = [&other] {
        return std::any_of(other.items().begin(), other.items().end(),
                           [](const SidebarItem &item) { return item.recentFolder() != nullptr; });
    };
    EXPECT_FALSE(hasRecentRow());
    proceed.release();
    ASSERT_TRUE(recentLocationsSettled(other));
    EXPECT_TRUE(hasRecentRow());
}

// Quit waits for the queued visits: the last one is in the store once the sidebar is gone.
TEST_F(SidebarListTest, VisitsQueuedAtQuitAreStored)
{
    for (const char *name : {"a", "b", "c"})
        sidebar->addRecentLocation(QUrl::fromLocalFile(folder(QString::fromLatin1(name))));
    sidebar.reset();
    FavoritesSidebarModel reloaded(*store);
    reloaded.loadRecentLocations();
    QStringList stored;
    for (const RecentLocation &recent : reloaded.recentLocations())
        stored.append(recent.name);
    EXPECT_EQ(stored, (QStringList{"c", "b", "a", "recent"}));
}

// Each visit reorders the recent folders; the rows are filled again, not built again, so a
// row's text, its chosen state and its Remove button must follow the folder it now shows.
TEST_F(SidebarListTest, RecentRowsFollowTheirFolderWhenVisitsReorderThem)
{
    QWidget *view = sidebar->view();
    view->resize(220, 600);
    view->show();
    ASSERT_TRUE(UserInput::activate(view));
    QListWidget *table = sidebar->tableView();
    // Home has a picture of its own: its row and the plain folder's row below it swap pictures.
    for (const char *name : {"one", "", "two", "caf\u00e9"}) {
        const QString path = *name ? folder(QString::fromUtf8(name)) : QDir::homePath();
        sidebar->addRecentLocation(QUrl::fromLocalFile(path));
    }
    ASSERT_TRUE(recentLocationsSettled(*sidebar));
    auto recentRow = [this](const QString &name) {
        return rowWhere([&name](const SidebarItem &item) { return item.recentFolder() && item.recentFolder()->name == name; });
    };
    select(recentRow(QStringLiteral("two")));
    sidebar->addRecentLocation(QUrl::fromLocalFile(folder(QStringLiteral("one")))); // from fourth to first
    ASSERT_TRUE(recentLocationsSettled(*sidebar));
    auto rowText = [table](int row) {
        const auto *text = table->itemWidget(table->item(row))->findChild<QLabel *>(QStringLiteral("text"));
        return text ? text->text() : QString();
    };
    auto rowPicture = [table](int row) {
        const auto *image = table->itemWidget(table->item(row))->findChild<QLabel *>(QStringLiteral("image"));
        return image ? image->pixmap().toImage() : QImage();
    };
    QStringList shown, listed;
    for (int row = 0; row < sidebar->items().size(); ++row) {
        if (const RecentLocation *recent = sidebar->items()[row].recentFolder()) {
            shown.append(rowText(row));
            listed.append(recent->name);
            const QImage expected = SidebarRowViews::iconForFolder(recent->url).icon.pixmap(16, 16).toImage();
            EXPECT_EQ(rowPicture(row), expected) << qPrintable(recent->name);
        }
    }
    EXPECT_EQ(shown, listed);
    const QString home = QFileInfo(QDir::homePath()).fileName();
    EXPECT_EQ(listed, (QStringList{"one", "caf\u00e9", "two", home, "recent"}));
    ASSERT_EQ(table->selectedItems().size(), 1);
    EXPECT_EQ(table->row(table->selectedItems().first()), recentRow(QStringLiteral("two")));

    // The pointer over the row shows its quick action; a click removes that row's folder.
    const int row = recentRow(QString::fromUtf8("caf\u00e9"));
    QWidget *rowView = table->itemWidget(table->item(row));
    QTest::mouseMove(view->windowHandle(), rowView->mapTo(view, rowView->rect().center()));
    auto *remove = rowView->findChild<QToolButton *>(QStringLiteral("rowAction"));
    ASSERT_TRUE(remove);
    ASSERT_TRUE(waitUntil([remove] { return remove->isVisible(); }));
    UserInput::click(remove);
    ASSERT_TRUE(waitUntil([this] { return sidebar->model().recentLocations().size() == 4; }));
    listed.clear();
    for (const RecentLocation &recent : sidebar->model().recentLocations())
        listed.append(recent.name);
    EXPECT_EQ(listed, (QStringList{"one", "two", home, "recent"}));
}

TEST_F(SidebarListTest, DeleteRemovesOnlyASelectedFavourite)
{
    for (SidebarItem::Kind kind : {SidebarItem::Kind::recentFolder, SidebarItem::Kind::tag, SidebarItem::Kind::device}) {
        select(kindRow(kind));
        pressKey(Qt::Key_Delete);
    }
    EXPECT_EQ(favoriteNames(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(sidebar->model().recentLocations().size(), 1);

    select(favoriteRow(QStringLiteral("B")));
    EXPECT_TRUE(claimsKey(Qt::Key_Delete)) << "the menu's Move to Trash key would act on the pane";
    EXPECT_TRUE(claimsKey(Qt::Key_Backspace));
    pressKey(Qt::Key_Backspace);
    EXPECT_EQ(favoriteNames(), (QStringList{"A", "C"}));
    EXPECT_EQ(favoriteRow(QStringLiteral("B")), -1);
    EXPECT_TRUE(alerts->shown().empty());
}

TEST_F(SidebarListTest, ContextMenuOfEachKindOfRow)
{
    const QStringList open{"Open in New Tab", "Open in Other Pane", "Open in New Window", "Show in File Manager", ""};
    const int root = rowWhere([](const SidebarItem &item) { return item.device() && !item.device()->isRemovable; });
    const int stick = rowWhere([](const SidebarItem &item) { return item.device() && item.device()->isRemovable; });
    const struct {
        const char *name;
        int row;
        QStringList titles;
    } cases[] = {
        {"header", headerRow(SectionType::devices), {}},
        {"tag", kindRow(SidebarItem::Kind::tag), {}},
        {"past the end", int(sidebar->items().size()), {}},
        {"fixed disk", root, open},
        {"removable disk", stick, open + QStringList{"Eject"}},
        {"recent folder", kindRow(SidebarItem::Kind::recentFolder), open + QStringList{"Remove from Recent"}},
        {"favourite", favoriteRow(QStringLiteral("A")), open + QStringList{"Edit", "Delete"}},
    };
    for (const auto &c : cases) {
        QMenu menu;
        menu.addAction(QStringLiteral("left over"));
        sidebar->buildContextMenu(&menu, c.row);
        QStringList titles;
        for (QAction *action : menu.actions())
            titles.append(action->text());
        EXPECT_EQ(titles, c.titles) << c.name;
    }
}

TEST_F(SidebarListTest, MenuCommandsReachTheCallbacksAndTheStore)
{
    QList<QUrl> otherPane;
    QObject::connect(sidebar.get(), &FavoritesSidebarController::openInOtherPaneRequested,
                     [&otherPane](const QUrl &url) { otherPane.append(url); });
    QMenu menu;
    sidebar->buildContextMenu(&menu, favoriteRow(QStringLiteral("C")));
    auto trigger = [&menu](const QString &title) {
        for (QAction *action : menu.actions()) {
            if (action->text() == title)
                action->trigger();
        }
    };
    trigger(QStringLiteral("Open in Other Pane"));
    trigger(QStringLiteral("Open in New Tab")); // unset: nothing
    EXPECT_EQ(otherPane, (QList<QUrl>{QUrl::fromLocalFile(folder(QStringLiteral("C")))}));

    alerts->answer(0, QStringLiteral("  Renamed \n"));
    trigger(QStringLiteral("Edit"));
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown().back().title, QStringLiteral("Edit Favorite"));
    EXPECT_EQ(alerts->shown().back().textField, QStringLiteral("C"));
    EXPECT_EQ(favoriteNames(), (QStringList{"A", "B", "Renamed"}));

    alerts->answer(0, QStringLiteral("   "));
    trigger(QStringLiteral("Edit"));
    EXPECT_EQ(favoriteNames(), (QStringList{"A", "B", "Renamed"}));
}

TEST_F(SidebarListTest, RowActionsStayWithTheirRowWhenTheListChanges)
{
    QList<FavoritesSidebarController::RowAction> removeB = sidebar->rowActions(favoriteRow(QStringLiteral("B")));
    ASSERT_EQ(removeB.size(), 1);
    EXPECT_EQ(removeB.first().title, QStringLiteral("Remove"));
    EXPECT_TRUE(removeB.first().destructive);
    sidebar->addRecentLocation(QUrl::fromLocalFile(folder(QStringLiteral("second"))));
    ASSERT_TRUE(recentLocationsSettled(*sidebar));
    sidebar->deleteFavorite(store->favorites().first().id); // A: every row after it moves up
    removeB.first().perform();
    EXPECT_EQ(favoriteNames(), (QStringList{"C"}));

    const int recentRow = kindRow(SidebarItem::Kind::recentFolder);
    const QUrl recentUrl = sidebar->items()[recentRow].recentFolder()->url;
    QList<FavoritesSidebarController::RowAction> removeRecent = sidebar->rowActions(recentRow);
    sidebar->addRecentLocation(QUrl::fromLocalFile(folder(QStringLiteral("third"))));
    removeRecent.first().perform();
    ASSERT_TRUE(recentLocationsSettled(*sidebar));
    QList<QUrl> left;
    for (const RecentLocation &recent : sidebar->model().recentLocations())
        left.append(recent.url);
    EXPECT_FALSE(left.contains(recentUrl));
    EXPECT_EQ(left.size(), 2);

    const int stick = rowWhere([](const SidebarItem &item) { return item.device() && item.device()->isRemovable; });
    const QList<FavoritesSidebarController::RowAction> eject = sidebar->rowActions(stick);
    ASSERT_EQ(eject.size(), 1);
    EXPECT_EQ(eject.first().title, QStringLiteral("Eject"));
    EXPECT_FALSE(eject.first().destructive);
    EXPECT_TRUE(sidebar->rowActions(headerRow(SectionType::tags)).isEmpty());
    EXPECT_TRUE(sidebar->rowActions(kindRow(SidebarItem::Kind::tag)).isEmpty());
    EXPECT_TRUE(sidebar->rowActions(rowWhere([](const SidebarItem &item) { return item.device() && !item.device()->isRemovable; })).isEmpty());
}

TEST_F(SidebarListTest, FailedEjectShowsTheEjectFailure)
{
    MountedVolume notMounted;
    notMounted.url = QUrl::fromLocalFile(folder(QStringLiteral("not-a-mount")));
    notMounted.name = QStringLiteral("not-a-mount");
    notMounted.isRemovable = true;
    sidebar->ejectVolume(notMounted);
    ASSERT_TRUE(waitUntil([this] { return !alerts->shown().empty(); }, 10000));
    EXPECT_TRUE(alerts->shown().back().title.contains(QStringLiteral("Eject")) ||
                alerts->shown().back().message.contains(QStringLiteral("Eject")));
}

TEST_F(SidebarListTest, FavouritesSavedByAnotherStoreAreListed)
{
    FavoritesStore menuStore;
    menuStore.addFavorite(QUrl::fromLocalFile(folder(QStringLiteral("D"))), QStringLiteral("D"));
    EXPECT_NE(favoriteRow(QStringLiteral("D")), -1);
    EXPECT_EQ(sidebar->tableView()->count(), sidebar->items().size());
}

// The container

class SidebarContainerTest : public TempHomeTest
{
protected:
    std::unique_ptr<FavoritesStore> store = makeEmptyStore();

    static QList<bool> highlighted(const SidebarContainerController &container)
    {
        QList<bool> result;
        for (QToolButton *button : container.tabButtons())
            result.append(button->isChecked());
        return result;
    }
};

// The tabs draw the theme's symbolic icons, in the toolbar's style, and are never left blank.
TEST_F(SidebarContainerTest, TabsShowSymbolicIconsOrTheirTitles)
{
    SidebarContainerController container(*store);
    container.view();
    ASSERT_EQ(container.tabButtons().size(), 3);
    for (QToolButton *button : container.tabButtons()) {
        EXPECT_FALSE(button->toolTip().isEmpty());
        EXPECT_TRUE(!button->icon().pixmap(16).isNull() || !button->text().isEmpty()) << button->toolTip().toStdString();
        EXPECT_TRUE(button->icon().name().endsWith(QLatin1String("-symbolic"))) << button->icon().name().toStdString();
    }
}

TEST_F(SidebarContainerTest, TheStoredTabIsShownAtOnce)
{
    const struct {
        std::optional<QVariant> stored;
        SidebarMode mode;
    } cases[] = {
        {std::nullopt, SidebarMode::files}, {QVariant(3), SidebarMode::files},    {QVariant(5), SidebarMode::files},
        {QVariant(-1), SidebarMode::files}, {QVariant(QStringLiteral("x")), SidebarMode::files},
        {QVariant(1), SidebarMode::locations}, {QVariant(2), SidebarMode::ai},
    };
    for (const auto &c : cases) {
        if (c.stored)
            SettingsStore::setValue(SidebarContainerController::selectedTabKey, *c.stored);
        else
            SettingsStore::remove(SidebarContainerController::selectedTabKey);
        SidebarContainerController container(*store);
        container.view();
        const int index = int(c.mode);
        EXPECT_EQ(container.currentMode(), c.mode) << c.stored.value_or(QVariant()).toString().toStdString();
        QList<bool> expected{false, false, false};
        expected[index] = true;
        EXPECT_EQ(highlighted(container), expected);
        QWidget *shown = container.currentContentView();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->graphicsEffect(), nullptr) << "restoring the tab does not fade";
        if (c.mode == SidebarMode::files) {
            EXPECT_EQ(shown, container.filesSidebarController()->view());
        }
        // Restoring never writes the setting.
        EXPECT_EQ(SettingsStore::value(SidebarContainerController::selectedTabKey), c.stored.value_or(QVariant()));
    }
}

TEST_F(SidebarContainerTest, ChoosingATabShowsItWithAFadeAndKeepsIt)
{
    SidebarContainerController container(*store);
    container.view();
    container.tabButtons()[1]->click();
    EXPECT_EQ(container.currentMode(), SidebarMode::locations);
    EXPECT_EQ(container.currentContentView(), container.locationsView());
    EXPECT_NE(container.locationsView()->graphicsEffect(), nullptr);
    EXPECT_EQ(highlighted(container), (QList<bool>{false, true, false}));
    EXPECT_EQ(SettingsStore::value(SidebarContainerController::selectedTabKey).toInt(), 1);
    EXPECT_TRUE(waitUntil([&container] { return container.locationsView()->graphicsEffect() == nullptr; }));

    SidebarContainerController next(*store);
    next.view();
    EXPECT_EQ(next.currentMode(), SidebarMode::locations);
}

TEST_F(SidebarContainerTest, ChildRequestsReachWhoeverListensToTheContainer)
{
    SidebarContainerController container(*store);
    container.view();
    FavoritesSidebarController *files = container.filesSidebarController();
    const QUrl folder = QUrl::fromLocalFile(tempHome.home());
    files->openInOtherPane(folder); // nothing set: nothing happens
    QList<QUrl> received;
    const QMetaObject::Connection first = QObject::connect(
        &container, &SidebarContainerController::openInOtherPaneRequested, [&received](const QUrl &url) { received.append(url); });
    files->openInOtherPane(folder);
    QObject::disconnect(first);
    QObject::connect(&container, &SidebarContainerController::openInOtherPaneRequested,
                     [&received](const QUrl &url) { received.append(url.resolved(QUrl(QStringLiteral("x")))); });
    files->openInOtherPane(folder);
    EXPECT_EQ(received.size(), 2);
    EXPECT_EQ(received.last(), folder.resolved(QUrl(QStringLiteral("x"))));
}

} // namespace

// Two windows record their visits on queues of their own into the one stored list: visits made
// in both at once are all kept, none lost to the other window's store.
TEST_F(SidebarListTest, TwoWindowsVisitingAtOnceKeepEachOthersVisits)
{
    FavoritesSidebarController other(*store);
    other.view();
    ASSERT_TRUE(recentLocationsSettled(other));
    QSemaphore held, proceed;
    const auto gate = [&] {
        held.release();
        proceed.acquire();
    };
    sidebar->setRecentUpdateGate(gate);
    other.setRecentUpdateGate(gate);
    QStringList expected;
    for (int i = 0; i < 4; ++i) {
        for (FavoritesSidebarController *window : {sidebar.get(), &other}) {
            const QString name = QStringLiteral("%1-%2").arg(window == &other ? "other" : "this").arg(i);
            window->addRecentLocation(QUrl::fromLocalFile(folder(name)));
            expected.append(name);
        }
    }
    // Both windows' stores are under way before either goes on.
    ASSERT_TRUE(waitUntil([&held] { return held.available() >= 2; }));
    proceed.release(int(expected.size()));
    ASSERT_TRUE(recentLocationsSettled(*sidebar));
    ASSERT_TRUE(recentLocationsSettled(other));

    FavoritesSidebarModel reloaded(*store);
    reloaded.loadRecentLocations();
    QStringList stored;
    for (const RecentLocation &recent : reloaded.recentLocations())
        stored.append(recent.name);
    for (const QString &name : std::as_const(expected))
        EXPECT_TRUE(stored.contains(name)) << name.toStdString() << " was lost: " << stored.join(u',').toStdString();
}
