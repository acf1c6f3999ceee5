#include "PaneTestFixture.h"

#include "support/SmallTmpfs.h"
#include "support/UserInput.h"
#include "support/UnansweredMount.h"
#include "support/WorkGate.h"

#include "filesystem/FileSystemModel.h"
#include "panes/HoverPathControl.h"
#include "panes/PaneColumnView.h"
#include "panes/PaneCellText.h"
#include "platform/SettingsStore.h"
#include "settings/PreferencesManager.h"
#include "support/EnvironmentOverride.h"

#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTimer>
#include <QListView>
#include <QLocale>

#include <atomic>
#include <chrono>
#include <optional>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

using Column = PaneItemModel::Column;

TEST_F(PaneTest, showsTheFolderInFourColumnsWithTheirTexts)
{
    write(at("README.md"), 1200);
    write(at("notes"), 10);
    write(at(".profile"), 5);
    QDir().mkpath(at("Docs"));
    // 2024-01-05 20:30 UTC is already the 6th in Tokyo.
    qputenv("TZ", "JST-9");
    tzset();
    QLocale::setDefault(QLocale::c());
    QFile readme(at("README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadWrite));
    ASSERT_TRUE(readme.setFileTime(QDateTime(QDate(2024, 1, 5), QTime(20, 30), Qt::UTC),
                                   QFileDevice::FileModificationTime));
    readme.close();

    int directoryCount = -1;
    qint64 directoryTotal = -1;
    QObject::connect(pane.get(), &PaneViewController::directoryChanged, &observerContext, [&](int count, qint64 total) {
        directoryCount = count;
        directoryTotal = total;
    });
    ASSERT_TRUE(show(root));

    const PaneItemModel *model = pane->itemModel();
    ASSERT_EQ(model->columnCount(), 4);
    const QStringList titles = {"Name", "Size", "Date Modified", "Kind"};
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(model->headerData(column, Qt::Horizontal).toString(), titles[column]);
    EXPECT_EQ(pane->tableView()->model(), model);

    // Folders first, then by name; the hidden file is not shown by default.
    EXPECT_EQ(names(), (QStringList{"Docs", "notes", "README.md"}));
    EXPECT_EQ(cell("Docs", Column::SizeColumn), "--");
    EXPECT_EQ(cell("Docs", Column::KindColumn), "Folder");
    EXPECT_EQ(cell("README.md", Column::NameColumn), "README.md");
    EXPECT_EQ(cell("README.md", Column::SizeColumn), "1 KB");
    EXPECT_EQ(cell("README.md", Column::KindColumn), "MD File");
    EXPECT_EQ(cell("README.md", Column::DateModifiedColumn), "Jan 6, 2024, 05:30");
    EXPECT_EQ(cell("notes", Column::KindColumn), "File");
    EXPECT_EQ(directoryCount, 3);
    EXPECT_EQ(directoryTotal, 1210);

    // The path bar shows the folder's components.
    const auto &components = pane->pathControl()->pathItems();
    ASSERT_FALSE(components.isEmpty());
    EXPECT_EQ(components.last().title, "tree");

    pane->setShowHiddenFiles(true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(names(), (QStringList{"Docs", ".profile", "notes", "README.md"}));
    const int hiddenRow = rowOf(at(".profile"));
    EXPECT_TRUE(model->index(hiddenRow, Column::NameColumn).data(Qt::ForegroundRole).isValid());
    EXPECT_FALSE(model->index(rowOf(at("notes")), Column::NameColumn).data(Qt::ForegroundRole).isValid());
}

TEST_F(PaneTest, columnsKeepTheirMinimumWidths)
{
    QHeaderView *header = pane->tableView()->horizontalHeader();
    const struct {
        int column;
        int minimum;
    } cases[] = {
        {Column::NameColumn, 100},
        {Column::SizeColumn, 60},
        {Column::DateModifiedColumn, 100},
    };
    for (const auto &c : cases) {
        header->resizeSection(c.column, 20);
        EXPECT_EQ(header->sectionSize(c.column), c.minimum) << c.column;
        header->resizeSection(c.column, c.minimum + 30);
        EXPECT_EQ(header->sectionSize(c.column), c.minimum + 30) << c.column;
    }
}

TEST_F(PaneTest, headerClicksSortAndAreStoredForTheFolder)
{
    write(at("big.txt"), 5000);
    write(at("small.txt"), 10);
    write(at("mid.txt"), 200);
    write(at("Docs/inside.bin"), 3000);
    ASSERT_TRUE(show(root));
    EXPECT_EQ(names(), (QStringList{"Docs", "big.txt", "mid.txt", "small.txt"}));
    EXPECT_EQ(cell("Docs", Column::SizeColumn), "--");

    clickHeader(Column::SizeColumn);
    ASSERT_TRUE(settle());
    EXPECT_EQ(names(), (QStringList{"Docs", "small.txt", "mid.txt", "big.txt"}));
    std::optional<SortDescriptor> stored = PreferencesManager::shared().sortDescriptor(root);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->criterion, SortCriterion::size);
    EXPECT_EQ(stored->order, SortOrder::ascending);
    EXPECT_EQ(pane->tableView()->horizontalHeader()->sortIndicatorSection(), int(Column::SizeColumn));

    // Sorted by size, a folder row is measured in the background.
    ASSERT_TRUE(waitUntil([&] { return cell("Docs", Column::SizeColumn) == "3 KB"; }));
    EXPECT_TRUE(pane->calculatingFolders().isEmpty());

    // The folder changed: a refresh drops its cached size and measures it again.
    write(at("Docs/more.bin"), 4000);
    pane->refresh();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(waitUntil([&] { return cell("Docs", Column::SizeColumn) == "7 KB"; }));

    clickHeader(Column::SizeColumn);
    ASSERT_TRUE(settle());
    EXPECT_EQ(names(), (QStringList{"Docs", "big.txt", "mid.txt", "small.txt"}));
    EXPECT_EQ(PreferencesManager::shared().sortDescriptor(root)->order, SortOrder::descending);

    // Alt adds a secondary key; a plain click makes it primary and drops the secondary one.
    clickHeader(Column::KindColumn, Qt::AltModifier);
    ASSERT_TRUE(settle());
    EXPECT_EQ(pane->filterSortManager().sortDescriptor.criterion, SortCriterion::size);
    EXPECT_EQ(pane->filterSortManager().sortDescriptor.secondaryCriterion, SortCriterion::kind);
    EXPECT_EQ(pane->itemModel()->headerData(Column::KindColumn, Qt::Horizontal).toString(), "Kind (2)");
    clickHeader(Column::KindColumn);
    ASSERT_TRUE(settle());
    EXPECT_EQ(pane->filterSortManager().sortDescriptor.criterion, SortCriterion::kind);
    EXPECT_FALSE(pane->filterSortManager().sortDescriptor.secondaryCriterion);
    EXPECT_EQ(pane->itemModel()->headerData(Column::KindColumn, Qt::Horizontal).toString(), "Kind");

    // The stored choice comes back with the folder.
    clickHeader(Column::SizeColumn);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(show(at("Docs")));
    pane->filterSortManager().sortDescriptor = SortDescriptor{};
    ASSERT_TRUE(show(root));
    EXPECT_EQ(pane->filterSortManager().sortDescriptor.criterion, SortCriterion::size);
    EXPECT_EQ(names(), (QStringList{"Docs", "small.txt", "mid.txt", "big.txt"}));
}

// Sorted by size, folders take their place by the sizes shown for them once these are
// known; both orders, since folders of equal listed size would keep one fixed order.
TEST_F(PaneTest, sortingBySizeOrdersFoldersByTheirShownSizes)
{
    write(at("apple/a.bin"), 5000);
    write(at("berry/b.bin"), 10);
    write(at("cherry/c.bin"), 200);
    write(at("file.txt"), 3);
    ASSERT_TRUE(show(root));

    // The Size cells ask for the sizes, as the view does when it draws them.
    const auto shownInOrder = [&](const QStringList &expected) {
        for (const char *folder : {"apple", "berry", "cherry"})
            cell(folder, Column::SizeColumn);
        return names() == expected;
    };
    clickHeader(Column::SizeColumn);
    ASSERT_TRUE(waitUntil([&] { return shownInOrder({"berry", "cherry", "apple", "file.txt"}); }))
        << names().join(", ").toStdString();
    EXPECT_EQ(cell("apple", Column::SizeColumn), "5 KB");

    clickHeader(Column::SizeColumn);
    ASSERT_TRUE(settle());
    EXPECT_EQ(names(), (QStringList{"apple", "cherry", "berry", "file.txt"}));

    // A folder that grows moves when its new size is known.
    write(at("berry/more.bin"), 9000);
    pane->refresh();
    ASSERT_TRUE(waitUntil([&] { return shownInOrder({"berry", "apple", "cherry", "file.txt"}); }))
        << names().join(", ").toStdString();
}

// Select All in a large folder: the column view, which follows the list's selection while hidden,
// is given the rows as one range. One range per row made the selection model compare every
// range with every other, and the window froze for minutes at 200,000 files.
TEST_F(PaneTest, selectAllReachesTheColumnViewAsRunsOfRows)
{
    for (int i = 0; i < 300; ++i)
        write(at(QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'))));
    ASSERT_TRUE(show(root));
    ASSERT_TRUE(UserInput::activate(pane->view()));
    click(pane->tableView()->viewport(), rowCenter(0));
    ASSERT_TRUE(UserInput::key(Qt::Key_A, Qt::ControlModifier));
    ASSERT_EQ(pane->selectionManager().selectedCount(), 300);

    const PaneColumnView *columns = pane->view()->findChild<PaneColumnView *>();
    ASSERT_NE(columns, nullptr);
    const QItemSelection mirrored = columns->columnAt(0)->selectionModel()->selection();
    EXPECT_EQ(mirrored.size(), 1);
    ASSERT_FALSE(mirrored.isEmpty());
    EXPECT_EQ(mirrored.first().top(), 0);
    EXPECT_EQ(mirrored.first().bottom(), 299);

    // A selection with gaps keeps them.
    click(pane->tableView()->viewport(), rowCenter(5));
    click(pane->tableView()->viewport(), rowCenter(7), Qt::ControlModifier);
    click(pane->tableView()->viewport(), rowCenter(8), Qt::ControlModifier);
    const QItemSelection gaps = columns->columnAt(0)->selectionModel()->selection();
    ASSERT_EQ(gaps.size(), 2);
    EXPECT_EQ(gaps[0].top(), 5);
    EXPECT_EQ(gaps[0].bottom(), 5);
    EXPECT_EQ(gaps[1].top(), 7);
    EXPECT_EQ(gaps[1].bottom(), 8);
}

// A folder on a file system that is unmounted while shown: the pane shows the folder underneath
// and goes on following it.
TEST_F(PaneTest, followsTheFolderUnderneathAnUnmountedFileSystem)
{
    QDir().mkpath(at("mount"));
    write(at("mount/under.txt"));
    auto volume = std::make_unique<SmallTmpfs>(at("mount"), "1m");
    if (!volume->isMounted())
        GTEST_SKIP() << "mounting needs root";
    write(at("mount/on-volume.txt"));
    ASSERT_TRUE(show(at("mount")));
    ASSERT_EQ(names(), QStringList{"on-volume.txt"});
    ASSERT_TRUE(pane->fileSystemModel().isWatching());

    volume.reset();
    ASSERT_TRUE(waitUntil([&] { return !pane->isListing() && names() == QStringList{"under.txt"}; }, 5000))
        << names().join(", ").toStdString();
    write(at("mount/later.txt"));
    ASSERT_TRUE(waitUntil([&] { return names().contains("later.txt"); }, 5000)) << names().join(", ").toStdString();
}

TEST_F(PaneTest, followsChangesOfTheFolderRowByRowAndDropsVanishedSelection)
{
    write(at("a.txt"));
    write(at("c.txt"));
    ASSERT_TRUE(show(root));
    EXPECT_TRUE(pane->fileSystemModel().isWatching());

    int resets = 0;
    QList<int> inserted;
    QObject::connect(pane->itemModel(), &QAbstractItemModel::modelReset, &observerContext, [&] { ++resets; });
    QObject::connect(pane->itemModel(), &QAbstractItemModel::rowsInserted, &observerContext,
                     [&](const QModelIndex &, int first, int) { inserted.append(first); });
    write(at("b.txt"));
    ASSERT_TRUE(waitUntil([&] { return names().contains("b.txt"); }, 5000));
    EXPECT_EQ(names(), (QStringList{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(inserted, (QList<int>{1}));

    // A user click selects and activates the pane.
    QList<SelectionStats> reported;
    QObject::connect(pane.get(), &PaneViewController::selectionChanged, &observerContext, [&](const SelectionStats &stats) { reported.append(stats); });
    click(pane->tableView()->viewport(), rowCenter(rowOf(at("b.txt"))));
    ASSERT_EQ(pane->selectionManager().selectedCount(), 1);
    EXPECT_GT(paneClicks, 0);
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(reported.last().count, 1);

    // The selected file is renamed behind the pane's back: the refresh leaves nothing selected,
    // tells the status bar, and does not make the pane active.
    const int clicksBefore = paneClicks;
    reported.clear();
    ASSERT_TRUE(QFile::rename(at("b.txt"), at("b2.txt")));
    ASSERT_TRUE(waitUntil([&] { return names().contains("b2.txt"); }, 5000));
    EXPECT_EQ(pane->selectionManager().selectedCount(), 0);
    EXPECT_TRUE(pane->tableView()->selectionModel()->selectedRows().isEmpty());
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(reported.last().count, 0);
    EXPECT_EQ(paneClicks, clicksBefore);

    // A surviving selection is kept, with the item's new values, and stays quiet.
    click(pane->tableView()->viewport(), rowCenter(rowOf(at("c.txt"))));
    const int clicksAfterSelect = paneClicks;
    write(at("c.txt"), 50);
    write(at("d.txt"));
    ASSERT_TRUE(waitUntil([&] { return names().contains("d.txt"); }, 5000));
    ASSERT_EQ(pane->selectionManager().selectedCount(), 1);
    EXPECT_EQ(pane->selectionManager().selectedItems().first().size, 50);
    EXPECT_EQ(pane->tableView()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(paneClicks, clicksAfterSelect);
}

// A link to a folder (as /bin -> usr/bin) is a folder among folders, and opening it
// enters the folder instead of handing it to another program.
TEST_F(PaneTest, aLinkToAFolderIsShownAndOpenedAsAFolder)
{
    write(at("usr/bin/tool"), 10);
    write(at("zz.txt"), 5);
    ASSERT_EQ(::symlink("usr/bin", QFile::encodeName(at("bin")).constData()), 0);
    ASSERT_TRUE(show(root));
    EXPECT_EQ(names(), (QStringList{"bin", "usr", "zz.txt"}));
    EXPECT_EQ(cell("bin", Column::KindColumn), "Folder");
    EXPECT_EQ(cell("bin", Column::SizeColumn), "--");

    pane->handleTableViewDoubleClick(rowOf(at("bin")));
    ASSERT_TRUE(settle());
    EXPECT_EQ(pane->currentDirectory(), url(at("bin")));
    EXPECT_EQ(names(), (QStringList{"tool"}));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(PaneTest, goToFolderBackAndForward)
{
    QDir().mkpath(at("Docs/Sub"));
    write(at("file.txt"));
    ASSERT_TRUE(show(root));
    QList<QUrl> navigated;
    QObject::connect(pane.get(), &PaneViewController::navigationOccurred, &observerContext, [&](const QUrl &folder) { navigated.append(folder); });

    // Blanks, a line break and a tilde are fine.
    const QString fromHome = QStringLiteral("~") + root.mid(tempHome.home().size()) + QStringLiteral("/Docs");
    alerts->answer(0, QStringLiteral("  ") + fromHome + QStringLiteral("\n"));
    pane->showGoToFolderDialog();
    ASSERT_TRUE(settle());
    ASSERT_FALSE(alerts->shown().empty());
    EXPECT_EQ(alerts->shown().back().title, "Go to Folder");
    EXPECT_EQ(alerts->shown().back().message, "Enter the path of the folder you want to open:");
    EXPECT_EQ(alerts->shown().back().buttons, (QStringList{"Go", "Cancel"}));
    EXPECT_EQ(alerts->shown().back().textField, root);
    EXPECT_EQ(alerts->shown().back().placeholder, "/home/username/Documents");
    EXPECT_EQ(pane->currentDirectory(), url(at("Docs")));
    EXPECT_EQ(navigated, (QList<QUrl>{url(at("Docs"))}));
    EXPECT_EQ(pane->pathControl()->url(), url(at("Docs")));

    // A file is not a folder: the error alert, and the pane stays.
    const size_t shownBefore = alerts->shown().size();
    alerts->answer(0, at("file.txt"));
    pane->showGoToFolderDialog();
    ASSERT_TRUE(waitUntil([&] { return alerts->shown().size() > shownBefore + 1; }));
    EXPECT_TRUE(alerts->shown().back().message.startsWith("Go to folder failed."));
    EXPECT_EQ(pane->currentDirectory(), url(at("Docs")));

    // Cancel does nothing.
    alerts->answer(1, at("Docs/Sub"));
    pane->showGoToFolderDialog();
    ASSERT_TRUE(settle());
    EXPECT_EQ(pane->currentDirectory(), url(at("Docs")));

    ASSERT_TRUE(show(at("Docs/Sub")));
    pane->goBack();
    ASSERT_TRUE(settle());
    EXPECT_EQ(pane->currentDirectory(), url(at("Docs")));
    pane->goBack();
    ASSERT_TRUE(settle());
    EXPECT_EQ(pane->currentDirectory(), url(root));
    pane->goForward();
    ASSERT_TRUE(settle());
    EXPECT_EQ(pane->currentDirectory(), url(at("Docs")));
    EXPECT_EQ(navigated.size(), 2) << "history steps are no navigations";
    EXPECT_EQ(pane->navigationManager().backStack(), (QList<QUrl>{url(root)}));
    EXPECT_EQ(pane->navigationManager().forwardStack(), (QList<QUrl>{url(at("Docs/Sub"))}));

    // A history step that cannot be listed leaves the history as it was.
    ASSERT_TRUE(QDir(at("Docs/Sub")).removeRecursively());
    pane->goForward();
    ASSERT_TRUE(settle());
    EXPECT_EQ(pane->currentDirectory(), url(at("Docs")));
    EXPECT_EQ(pane->navigationManager().backStack(), (QList<QUrl>{url(root)}));
    EXPECT_EQ(pane->navigationManager().forwardStack(), (QList<QUrl>{url(at("Docs/Sub"))}));
    ASSERT_TRUE(waitUntil([&] { return alerts->shown().back().title == "Unable to Open Folder"; }));

    // So does a failed navigation.
    pane->navigate(url(at("missing")));
    ASSERT_TRUE(settle());
    EXPECT_EQ(pane->currentDirectory(), url(at("Docs")));
    EXPECT_EQ(pane->navigationManager().backStack(), (QList<QUrl>{url(root)}));

    // Back twice in a row, before the first step is shown, takes two steps.
    ASSERT_TRUE(show(at("Docs")));
    pane->goBack();
    pane->goBack();
    ASSERT_TRUE(settle());
    EXPECT_EQ(pane->currentDirectory(), url(root));
    EXPECT_TRUE(pane->navigationManager().backStack().isEmpty());
}

TEST_F(PaneTest, pathBarHighlightsTheComponentUnderThePointerAndNavigatesOnAClick)
{
    QDir().mkpath(at("Docs"));
    ASSERT_TRUE(show(at("Docs")));
    HoverPathControl *bar = pane->pathControl();
    const int last = int(bar->pathItems().size()) - 1;
    const int parent = last - 1;
    ASSERT_GE(parent, 0);
    ASSERT_FALSE(bar->componentRect(parent).isEmpty());

    auto moveTo = [&](const QPoint &position) {
        QMouseEvent move(QEvent::MouseMove, QPointF(position), QPointF(bar->mapToGlobal(position)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &move);
    };
    moveTo(bar->componentRect(last).center());
    EXPECT_EQ(bar->hoveredItemIndex(), last);
    moveTo(bar->componentRect(parent).center());
    EXPECT_EQ(bar->hoveredItemIndex(), parent);
    moveTo(QPoint(bar->width() - 2, bar->height() / 2));
    EXPECT_EQ(bar->hoveredItemIndex(), -1);
    moveTo(bar->componentRect(parent).center());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(bar, &leave);
    EXPECT_EQ(bar->hoveredItemIndex(), -1);

    const int clicksBefore = paneClicks;
    click(bar, bar->componentRect(parent).center());
    ASSERT_TRUE(settle());
    EXPECT_EQ(pane->currentDirectory(), url(root));
    EXPECT_GT(paneClicks, clicksBefore);
    EXPECT_EQ(bar->hoveredItemIndex(), -1) << "a new folder shows no highlight";
}

TEST_F(PaneTest, searchFindsNamesBelowTheFolderAndShowsOnlyTheNewestResults)
{
    write(at("README.md"));
    write(at("src/thread.c"));
    write(at("src/main.c"));
    write(at("other.txt"));
    ASSERT_TRUE(show(root));
    QStringList messages;
    int hides = 0;
    QObject::connect(pane.get(), &PaneViewController::statusMessageShown, &observerContext, [&](const QString &text) { messages.append(text); });
    QObject::connect(pane.get(), &PaneViewController::statusMessageHidden, &observerContext, [&] { ++hides; });

    // Every list shown after the second search started holds its results, never the first one's.
    bool secondStarted = false;
    QList<QStringList> shownAfter;
    QObject::connect(pane.get(), &PaneViewController::displayedItemsChanged, &observerContext, [&] {
        if (secondStarted)
            shownAfter.append(names());
    });
    pane->performSearch("main");
    secondStarted = true;
    pane->performSearch(" Read ");
    ASSERT_TRUE(waitUntil([&] { return !pane->isSearching(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane->isSearchActive());
    QStringList found = names();
    found.sort();
    EXPECT_EQ(found, (QStringList{"README.md", "thread.c"}));
    ASSERT_FALSE(shownAfter.isEmpty());
    for (const QStringList &list : shownAfter)
        EXPECT_FALSE(list.contains("main.c"));
    EXPECT_EQ(messages.last(), PaneViewController::searchingMessage);
    EXPECT_GT(hides, 0);
    EXPECT_EQ(pane->currentDirectory(), url(root));

    // A change in the folder while results are shown lists the folder again without putting
    // its contents in place of the results.
    write(at("README.txt"));
    pane->refresh();
    ASSERT_TRUE(waitUntil([&] { return !pane->isListing(); }));
    QCoreApplication::processEvents();
    found = names();
    found.sort();
    EXPECT_EQ(found, (QStringList{"README.md", "thread.c"}));

    // A cancelled search shows nothing; the results shown stay.
    pane->performSearch("other");
    pane->cancelSearch();
    spinEventLoop(300);
    EXPECT_FALSE(names().contains("other.txt"));
    EXPECT_FALSE(pane->isSearching());

    // Navigating away drops a running search.
    pane->performSearch("other");
    ASSERT_TRUE(show(at("src")));
    spinEventLoop(300);
    EXPECT_EQ(names(), (QStringList{"main.c", "thread.c"}));

    // A text of blanks ends the search and shows the folder again.
    ASSERT_TRUE(show(root));
    pane->performSearch("thread");
    ASSERT_TRUE(waitUntil([&] { return !pane->isSearching(); }));
    EXPECT_EQ(names(), (QStringList{"thread.c"}));
    pane->performSearch("   ");
    ASSERT_TRUE(settle());
    EXPECT_FALSE(pane->isSearchActive());
    EXPECT_EQ(names(), (QStringList{"src", "other.txt", "README.md", "README.txt"}));
}

// A file that no installed application takes is not handed to xdg-open, which would only say
// so on its standard output: the user gets an alert on the pane's window.
TEST_F(PaneTest, aFileNoApplicationOpensGetsAnAlert)
{
    const QString noApplications = tempHome.home() + "/no-applications";
    QDir().mkpath(noApplications);
    EnvironmentOverride dataDirs("XDG_DATA_DIRS", noApplications);
    write(at("blob.velmoradata"), 64);
    ASSERT_TRUE(show(root));
    pane->setFileOpener({});

    pane->handleTableViewDoubleClick(rowOf(at("blob.velmoradata")));
    ASSERT_EQ(alerts->shown().size(), 1u);
    const auto &alert = alerts->shown().front();
    EXPECT_TRUE(alert.title.contains("blob.velmoradata")) << alert.title.toStdString();
    EXPECT_EQ(alert.parentWindow, pane->view()->window());
}

// The shared preferences load once per process, so this runs in a fresh one.
TEST(PaneHiddenFilesDefault, ANewPaneStartsWithTheStoredDefault)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool stored : {true, false}) {
        EXPECT_EXIT(
            {
                SettingsStore::setValue(PreferencesManager::showHiddenFilesKey, stored);
                PaneViewController pane;
                std::_Exit(pane.filterSortManager().activeFilters == QList<FileFilter>{FileFilter::showHidden(stored)}
                               ? 0
                               : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

} // namespace

namespace {

TEST_F(PaneTest, aRevealedItemIsShownSelectedInItsFolder)
{
    QDir().mkpath(at("Docs/deep"));
    write(at("Docs/wanted.txt"), 3);
    write(at("Docs/other.txt"), 3);
    ASSERT_TRUE(show(root));
    pane->revealItem(url(at("Docs/wanted.txt")));
    ASSERT_TRUE(waitUntil([&] {
        const auto &selected = pane->selectionManager().selectedItems();
        return selected.size() == 1 && selected.first().url() == url(at("Docs/wanted.txt"));
    }));
    EXPECT_EQ(pane->currentDirectory(), url(at("Docs")));
    // Within the folder shown the selection moves at once.
    pane->revealItem(url(at("Docs/other.txt")));
    EXPECT_EQ(pane->selectionManager().selectedItems().first().url(), url(at("Docs/other.txt")));
}

// A folder whose listing does not come back at once (a slow or hung mount, held here at the
// listing's hand-back) keeps the folder before on screen under the busy pointer until the
// listing ends; a quick one never shows it.
TEST_F(PaneTest, aListingThatTakesAWhileShowsTheBusyPointerUntilItEnds)
{
    QDir().mkpath(at("Slow"));
    write(at("Slow/inside.txt"));
    write(at("here.txt"));
    ASSERT_TRUE(show(root));
    QWidget *view = pane->view();
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor) << "a listing that came back at once";

    WorkGate gate;
    pane->folderLister().setHandBackGateForTesting(
        [passage = gate.passage()](FolderLister::Kind kind) {
            if (kind == FolderLister::Kind::navigate)
                passage();
        });
    gate.close();
    pane->navigate(url(at("Slow")));
    ASSERT_TRUE(gate.waitForArrivals(1));
    ASSERT_TRUE(waitUntil([&] { return view->cursor().shape() == Qt::BusyCursor; }, 3000));
    EXPECT_EQ(names(), (QStringList{"Slow", "here.txt"})) << "the folder before stays while the listing runs";

    gate.open();
    ASSERT_TRUE(settle());
    pane->folderLister().setHandBackGateForTesting({});
    EXPECT_EQ(names(), QStringList{"inside.txt"});
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
}

// A folder on a file system that no longer answers (its listing held here at the hand-back, as
// long as a hung mount holds it) does not hold up the pane: after a moment the user can go to
// another folder, the hung listing's late result is dropped, and closing the pane while a
// listing hangs does not wait for it.
TEST_F(PaneTest, aListingThatHangsLeavesThePaneFreeToGoElsewhereAndToClose)
{
    write(at("Hung/a.txt"));
    write(at("Other/b.txt"));
    ASSERT_TRUE(show(root));
    WorkGate gate;
    auto navigations = std::make_shared<std::atomic<int>>(0);
    auto released = std::make_shared<std::atomic<int>>(0);
    // Every navigation's listing hangs but the second, the folder the user goes to instead.
    pane->folderLister().setHandBackGateForTesting(
        [passage = gate.passage(), navigations, released](FolderLister::Kind kind) {
            if (kind != FolderLister::Kind::navigate || ++*navigations == 2)
                return;
            passage();
            ++*released;
        });
    gate.close();

    pane->navigate(url(at("Hung")));
    ASSERT_TRUE(gate.waitForArrivals(1));
    QElapsedTimer held;
    held.start();
    waitUntil([&] { return held.elapsed() > 1200; }); // past the time a listing is taken as stuck
    ASSERT_TRUE(show(at("Other")));
    EXPECT_EQ(names(), QStringList{"b.txt"});

    pane->navigate(url(at("Hung")));
    ASSERT_TRUE(gate.waitForArrivals(2));
    pane.reset();
    EXPECT_EQ(released->load(), 0) << "the pane's end waited for a listing that hangs";

    gate.open();
    ASSERT_TRUE(waitUntil([&] { return released->load() == 2; }, 5000));
}

// Sorted by size, a folder that holds the mount point of a file system whose server no longer
// answers: the mount point is not measured (another file system is no part of the folder), and
// the other folders' sizes come as ever.
TEST(PaneMountTest, SortedBySizeAMountPointIsNotMeasuredAndHoldsUpNoOtherFolder)
{
    if (const std::optional<QString> why = UnansweredMount::enterPrivateMountNamespace())
        GTEST_SKIP() << why->toStdString();
    TempHome home;
    UnansweredMount mount(home.home() + QStringLiteral("/Net"));
    if (!mount.isMounted())
        GTEST_SKIP() << mount.failure().toStdString();
    mount.failOnReleaseOrAfter(std::chrono::seconds(10));
    QDir().mkpath(home.home() + QStringLiteral("/Docs"));
    {
        QFile file(home.home() + QStringLiteral("/Docs/a.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(3000, 'a'));
    }
    PaneViewController pane;
    pane.view()->resize(900, 600);
    pane.view()->show();
    pane.navigate(QUrl::fromLocalFile(home.home()));
    ASSERT_TRUE(waitUntil([&] { return !pane.isListing(); }));
    pane.filterSortManager().sortDescriptor.criterion = SortCriterion::size;
    const auto item = [&](const QString &name) {
        for (const FileItem &shown : pane.displayedItems()) {
            if (shown.name == name)
                return shown;
        }
        ADD_FAILURE() << "no " << name.toStdString();
        return FileItem();
    };
    // Asked in the order of the rows, the mount point first.
    EXPECT_EQ(pane.folderSizeText(item(QStringLiteral("Net"))), PaneCellText::noSizeText);
    EXPECT_EQ(pane.folderSizeText(item(QStringLiteral("Docs"))), PaneCellText::calculatingText);
    EXPECT_TRUE(waitUntil([&] { return pane.folderSizeText(item(QStringLiteral("Docs"))) == QStringLiteral("3 KB"); }, 5000));
    mount.release();
    EXPECT_FALSE(mount.releasedLate());
}

// A typed folder comes after a change of folder still being listed (a window's first folder,
// under the one it restores): the earlier one is never shown, nor kept in the history, whatever
// the typed folder turns out to be.
TEST(PaneGoToFolderTest, AChangeOfFolderAskedForBeforeATypedFolderIsPassedOver)
{
    if (const std::optional<QString> why = UnansweredMount::enterPrivateMountNamespace())
        GTEST_SKIP() << why->toStdString();
    TempHome home;
    UnansweredMount mount(home.home() + QStringLiteral("/Unanswered"));
    if (!mount.isMounted())
        GTEST_SKIP() << mount.failure().toStdString();
    const QString here = home.home() + QStringLiteral("/Here");
    const QString there = home.home() + QStringLiteral("/There");
    QDir().mkpath(here);
    QDir().mkpath(there);
    mount.failOnReleaseOrAfter(std::chrono::seconds(10));
    PaneViewController pane;
    pane.view()->resize(900, 600);
    pane.view()->show();
    pane.navigate(QUrl::fromLocalFile(here));
    ASSERT_TRUE(waitUntil([&] { return !pane.isListing(); }));

    pane.navigate(QUrl::fromLocalFile(there));
    bool notAFolder = false;
    pane.navigateIfFolder(QFile::encodeName(mount.path() + QStringLiteral("/inside")), [&] { notAFolder = true; });
    // The listing of There has run and handed its result to the pane, while the typed folder's
    // check still waits in the mount.
    ASSERT_TRUE(pane.folderLister().waitForListingsForTesting(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(pane.currentDirectory(), QUrl::fromLocalFile(here));
    EXPECT_TRUE(pane.isListing());

    mount.release();
    EXPECT_TRUE(waitUntil([&] { return notAFolder; }, 15000));
    EXPECT_FALSE(mount.releasedLate());
    EXPECT_EQ(pane.currentDirectory(), QUrl::fromLocalFile(here));
    EXPECT_TRUE(pane.navigationManager().backStack().isEmpty());
    EXPECT_FALSE(pane.isListing());
}

// A typed folder on a mount that no longer answers holds up the pane, not the window: the check
// that it is a folder waits off the GUI thread under the busy pointer, and when the mount fails
// the answer is the alert of a folder that is not there.
TEST(PaneGoToFolderTest, AFolderOnAMountThatDoesNotAnswerHoldsUpThePaneNotTheWindow)
{
    if (const std::optional<QString> why = UnansweredMount::enterPrivateMountNamespace())
        GTEST_SKIP() << why->toStdString();
    TempHome home;
    ScriptedAlertPresenter &alerts = ScriptedAlertPresenter::installNew();
    UnansweredMount mount(home.home() + QStringLiteral("/Unanswered"));
    if (!mount.isMounted())
        GTEST_SKIP() << mount.failure().toStdString();
    QDir().mkpath(home.home() + QStringLiteral("/Here"));
    // The mount fails once the pane shows that it waits (or after five seconds).
    mount.failOnReleaseOrAfter(std::chrono::seconds(5));
    {
        PaneViewController pane;
        pane.view()->resize(900, 600);
        pane.view()->show();
        pane.navigate(QUrl::fromLocalFile(home.home() + QStringLiteral("/Here")));
        EXPECT_TRUE(waitUntil([&] { return !pane.isListing(); }));
        alerts.answer(0, mount.path());
        pane.showGoToFolderDialog();
        const size_t alertsBefore = alerts.shown().size();
        // The window turns and shows the pane waiting; then the mount fails.
        EXPECT_TRUE(waitUntil([&] { return pane.view()->cursor().shape() == Qt::BusyCursor; }, 3000));
        mount.release();
        EXPECT_FALSE(mount.releasedLate()) << "the window waited for the mount";
        EXPECT_TRUE(waitUntil([&] { return !pane.isListing() && alerts.shown().size() > alertsBefore; }, 10000));
        // The failed mount is no folder, or one that cannot be listed, by when the check reached it.
        const QString said = alerts.shown().back().message;
        EXPECT_TRUE(said.startsWith("Go to folder failed.") || said.contains("could not be opened")) << said.toStdString();
        EXPECT_EQ(pane.view()->cursor().shape(), Qt::ArrowCursor);
        EXPECT_EQ(pane.currentDirectory(), QUrl::fromLocalFile(home.home() + QStringLiteral("/Here")));
    }
}

} // namespace
