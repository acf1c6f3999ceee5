/*
 * Drives the pane's column view with clicks, double-clicks and arrow keys over a small folder
 * tree, and checks how the open columns relate to the pane's own folder, filters and selection.
 * The fixture shows the root before it switches to column mode, so column 0 holds the root's
 * entries when a test begins. Listings finish later than the click that starts them, so tests wait
 * with listed() before they rely on the next column. The last test exercises PaneColumnModel
 * alone, without a pane.
 */
#include "PaneTestFixture.h"

#include "panes/PaneDragDrop.h"

#include "filesystem/FileSystemModel.h"
#include "panes/HoverPathControl.h"
#include "panes/PaneColumnModel.h"
#include "panes/PaneColumnView.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QListView>
#include <QMimeData>

#include <unistd.h>

namespace {

class ColumnViewTest : public PaneTest
{
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        // Gives three levels to open, the root, Sub and Deeper, with a hidden file in Sub for the
        // filter test and Other as a second folder to switch to.
        write(at("top.txt"));
        write(at("Sub/inner.txt"));
        write(at("Sub/.secret"));
        write(at("Sub/Deeper/leaf.txt"));
        write(at("Other/o.txt"));
        ASSERT_TRUE(show(root));
        QObject::connect(pane.get(), &PaneViewController::browsePathChanged, &observerContext, [this](const QUrl &browsed) { browsedPaths.append(browsed); });
        pane->setViewMode(ViewMode::column);
        columns = pane->view()->findChild<PaneColumnView *>();
        ASSERT_NE(columns, nullptr);
        ASSERT_TRUE(columns->isVisible());
    }

    // A column that does not exist gives an empty list, because the loop tests the view before it
    // asks for rows.
    QStringList columnNames(int index) const
    {
        QStringList result;
        QListView *view = columns->columnAt(index);
        for (int row = 0; view && row < view->model()->rowCount(); ++row)
            result.append(view->model()->index(row, view->modelColumn()).data().toString());
        return result;
    }

    // Gives -1 for a name that is not shown, which clickEntry() turns into a test failure.
    int rowIn(int index, const QString &name) const { return int(columnNames(index).indexOf(name)); }

    // Clicks an entry of a column as the user would.
    void clickEntry(int index, const QString &name, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QListView *view = columns->columnAt(index);
        ASSERT_NE(view, nullptr);
        const int row = rowIn(index, name);
        ASSERT_GE(row, 0) << name.toStdString();
        // visualRect() is in viewport coordinates, so the click goes to the viewport and not to
        // the view around it.
        click(view->viewport(), view->visualRect(view->model()->index(row, view->modelColumn())).center(), modifiers);
    }

    // The count alone is not enough: a column can be there with cached entries while its folder is
    // still being listed.
    bool listed(int count)
    {
        return waitUntil([&] { return columns->columnCount() == count && !columns->isListing(); });
    }

    QStringList selectedNames() const
    {
        QStringList result;
        for (const FileItem &item : pane->selectionManager().selectedItems())
            result.append(item.name);
        // Sorted so that comparisons do not depend on the order in which items were selected.
        result.sort();
        return result;
    }

    PaneColumnView *columns = nullptr;
    // Filled by browsePathChanged, the newest path last.
    QList<QUrl> browsedPaths;
};

TEST_F(ColumnViewTest, openingASubfolderLeavesThePanesFolderModelAndDropDestination)
{
    // Taken before the first click, to compare with the pane's list once two more columns are
    // open.
    const QStringList shownBefore = names();
    clickEntry(0, "Sub");
    ASSERT_TRUE(listed(2));
    EXPECT_EQ(columnNames(1), QStringList({"Deeper", "inner.txt"}));
    EXPECT_EQ(columns->folderOfColumn(1), url(at("Sub")));

    clickEntry(1, "Deeper");
    ASSERT_TRUE(listed(3));
    EXPECT_EQ(columnNames(2), QStringList({"leaf.txt"}));

    // Three columns are open by now, down to Deeper, yet the pane itself has not moved from the
    // root.
    EXPECT_EQ(pane->currentDirectory(), url(root));
    EXPECT_EQ(pane->fileSystemModel().currentDirectory(), url(root));
    EXPECT_EQ(names(), shownBefore);
    EXPECT_EQ(pane->itemModel()->rowCount(), shownBefore.size());

    // A drop on the pane's empty space still goes into the pane's folder.
    const QString dropped = tempHome.home() + "/outside.txt";
    write(dropped);
    QMimeData mime;
    mime.setUrls({url(dropped)});
    ASSERT_TRUE(pane->dragDrop().acceptDrop(&mime, std::nullopt, Qt::ControlModifier));
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(at("outside.txt")); }));
    // Checked only after the wait above has seen the file arrive, so its absence from the deepest
    // open column means something.
    EXPECT_FALSE(QFileInfo::exists(at("Sub/Deeper/outside.txt")));
}

