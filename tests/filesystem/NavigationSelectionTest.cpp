#include "filesystem/NavigationManager.h"
#include "filesystem/SelectionManager.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QUrl folder(const char *name)
{
    return QUrl::fromLocalFile(QStringLiteral("/home/ann/") + QLatin1String(name));
}

// Navigation history

class NavigationTest : public ::testing::Test
{
protected:
    // At C with A and B behind.
    void SetUp() override
    {
        nav.navigate(a);
        nav.navigate(b);
        nav.navigate(c);
    }

    NavigationManager nav;
    const QUrl a = folder("A"), b = folder("B"), c = folder("C"), d = folder("D");
};

TEST(NavigationManagerTest, startsEmptyAndHasNowhereToGo)
{
    NavigationManager nav;
    EXPECT_FALSE(nav.currentDirectory());
    EXPECT_FALSE(nav.goBack());
    EXPECT_FALSE(nav.goForward());

    nav.navigate(folder("A"));
    EXPECT_TRUE(nav.backStack().isEmpty());
    EXPECT_EQ(nav.currentDirectory(), folder("A"));
}

TEST_F(NavigationTest, navigatingPushesTheCurrentFolder)
{
    EXPECT_EQ(nav.backStack(), (QList<QUrl>{a, b}));
    EXPECT_TRUE(nav.forwardStack().isEmpty());
    EXPECT_EQ(nav.currentDirectory(), c);
}

TEST_F(NavigationTest, goingBackMovesFoldersToTheForwardStackUntilNoneAreLeft)
{
    EXPECT_EQ(nav.goBack(), b);
    EXPECT_EQ(nav.backStack(), QList<QUrl>{a});
    EXPECT_EQ(nav.forwardStack(), QList<QUrl>{c});
    EXPECT_EQ(nav.currentDirectory(), b);

    EXPECT_EQ(nav.goBack(), a);
    EXPECT_EQ(nav.forwardStack(), (QList<QUrl>{c, b}));

    EXPECT_FALSE(nav.goBack());
    EXPECT_TRUE(nav.backStack().isEmpty());
    EXPECT_EQ(nav.forwardStack(), (QList<QUrl>{c, b}));
    EXPECT_EQ(nav.currentDirectory(), a);
}

TEST_F(NavigationTest, goingForwardRetracesTheWayBack)
{
    nav.goBack();
    nav.goBack();
    EXPECT_EQ(nav.goForward(), b);
    EXPECT_EQ(nav.backStack(), QList<QUrl>{a});
    EXPECT_EQ(nav.forwardStack(), QList<QUrl>{c});
    EXPECT_EQ(nav.goForward(), c);
    EXPECT_EQ(nav.backStack(), (QList<QUrl>{a, b}));
    EXPECT_FALSE(nav.goForward());
    EXPECT_EQ(nav.currentDirectory(), c);
}

TEST_F(NavigationTest, navigatingAfterGoingBackDropsTheForwardHistory)
{
    nav.goBack();
    nav.goBack();
    nav.navigate(d);
    EXPECT_FALSE(nav.goForward());
    EXPECT_EQ(nav.backStack(), QList<QUrl>{a});
    EXPECT_EQ(nav.currentDirectory(), d);
}

TEST_F(NavigationTest, navigatingToTheShownFolderPushesItAgain)
{
    nav.navigate(c);
    EXPECT_EQ(nav.backStack(), (QList<QUrl>{a, b, c}));
    EXPECT_EQ(nav.goBack(), c);
}

// Selection

FileItem file(const QString &name, qint64 size, bool isDirectory = false)
{
    FileItem item;
    item.setUrl(QUrl::fromLocalFile(QStringLiteral("/home/ann/") + name));
    item.name = name;
    item.size = size;
    item.isDirectory = isDirectory;
    item.kind = FileKind::forName(name, isDirectory);
    item.dateModified = QDateTime(QDate(2024, 5, 1), QTime(12, 0));
    return item;
}

// The same file as seen by a later listing: new date and Git status.
FileItem refreshed(FileItem item)
{
    item.dateModified = item.dateModified.addSecs(60);
    item.size += 5;
    item.gitStatus = GitFileStatus::modified();
    return item;
}

TEST(SelectionManagerTest, startsEmptyWithZeroStats)
{
    SelectionManager selection;
    const SelectionStats stats = selection.selectionStats();
    EXPECT_EQ(stats.count, 0);
    EXPECT_EQ(stats.totalSize, 0);
    EXPECT_EQ(stats.fileCount, 0);
    EXPECT_EQ(stats.folderCount, 0);
    EXPECT_FALSE(selection.lastSelectedIndex());
}

TEST(SelectionManagerTest, statsCountFilesAndFoldersAndSumSizes)
{
    SelectionManager selection;
    selection.toggleSelection(file("a.txt", 10));
    selection.toggleSelection(file("b.txt", 20));
    selection.toggleSelection(file("Docs", 0, true));
    const SelectionStats stats = selection.selectionStats();
    EXPECT_EQ(stats.count, 3);
    EXPECT_EQ(stats.totalSize, 30);
    EXPECT_EQ(stats.fileCount, 2);
    EXPECT_EQ(stats.folderCount, 1);
}

TEST(SelectionManagerTest, togglingTwiceRestoresTheSelectionAndKeepsTheAnchor)
{
    SelectionManager selection;
    selection.setLastSelectedIndex(4);
    selection.toggleSelection(file("a.txt", 10));
    selection.toggleSelection(file("b.txt", 20));
    selection.toggleSelection(file("b.txt", 20));
    EXPECT_EQ(selection.selectedItems(), QList<FileItem>{file("a.txt", 10)});
    EXPECT_EQ(selection.lastSelectedIndex(), 4);
}

TEST(SelectionManagerTest, refreshedItemTogglesTheSelectedOneOff)
{
    SelectionManager selection;
    const FileItem item = file("a.txt", 10);
    selection.toggleSelection(item);
    selection.toggleSelection(refreshed(item));
    EXPECT_EQ(selection.selectionStats().count, 0);
    EXPECT_FALSE(selection.isSelected(item));
}

TEST(SelectionManagerTest, refreshedItemReplacesTheStoredOneAndIsCountedOnce)
{
    SelectionManager selection;
    const FileItem item = file("a.txt", 10);
    selection.select(item);
    selection.select(refreshed(item));
    selection.select(file("Docs", 0, true));

    const SelectionStats stats = selection.selectionStats();
    EXPECT_EQ(stats.count, 2);
    EXPECT_EQ(stats.fileCount, 1);
    EXPECT_EQ(stats.totalSize, 15);
    const QList<FileItem> items = selection.selectedItems();
    EXPECT_TRUE(std::find(items.begin(), items.end(), refreshed(item)) != items.end());
}

TEST(SelectionManagerTest, rebuildingKeepsOneItemPerUrl)
{
    SelectionManager selection;
    selection.select(file("old.txt", 1));
    const FileItem item = file("a.txt", 10);
    FileItem folderWithSlash = file("Docs", 0, true);
    FileItem sameFolder = folderWithSlash;
    sameFolder.setUrl(QUrl::fromLocalFile(QStringLiteral("/home/ann/Docs/")));

    selection.setSelectedItems({item, folderWithSlash, refreshed(item), sameFolder});
    EXPECT_EQ(selection.selectedCount(), 2);
    EXPECT_FALSE(selection.isSelected(file("old.txt", 1)));
    EXPECT_EQ(selection.selectionStats().totalSize, 15);

    selection.clearSelection();
    EXPECT_EQ(selection.selectionStats().count, 0);
}

} // namespace
