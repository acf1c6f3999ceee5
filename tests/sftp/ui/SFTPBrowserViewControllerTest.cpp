#include "../SFTPServerFixture.h"

#include "sftp/ui/SFTPBrowserListModel.h"
#include "sftp/ui/SFTPBrowserViewController.h"
#include "sftp/ui/SFTPTransferBatch.h"
#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TestFiles.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTableView>
#include <QKeyEvent>
#include <QToolButton>
#include <QApplication>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList namesOf(const QList<SFTPFileItem> &items)
{
    QStringList names;
    for (const SFTPFileItem &item : items)
        names << item.name;
    return names;
}

SFTPFileItem entry(const QString &name, qint64 size, bool folder)
{
    SFTPFileItem item;
    item.name = name;
    item.path = QStringLiteral("/srv/") + name;
    item.size = size;
    item.isDirectory = folder;
    return item;
}

} // namespace

class SFTPBrowserTest : public SFTPServerTest
{
protected:
    void SetUp() override
    {
        SFTPServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        remote = server->scratch();
        SFTPConnection connection = connectionFor();
        connection.defaultPath = remote;
        ASSERT_TRUE(connectServer(connection, server->password()).ok());
        this->connection = connection;
        alerts = &ScriptedAlertPresenter::installNew();
    }

    // A browser on the scratch folder with its first listing done.
    std::unique_ptr<SFTPBrowserViewController> openBrowser()
    {
        auto browser = std::make_unique<SFTPBrowserViewController>(connection);
        browser->view();
        settle(*browser);
        return browser;
    }

    static void settle(SFTPBrowserViewController &browser)
    {
        EXPECT_TRUE(waitUntil([&] { return !browser.isLoading(); }, 60000));
    }

    static void load(SFTPBrowserViewController &browser, const QString &path, bool addToHistory)
    {
        waitForFuture(browser.loadDirectory(path, addToHistory));
    }

    // Runs `step` and waits until the listing it starts has finished.
    static void navigate(SFTPBrowserViewController &browser, const std::function<void()> &step)
    {
        step();
        settle(browser);
    }

    void owned(const QString &path)
    {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), QFileInfo(remote).ownerId(), QFileInfo(remote).groupId()), 0);
    }

    QString remote;
    SFTPConnection connection;
    ScriptedAlertPresenter *alerts = nullptr;
    QTemporaryDir localDir;
};

TEST_F(SFTPBrowserTest, ListsFoldersFirstInNaturalOrderAndSummarisesThem)
{
    QDir(remote).mkpath("B");
    QDir(remote).mkpath("a");
    writeFile(remote + "/10.txt", QByteArray(1536, 'x'));
    writeFile(remote + "/9.txt", "");

    SelectionStats reported{-1, -1, -1, -1};
    QString title;
    auto browser = openBrowser();
    QObject::connect(browser.get(), &SFTPTabContent::titleChanged, [&](const QString &text) { title = text; });
    QObject::connect(browser.get(), &SFTPTabContent::selectionChanged,
                     [&](const SelectionStats &stats) { reported = stats; });

    EXPECT_EQ(browser->currentRemotePath(), remote);
    EXPECT_EQ(namesOf(browser->items()), QStringList({"a", "B", "9.txt", "10.txt"}));
    EXPECT_EQ(browser->statusText(), "2 folders, 2 files (2 KB)");
    EXPECT_TRUE(browser->backHistory().isEmpty());

    browser->selectRows({0, 2, 3});
    EXPECT_EQ(reported.count, 3);
    EXPECT_EQ(reported.totalSize, 1536);
    EXPECT_EQ(reported.fileCount, 2);
    EXPECT_EQ(reported.folderCount, 1);
    browser->selectRows({});
    EXPECT_EQ(reported.count, 0);
    EXPECT_EQ(reported.totalSize, 0);

    browser->refresh();
    settle(*browser);
    EXPECT_EQ(title, connection.name);
    EXPECT_TRUE(browser->backHistory().isEmpty()) << "a refresh is not navigation";
}