TEST_F(ColumnViewTest, selectingAFileInALaterColumnMakesItThePanesOnlySelection)
{
    clickEntry(0, "top.txt");
    EXPECT_EQ(selectedNames(), QStringList({"top.txt"}));
    clickEntry(0, "Sub");
    ASSERT_TRUE(listed(2));
    clickEntry(1, "inner.txt");
    // Sub stays highlighted in column 0, as checked below, but the pane's selection holds just the
    // file from column 1.
    EXPECT_EQ(selectedNames(), QStringList({"inner.txt"}));
    // The path bar and the callback follow a little later.
    ASSERT_TRUE(waitUntil([&] { return !browsedPaths.isEmpty() && browsedPaths.last() == url(at("Sub/inner.txt")); }));
    EXPECT_EQ(pane->pathControl()->url(), url(at("Sub/inner.txt")));
    // The list no longer shows the folder selected; the first column keeps the path.
    EXPECT_TRUE(pane->tableView()->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(columns->selectedItems(0).size(), 1);
    EXPECT_EQ(columns->columnCount(), 2);
    // A file closes the columns after it.
    clickEntry(0, "top.txt");
    EXPECT_EQ(columns->columnCount(), 1);
    EXPECT_EQ(selectedNames(), QStringList({"top.txt"}));
}

TEST_F(ColumnViewTest, columnsUseThePanesFiltersAndCacheTheirListings)
{
    clickEntry(0, "Sub");
    ASSERT_TRUE(listed(2));
    // The file exists in Sub, so its absence here comes from the pane's filter.
    EXPECT_FALSE(columnNames(1).contains(".secret"));
    EXPECT_TRUE(columns->hasCachedListing(url(at("Sub"))));

    // Back to the folder: the cached entries are there at once, and the folder is listed anew.
    clickEntry(0, "Other");
    ASSERT_TRUE(listed(2));
    // Written while column 1 shows Other, so the listing kept for Sub does not know this file.
    write(at("Sub/new.txt"));
    clickEntry(0, "Sub");
    ASSERT_NE(columns->columnModel(1), nullptr);
    // Read straight after the click, without waiting: the entries must come from the cache, which
    // is why new.txt is missing until listed() has let the new listing finish.
    EXPECT_TRUE(columns->columnModel(1)->isLoaded());
    EXPECT_EQ(columnNames(1), QStringList({"Deeper", "inner.txt"}));
    ASSERT_TRUE(listed(2));
    EXPECT_EQ(columnNames(1), QStringList({"Deeper", "inner.txt", "new.txt"}));

    // Showing hidden files lists the open column again with them.
    pane->setShowHiddenFiles(true);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(waitUntil([&] { return columnNames(1).contains(".secret"); }));
    EXPECT_EQ(columns->folderOfColumn(1), url(at("Sub")));
}

TEST_F(ColumnViewTest, navigatingThePaneStartsOverAndDoubleClicksOpen)
{
    clickEntry(0, "Sub");
    ASSERT_TRUE(listed(2));
    QListView *second = columns->columnAt(1);
    // Kept for both events, since a real double-click lands where the first click did.
    const QPoint position = second->visualRect(second->model()->index(rowIn(1, "Deeper"), 0)).center();
    click(second->viewport(), position);
    ASSERT_TRUE(listed(3));
    // Sent after an ordinary click, as the user's second press would be. The first click only
    // opens a third column; this event makes Deeper the pane's folder, so the count falls from 3
    // to 1 and column 0 lists leaf.txt.
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(position), QPointF(second->viewport()->mapToGlobal(position)),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(second->viewport(), &doubleClick);
    ASSERT_TRUE(settle());
    EXPECT_EQ(pane->currentDirectory(), url(at("Sub/Deeper")));
    ASSERT_TRUE(waitUntil([&] { return columns->columnCount() == 1; }));
    EXPECT_EQ(columnNames(0), QStringList({"leaf.txt"}));

    // Fetched again, because the columns have started over since the navigation.
    QListView *first = columns->columnAt(0);
    const QPoint leaf = first->visualRect(first->model()->index(0, 0)).center();
    click(first->viewport(), leaf);
    QMouseEvent open(QEvent::MouseButtonDblClick, QPointF(leaf), QPointF(first->viewport()->mapToGlobal(leaf)),
                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(first->viewport(), &open);
    // Exactly one entry: neither the single clicks nor the double-click on the folder opened a
    // file.
    EXPECT_EQ(opened, QList<QUrl>({url(at("Sub/Deeper/leaf.txt"))}));
}

TEST_F(ColumnViewTest, arrowKeysMoveWithinAndBetweenColumns)
{
    clickEntry(0, "Sub");
    // Right needs an entry to land on, so the second column must be listed first.
    ASSERT_TRUE(listed(2));
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(columns->columnAt(0), &right);
    // Right selects the first row of the next column; as that row is a folder, a third column
    // opens for it.
    EXPECT_EQ(selectedNames(), QStringList({"Deeper"}));
    ASSERT_TRUE(listed(3));
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(columns->columnAt(1), &down);
    EXPECT_EQ(selectedNames(), QStringList({"inner.txt"}));
    // Down moved from the folder Deeper to a file, which closes the third column.
    EXPECT_EQ(columns->columnCount(), 2);
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QCoreApplication::sendEvent(columns->columnAt(1), &left);
    EXPECT_EQ(selectedNames(), QStringList({"Sub"}));
    // Left hands the selection back to column 0 and leaves none behind in the column it came from.
    EXPECT_TRUE(columns->selectedItems(1).isEmpty());
}

TEST_F(ColumnViewTest, aFolderThatCannotBeListedShowsAnEmptyColumn)
{
    // Root can read a folder whatever its mode, so the listing would succeed and the checks below
    // would fail.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not hold for root";
    QDir().mkpath(at("Closed"));
    // Written before the permissions go, since afterwards nothing could be created inside. It also
    // makes the zero rows below the result of a failed listing and not of an empty folder.
    write(at("Closed/x.txt"));
    QFile::setPermissions(at("Closed"), QFileDevice::Permissions());
    pane->refresh();
    ASSERT_TRUE(settle());
    clickEntry(0, "Closed");
    // A failed listing ends as well, so this wait does not run out, and the column stays open.
    ASSERT_TRUE(listed(2));
    EXPECT_TRUE(columns->columnModel(1)->listingFailed());
    EXPECT_EQ(columns->columnModel(1)->rowCount(), 0);
    // Gives the owner access again so that the temporary home can be emptied and removed.
    QFile::setPermissions(at("Closed"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(PaneColumnModelTest, entriesBeyondTheListingArePlaceholdersForTheFolder)
{
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/tmp"));
    PaneColumnModel model(folder);
    FileItem item;
    item.setUrl(QUrl::fromLocalFile(QStringLiteral("/tmp/a")));
    item.name = QStringLiteral("a");
    model.setItems({item});
    EXPECT_EQ(model.childAt(0).name, QStringLiteral("a"));
    const FileItem placeholder = model.childAt(5);
    EXPECT_EQ(placeholder.url(), folder);
    EXPECT_TRUE(placeholder.name.isEmpty());
    EXPECT_TRUE(placeholder.isDirectory);
    EXPECT_EQ(placeholder.size, 0);
    EXPECT_FALSE(placeholder.permissions.readable);
    EXPECT_EQ(model.itemAt(5), nullptr);
    // Placeholders are never selectable rows.
    EXPECT_EQ(model.rowCount(), 1);
}

} // namespace