TEST(SFTPBrowserStatus, FolderSummaryCountsFoldersAndFileBytes)
{
    const struct {
        QList<SFTPFileItem> items;
        QString text;
    } cases[] = {
        {{entry("a", 0, true), entry("b", 4096, true), entry("c", 1536, false)}, "2 folders, 1 file (2 KB)"},
        {{entry("a", 0, true)}, "1 folder"},
        {{entry("x", 0, false), entry("y", 0, false)}, "2 files"},
        {{}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SFTPBrowserListModel::folderSummary(c.items), c.text);
}

TEST(SFTPBrowserStatus, PermissionsTextTestsTheTypeBitsAndShowsNineModeBits)
{
    const struct {
        quint32 mode;
        const char *text;
    } cases[] = {
        {0100644, "-rw-r--r--"}, {0040755, "drwxr-xr-x"}, {0120777, "lrwxrwxrwx"},
        {0104755, "-rwxr-xr-x"}, {0140755, "drwxr-xr-x"}, {0, "----------"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SFTPBrowserListModel::permissionsString(c.mode), QString::fromLatin1(c.text)) << std::oct << c.mode;
}

TEST(SFTPBrowserStatus, RowsSortByTheChosenColumnWithFoldersInFront)
{
    const QDateTime noon(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    QList<SFTPFileItem> items{entry("10.txt", 5, false), entry("B", 0, true), entry("9.txt", 50, false),
                              entry("x", 5, false), entry("a", 4096, true)};
    items[0].modificationDate = noon.addDays(1);
    items[2].modificationDate = noon;
    items[3].modificationDate = noon.addDays(2);
    using Key = SFTPBrowserListModel::SortKey;
    const struct {
        Key key;
        Qt::SortOrder order;
        QStringList names;
    } cases[] = {
        {Key::name, Qt::AscendingOrder, {"a", "B", "9.txt", "10.txt", "x"}},
        {Key::name, Qt::DescendingOrder, {"B", "a", "x", "10.txt", "9.txt"}},
        {Key::size, Qt::AscendingOrder, {"a", "B", "10.txt", "x", "9.txt"}},
        {Key::size, Qt::DescendingOrder, {"B", "a", "9.txt", "x", "10.txt"}},
        {Key::modified, Qt::AscendingOrder, {"a", "B", "9.txt", "10.txt", "x"}},
    };
    for (const auto &c : cases) {
        QList<SFTPFileItem> sorted = items;
        SFTPBrowserListModel::sortItems(sorted, c.key, c.order);
        EXPECT_EQ(namesOf(sorted), c.names) << int(c.key) << " " << int(c.order);
    }
}

TEST(SFTPBrowserStatus, PathHelpersKeepOneSlashAndStopAtTheRoot)
{
    EXPECT_EQ(SFTPBrowserViewController::joinRemotePath("/data/", "photos"), "/data/photos");
    EXPECT_EQ(SFTPBrowserViewController::joinRemotePath("/data", "photos"), "/data/photos");
    EXPECT_EQ(SFTPBrowserViewController::joinRemotePath("/", "reports"), "/reports");
    EXPECT_EQ(SFTPBrowserViewController::parentRemotePath("/home/u/"), "/home");
    EXPECT_EQ(SFTPBrowserViewController::parentRemotePath("/home"), "/");
    EXPECT_EQ(SFTPBrowserViewController::parentRemotePath("/"), "/");
    const struct {
        qint64 done, total;
        int percent;
    } cases[] = {{512, 1024, 50}, {1, 3, 33}, {5, 0, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(SFTPTransferBatch::progressPercent({c.done, c.total, "f", 0, 1}), c.percent);
}

TEST_F(SFTPBrowserTest, PathBarNamesEachFolderAndLoadsTheClickedOne)
{
    QDir(remote).mkpath("a/b/c");
    auto browser = openBrowser();
    const QStringList base = remote.split('/', Qt::SkipEmptyParts);
    load(*browser, remote + "/a/b/c", true);

    EXPECT_EQ(browser->pathItemTitles(), QStringList({connection.name}) + base + QStringList({"a", "b", "c"}));
    navigate(*browser, [&] { browser->pathItemClicked(int(base.size()) + 2); });
    EXPECT_EQ(browser->currentRemotePath(), remote + "/a/b");
    EXPECT_EQ(browser->backHistory(), QStringList({remote, remote + "/a/b/c"}));

    navigate(*browser, [&] { browser->pathItemClicked(0); });
    EXPECT_EQ(browser->currentRemotePath(), "/");
    EXPECT_EQ(browser->pathItemTitles(), QStringList({connection.name}));
}

TEST_F(SFTPBrowserTest, ANarrowPathBarLeavesOutInnerFoldersAndKeepsTitlesWhole)
{
    QDir(remote).mkpath("first folder/second folder/third folder/the folder shown");
    auto browser = openBrowser();
    load(*browser, remote + "/first folder/second folder/third folder/the folder shown", true);
    auto *bar = browser->view()->findChild<QWidget *>("sftpPathControl");
    ASSERT_TRUE(bar);
    const auto shown = [&] {
        QStringList titles;
        for (QToolButton *item : bar->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly)) {
            if (!item->isHidden()) {
                titles << item->text();
                // A shown item is wide enough for its whole title.
                EXPECT_GE(item->width(), item->sizeHint().width()) << item->text().toStdString();
            }
        }
        return titles;
    };

    browser->view()->resize(2000, 400);
    browser->view()->show();
    QApplication::processEvents();
    EXPECT_EQ(shown().size(), browser->pathItemTitles().size());

    browser->view()->resize(600, 400);
    QApplication::processEvents();
    const QStringList narrow = shown();
    ASSERT_GE(narrow.size(), 2);
    EXPECT_LT(narrow.size(), browser->pathItemTitles().size());
    EXPECT_EQ(narrow.first(), connection.name);
    EXPECT_EQ(narrow.last(), "the folder shown");
    int used = 0;
    for (QToolButton *item : bar->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
        used += item->isHidden() ? 0 : item->width();
    EXPECT_LE(used, bar->width());

    // Too narrow for the server and the folder shown: the folder shown keeps its title.
    browser->view()->resize(540, 400);
    QApplication::processEvents();
    EXPECT_EQ(shown(), QStringList({"the folder shown"}));
}

TEST_F(SFTPBrowserTest, KeysStartAtTheTopOfANewFolder)
{
    for (const char *path : {"a", "b", "c/one", "c/two", "c/three/deep"})
        QDir(remote).mkpath(path);
    auto browser = openBrowser();
    auto *table = browser->view()->findChild<QTableView *>("sftpTable");
    ASSERT_TRUE(table);
    const auto press = [&](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(table, &event);
    };

    browser->selectRows({2});
    table->setCurrentIndex(table->model()->index(2, 0));
    navigate(*browser, [&] { press(Qt::Key_Return); });
    ASSERT_EQ(browser->currentRemotePath(), remote + "/c");
    // The cursor of the previous folder does not carry over: Return opens nothing unchosen.
    press(Qt::Key_Return);
    settle(*browser);
    EXPECT_EQ(browser->currentRemotePath(), remote + "/c");

    press(Qt::Key_End);
    EXPECT_EQ(namesOf(browser->selectedItems()), QStringList({"two"}));
    press(Qt::Key_Home);
    EXPECT_EQ(namesOf(browser->selectedItems()), QStringList({"one"}));
    navigate(*browser, [&] { press(Qt::Key_Return); });
    EXPECT_EQ(browser->currentRemotePath(), remote + "/c/one");
}

TEST_F(SFTPBrowserTest, BackAndForwardMoveTheHistoryOnlyAfterTheFolderListed)
{
    QDir(remote).mkpath("a/b");
    owned(remote + "/a");
    auto browser = openBrowser();
    navigate(*browser, [&] { browser->rowActivated(0); });
    load(*browser, remote + "/a/b", true);
    ASSERT_EQ(browser->backHistory(), QStringList({remote, remote + "/a"}));

    // The server user may no longer read the folder the back step leads to.
    ::chmod(QFile::encodeName(remote + "/a").constData(), 0);
    navigate(*browser, [&] { browser->goBack(); });
    ::chmod(QFile::encodeName(remote + "/a").constData(), 0755);
    EXPECT_TRUE(browser->statusText().startsWith("Failed to load directory: ")) << browser->statusText().toStdString();
    EXPECT_EQ(browser->statusTone(), SFTPBrowserViewController::StatusTone::failure);
    EXPECT_EQ(browser->currentRemotePath(), remote + "/a/b");
    EXPECT_EQ(browser->backHistory(), QStringList({remote, remote + "/a"}));
    EXPECT_TRUE(browser->forwardHistory().isEmpty());

    navigate(*browser, [&] { browser->goBack(); });
    EXPECT_EQ(browser->currentRemotePath(), remote + "/a");
    EXPECT_EQ(browser->backHistory(), QStringList({remote}));
    EXPECT_EQ(browser->forwardHistory(), QStringList({remote + "/a/b"}));

    navigate(*browser, [&] { browser->goForward(); });
    EXPECT_EQ(browser->currentRemotePath(), remote + "/a/b");
    EXPECT_EQ(browser->backHistory(), QStringList({remote, remote + "/a"}));
    EXPECT_TRUE(browser->forwardHistory().isEmpty());

    navigate(*browser, [&] { browser->goUp(); });
    EXPECT_EQ(browser->currentRemotePath(), remote + "/a");
    EXPECT_EQ(browser->backHistory(), QStringList({remote, remote + "/a", remote + "/a/b"}));
}

TEST_F(SFTPBrowserTest, ContextMenuEnablesItsItemsForTheSelection)
{
    for (const char *name : {"d1", "d2", "d3", "d4"})
        QDir(remote).mkpath(name);
    auto browser = openBrowser();
    const auto enabled = [](QMenu &menu) {
        QStringList titles;
        for (QAction *action : menu.actions())
            if (!action->isSeparator() && action->isEnabled())
                titles << action->text();
        return titles;
    };

    const QStringList always{"New Folder...", "Upload Files...", "Upload Folder...", "Refresh"};
    EXPECT_EQ(enabled(*browser->buildContextMenu(-1)), always);
    browser->selectRows({1});
    EXPECT_EQ(enabled(*browser->buildContextMenu(-1)), QStringList({"Download", "Copy", "Rename...", "Delete"}) + always);
    browser->selectRows({0, 1, 2});
    EXPECT_EQ(enabled(*browser->buildContextMenu(1)), QStringList({"Download", "Copy", "Delete"}) + always);
    EXPECT_EQ(browser->selectedItems().size(), 3) << "a click inside the selection keeps it";
    EXPECT_EQ(enabled(*browser->buildContextMenu(3)), QStringList({"Download", "Copy", "Rename...", "Delete"}) + always);
    EXPECT_EQ(namesOf(browser->selectedItems()), QStringList({"d4"}));
}

TEST_F(SFTPBrowserTest, FileCommandsChangeTheFolderAndReportInTheStatusLine)
{
    writeFile(remote + "/a.txt", "alpha");
    owned(remote + "/a.txt");
    writeFile(remote + "/b.txt", "beta");
    owned(remote + "/b.txt");
    auto browser = openBrowser();

    alerts->answer(0, "  reports ");
    browser->createNewFolder();
    settle(*browser);
    // The outcome is shown once the folder has been listed again, in its colour.
    ASSERT_TRUE(waitUntil([&] { return browser->statusText() == "Created folder: reports"; }, 60000));
    EXPECT_TRUE(namesOf(browser->items()).contains("reports"));
    EXPECT_TRUE(QFileInfo(remote + "/reports").isDir());
    EXPECT_EQ(browser->statusTone(), SFTPBrowserViewController::StatusTone::success);

    alerts->answer(0, "   ");
    browser->createNewFolder();
    EXPECT_EQ(alerts->shown().size(), 2u);

    waitForFuture(browser->renameTo(browser->items().at(1), " c.txt "));
    EXPECT_EQ(browser->statusText(), "Renamed to: c.txt");
    EXPECT_EQ(readFile(remote + "/c.txt"), "alpha");
    // The folder's summary is never drawn in the colour of an outcome.
    browser->refresh();
    settle(*browser);
    EXPECT_EQ(browser->statusText(), "1 folder, 2 files (1 KB)");
    EXPECT_EQ(browser->statusTone(), SFTPBrowserViewController::StatusTone::secondary);
    EXPECT_FALSE(QFileInfo::exists(remote + "/a.txt"));

    ASSERT_EQ(browser->items().at(2).name, "c.txt");
    waitForFuture(browser->renameTo(browser->items().at(2), "b.txt"));
    settle(*browser);
    EXPECT_TRUE(browser->statusText().startsWith("Failed to rename: ")) << browser->statusText().toStdString();
    EXPECT_EQ(readFile(remote + "/b.txt"), "beta") << "a rename never replaces an entry";

    // One entry the server cannot remove (the folder belongs to root and is not empty).
    QDir(remote).mkpath("locked/inner");
    ::chmod(QFile::encodeName(remote + "/locked").constData(), 0755);
    load(*browser, remote, false);
    ASSERT_EQ(namesOf(browser->items()), QStringList({"locked", "reports", "b.txt", "c.txt"}));
    browser->selectRows({0, 2, 3});
    alerts->answer(0);
    browser->deleteSelectedItems();
    EXPECT_EQ(alerts->shown().back().title, "Delete 3 item(s)?");
    EXPECT_EQ(alerts->shown().back().message, "Are you sure you want to delete locked, b.txt, c.txt? This cannot be undone.");
    ASSERT_TRUE(waitUntil([&] {
        return browser->statusTone() == SFTPBrowserViewController::StatusTone::partial && !browser->isLoading();
    }, 60000));
    EXPECT_EQ(namesOf(browser->items()), QStringList({"locked", "reports"}));
    EXPECT_TRUE(browser->statusText().startsWith("Deleted 2 item(s), 1 error(s): locked: ")) << browser->statusText().toStdString();
}

TEST_F(SFTPBrowserTest, TransferBatchesCountFailuresAndGoOn)
{
    writeFile(localDir.filePath("one.txt"), "first file");
    writeFile(localDir.filePath("photos/x.bin"), QByteArray(70000, 'p'));
    auto browser = openBrowser();
    const QList<QUrl> urls{QUrl::fromLocalFile(localDir.filePath("one.txt")),
                           QUrl::fromLocalFile(localDir.filePath("missing.txt")),
                           QUrl::fromLocalFile(localDir.filePath("photos"))};
    waitForFuture(browser->uploadItems(urls, remote + "/"));
    settle(*browser);
    EXPECT_EQ(readFile(remote + "/one.txt"), "first file");
    EXPECT_EQ(readFile(remote + "/photos/x.bin"), QByteArray(70000, 'p'));
    EXPECT_EQ(namesOf(browser->items()), QStringList({"photos", "one.txt"}));
    EXPECT_EQ(browser->statusTone(), SFTPBrowserViewController::StatusTone::partial)
        << "the summary's colour stays through the reload";

    QTemporaryDir target;
    QList<SFTPFileItem> entries = browser->items();
    SFTPFileItem escaping = entries.at(1);
    escaping.name = "../escaped.txt";
    entries.insert(1, escaping);
    waitForFuture(browser->downloadItems(entries, QUrl::fromLocalFile(target.path())));
    EXPECT_EQ(browser->statusText(), "Download completed with 1 error(s): ../escaped.txt: The name cannot be used at the target");
    EXPECT_EQ(browser->statusTone(), SFTPBrowserViewController::StatusTone::partial);
    EXPECT_EQ(readFile(target.filePath("one.txt")), "first file");
    EXPECT_EQ(readFile(target.filePath("photos/x.bin")), QByteArray(70000, 'p'));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(target.path()).dir().filePath("escaped.txt")));

    waitForFuture(browser->downloadItems(browser->items().mid(1), QUrl::fromLocalFile(target.path())));
    EXPECT_EQ(browser->statusText(), "Downloaded 1 item(s)");
    EXPECT_EQ(browser->statusTone(), SFTPBrowserViewController::StatusTone::success);

    // Of many failures the summary names the first few and counts the rest.
    QList<SFTPFileItem> many;
    QStringList named;
    for (int i = 0; i < 25; ++i) {
        escaping.name = QStringLiteral("../e%1").arg(i);
        many.append(escaping);
        if (i < 20)
            named << escaping.name + ": The name cannot be used at the target";
    }
    waitForFuture(browser->downloadItems(many, QUrl::fromLocalFile(target.path())));
    EXPECT_EQ(browser->statusText(), "Download completed with 25 error(s): " + named.join("; ") + "; and 5 more");
}

TEST_F(SFTPBrowserTest, ConnectionStatusFollowsTheManager)
{
    auto browser = std::make_unique<SFTPBrowserViewController>(connection);
    QList<TabConnectionStatus> reported;
    QObject::connect(browser.get(), &SFTPTabContent::connectionStatusChanged,
                     [&](const TabConnectionStatus &status) { reported.append(status); });
    browser->view();
    settle(*browser);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported.first(), TabConnectionStatus::connected());
    waitForFuture(SFTPManager::shared().disconnect(connection.id));
    ASSERT_TRUE(waitUntil([&] { return reported.size() == 2; }));
    EXPECT_EQ(browser->connectionStatus(), TabConnectionStatus::disconnected());

    navigate(*browser, [&] { browser->refresh(); });
    EXPECT_EQ(browser->statusText(), "Failed to load directory: Not connected to the SFTP server");
}

TEST_F(SFTPBrowserTest, LocalFilesDroppedOnAFolderRowUploadIntoIt)
{
    QDir(remote).mkpath("backup");
    owned(remote + "/backup");
    writeFile(remote + "/notes.txt", "n");
    writeFile(localDir.filePath("a.txt"), "aaa");
    writeFile(localDir.filePath("b.txt"), QByteArray(40000, 'b'));
    writeFile(localDir.filePath("pics/p.png"), "png");
    auto browser = openBrowser();
    ASSERT_EQ(namesOf(browser->items()), QStringList({"backup", "notes.txt"}));

    QMimeData local;
    local.setUrls({QUrl::fromLocalFile(localDir.filePath("a.txt")), QUrl::fromLocalFile(localDir.filePath("b.txt")),
                   QUrl::fromLocalFile(localDir.filePath("pics"))});
    const std::unique_ptr<QMimeData> remoteRows = browser->dragMimeData({0, 1});
    ASSERT_TRUE(remoteRows);
    const struct {
        const QMimeData *mime;
        int row;
        Qt::DropAction action;
    } cases[] = {
        {&local, 0, Qt::CopyAction},       // a folder row
        {&local, 1, Qt::IgnoreAction},     // a file row
        {&local, -1, Qt::CopyAction},      // below the rows
        {remoteRows.get(), -1, Qt::IgnoreAction}, // rows of an SFTP tab
    };
    for (const auto &c : cases)
        EXPECT_EQ(browser->validateDrop(c.mime, c.row), c.action) << c.row;
    EXPECT_FALSE(browser->acceptDrop(remoteRows.get(), -1));

    ASSERT_TRUE(browser->acceptDrop(&local, 0));
    ASSERT_TRUE(waitUntil([&] {
        return browser->statusTone() == SFTPBrowserViewController::StatusTone::success && !browser->isLoading();
    }, 60000));
    EXPECT_EQ(readFile(remote + "/backup/a.txt"), "aaa");
    EXPECT_EQ(readFile(remote + "/backup/b.txt"), QByteArray(40000, 'b'));
    EXPECT_EQ(readFile(remote + "/backup/pics/p.png"), "png");
    EXPECT_EQ(browser->currentRemotePath(), remote) << "the folder shown is reloaded, not entered";
}
