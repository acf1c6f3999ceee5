#include "../SFTPServerFixture.h"

#include "panes/PaneViewController.h"
#include "sftp/SFTPConnectionStore.h"
#include "sftp/SFTPDragData.h"
#include "sftp/ui/SFTPBrowserViewController.h"
#include "sftp/ui/SFTPConnectProcedure.h"
#include "sftp/ui/SFTPDragSession.h"
#include "sftp/ui/SFTPPaneDropHandler.h"
#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/SmallTmpfs.h"
#include "support/TestFiles.h"
#include "support/TestSessionBus.h"
#include "support/UserInput.h"

#include <QApplication>
#include <QDrag>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWidget>

#include <atomic>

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

// Types `text` into the widget key by key, then presses Return, as a user does.
void typeKeys(QWidget *widget, const QString &text, bool thenReturn)
{
    for (const QChar c : text) {
        const int key = c.toUpper().unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
    if (thenReturn) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(widget, &enter);
    }
}

// Answers the browser's file dialog as a user does: in the folder (where the user went with
// the dialog's own places), the name typed into the file name field, then Return.
void answerDialog(QWidget *view, const char *name, const QString &folder, const QString &fileName)
{
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = view->findChild<QFileDialog *>(name)) && dialog->isVisible(); }));
    auto *field = dialog->findChild<QLineEdit *>("fileNameEdit");
    ASSERT_TRUE(field) << "Qt's own dialog";
    dialog->setDirectory(folder);
    field->setFocus();
    field->selectAll();
    typeKeys(field, fileName, true);
    QPointer<QFileDialog> shown(dialog);
    EXPECT_TRUE(waitUntil([&] { return !shown || !shown->isVisible(); })) << "the dialog took the answer";
}

// The names a drag started from `table` carries. The drag object is made as a child of the
// table (announced while it is still being made, so it is looked at on the next turn of the
// event loop, which comes before the drag is deleted).
class DragRecorder : public QObject
{
public:
    explicit DragRecorder(QWidget *table) { table->installEventFilter(this); }
    QStringList names;
    int drags = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            QMetaObject::invokeMethod(this, [this, child = QPointer<QObject>(static_cast<QChildEvent *>(event)->child())] {
                auto *drag = qobject_cast<QDrag *>(child.data());
                if (!drag)
                    return;
                ++drags;
                const auto data = SFTPDragData::fromMimeData(drag->mimeData());
                names = data ? data->fileNames : QStringList{QStringLiteral("<no payload>")};
            }, Qt::QueuedConnection);
        }
        return false;
    }
};

} // namespace

class SFTPBrowserFaultsTest : public SFTPServerTest
{
protected:
    void SetUp() override
    {
        SFTPServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        remote = server->scratch();
        SFTPConnection made = connectionFor();
        made.defaultPath = remote;
        ASSERT_TRUE(connectServer(made, server->password()).ok());
        connection = made;
        alerts = &ScriptedAlertPresenter::installNew();
    }
    void TearDown() override
    {
        if (server)
            server->resumeConnections();
        SFTPManager::setTimeouts(20000, 10000);
        SFTPServerTest::TearDown();
    }

    std::unique_ptr<SFTPBrowserViewController> openBrowser()
    {
        auto browser = std::make_unique<SFTPBrowserViewController>(connection);
        browser->view()->show();
        settle(*browser);
        return browser;
    }
    static void settle(SFTPBrowserViewController &browser)
    {
        EXPECT_TRUE(waitUntil([&] { return !browser.isLoading(); }, 60000));
    }
    static void waitForTransfers(SFTPBrowserViewController &browser)
    {
        EXPECT_TRUE(waitUntil([&] { return !browser.hasRunningWork(); }, 60000));
    }
    int rowNamed(const SFTPBrowserViewController &browser, const QString &name)
    {
        return int(namesOf(browser.items()).indexOf(name));
    }
    void owned(const QString &path)
    {
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), QFileInfo(remote).ownerId(), QFileInfo(remote).groupId()), 0);
    }

    QString remote;
    SFTPConnection connection;
    ScriptedAlertPresenter *alerts = nullptr;
    QTemporaryDir localDir;
};

TEST_F(SFTPBrowserFaultsTest, TheUploadAndDownloadDialogsTransferWhatWasChosen)
{
    writeFile(localDir.filePath("up.txt"), "uploaded");
    writeFile(localDir.filePath("folder/inner.txt"), "in a folder");
    writeFile(remote + "/one.txt", "first");
    writeFile(remote + "/two.txt", "second");
    auto browser = openBrowser();

    browser->performAction("uploadFiles:", nullptr);
    answerDialog(browser->view(), "sftpUploadDialog", localDir.path(), "up.txt");
    ASSERT_TRUE(waitUntil([&] { return rowNamed(*browser, "up.txt") >= 0; }, 60000));
    EXPECT_EQ(readFile(remote + "/up.txt"), "uploaded");

    browser->performAction("uploadFolder:", nullptr);
    answerDialog(browser->view(), "sftpUploadDialog", localDir.path(), "folder");
    ASSERT_TRUE(waitUntil([&] { return rowNamed(*browser, "folder") >= 0; }, 60000));
    EXPECT_EQ(readFile(remote + "/folder/inner.txt"), "in a folder");

    // One file or folder: a different name typed in only chooses the folder; the entry keeps
    // its own name there. Its own name, offered by the dialog, is an answer also where a folder
    // of that name is there already (the download then asks about it).
    QDir(localDir.path()).mkpath("chosen");
    const struct {
        const char *entry;
        const char *typed;
        QString arrived;
        QByteArray contents;
        bool asked; // about the folder there
    } single[] = {
        {"one.txt", "another name", localDir.filePath("chosen/one.txt"), "first", false},
        {"folder", "another name", localDir.filePath("chosen/folder/inner.txt"), "in a folder", false},
        {"folder", "folder", localDir.filePath("chosen/folder/inner.txt"), "in a folder", true},
    };
    for (const auto &c : single) {
        SCOPED_TRACE(c.typed);
        QFile::remove(c.arrived);
        const size_t alertsBefore = alerts->shown().size();
        if (c.asked)
            alerts->answer(0); // Merge
        browser->selectRows({rowNamed(*browser, c.entry)});
        browser->performAction("download:", nullptr);
        answerDialog(browser->view(), "sftpDownloadDialog", localDir.filePath("chosen"), c.typed);
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(c.arrived); }, 60000));
        waitForTransfers(*browser);
        EXPECT_EQ(readFile(c.arrived), c.contents);
        EXPECT_FALSE(QFileInfo::exists(localDir.filePath("chosen/another name")));
        EXPECT_FALSE(QFileInfo::exists(localDir.filePath("chosen/folder/folder")));
        ASSERT_EQ(alerts->shown().size(), alertsBefore + (c.asked ? 1 : 0));
        if (c.asked) {
            EXPECT_EQ(alerts->shown().back().title, "Folder Already Exists");
        }
    }

    // Several: into the folder chosen, each under its own name.
    QDir(localDir.path()).mkpath("target");
    browser->selectRows({rowNamed(*browser, "one.txt"), rowNamed(*browser, "two.txt")});
    browser->performAction("download:", nullptr);
    answerDialog(browser->view(), "sftpDownloadDialog", localDir.path(), "target");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(localDir.filePath("target/two.txt")); }, 60000));
    waitForTransfers(*browser);
    EXPECT_EQ(readFile(localDir.filePath("target/one.txt")), "first");
    EXPECT_EQ(readFile(localDir.filePath("target/two.txt")), "second");
}

TEST_F(SFTPBrowserFaultsTest, CopyInTheRemoteListThenPasteInALocalPaneDownloads)
{
    writeFile(remote + "/report.txt", "remote report");
    auto browser = openBrowser();
    browser->selectRows({rowNamed(*browser, "report.txt")});
    ASSERT_TRUE(browser->respondsToAction("copy:"));
    browser->performAction("copy:", nullptr);

    SFTPDragSession session;
    PaneViewController pane;
    pane.setSftpDropHandler(std::make_unique<SFTPPaneDropHandler>(session));
    pane.view();
    pane.navigate(QUrl::fromLocalFile(localDir.path()));
    ASSERT_TRUE(waitUntil([&] { return !pane.isListing(); }));
    ASSERT_TRUE(pane.respondsToAction("paste:"));
    pane.performAction("paste:");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(localDir.filePath("report.txt")); }, 60000));
    EXPECT_EQ(readFile(localDir.filePath("report.txt")), "remote report");
}

TEST_F(SFTPBrowserFaultsTest, AStalledServerCanBeCancelledAtOnceAndShowsConnectionLost)
{
    writeFile(remote + "/big.bin", QByteArray(4 * 1024 * 1024, 'x'));
    auto browser = openBrowser();
    SFTPManager::setTimeouts(1500, 600000);
    server->stopConnections();

    browser->downloadItems({browser->items().at(rowNamed(*browser, "big.bin"))}, QUrl::fromLocalFile(localDir.path()));
    ASSERT_TRUE(browser->hasRunningTransfers());
    // A transfer shows its progress and a Cancel from its start.
    auto *cancel = browser->view()->findChild<QPushButton *>("sftpCancel");
    ASSERT_TRUE(cancel);
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_TRUE(browser->view()->findChild<QWidget *>("sftpTransferProgress")->isVisible());
    browser->refresh();
    ASSERT_TRUE(browser->isLoading());
    // Cancel is done when it returns: nothing waits for the stopped server.
    ASSERT_TRUE(UserInput::activate(cancel));
    UserInput::click(cancel);
    EXPECT_FALSE(browser->hasRunningWork());
    EXPECT_FALSE(browser->isLoading());
    EXPECT_TRUE(browser->statusText().startsWith("Download cancelled")) << browser->statusText().toStdString();

    // The stalled connection turns into the error state, with a way back.
    ASSERT_TRUE(waitUntil([&] {
        return browser->connectionStatus() == TabConnectionStatus::error("Connection lost");
    }, 60000));
    auto *banner = browser->view()->findChild<QWidget *>("sftpConnectionBanner");
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_FALSE(QFileInfo::exists(localDir.filePath("big.bin")));
    // What needs the server waits for Reconnect instead of failing when used.
    browser->selectRows({rowNamed(*browser, "big.bin")});
    for (const char *action : {"newFolder:", "uploadFiles:", "uploadFolder:", "download:", "renameFile:", "moveToTrash:"})
        EXPECT_FALSE(browser->respondsToAction(action)) << action;

    server->resumeConnections();
    // The short stall limit was for finding the stopped server. A whole login counts as one
    // request to it, and on a loaded machine a login can take longer than that limit.
    SFTPManager::setTimeouts(20000, 10000);
    alerts->answer(0, server->password());
    browser->view()->findChild<QPushButton *>("sftpReconnect")->click();
    ASSERT_TRUE(waitUntil([&] { return browser->connectionStatus() == TabConnectionStatus::connected(); }, 60000))
        << browser->statusText().toStdString() << " / last alert: "
        << (alerts->shown().empty() ? std::string() : alerts->shown().back().message.toStdString());
    settle(*browser);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_GE(rowNamed(*browser, "big.bin"), 0);
    EXPECT_TRUE(browser->respondsToAction("newFolder:"));
}

// A new folder, a rename or a delete waiting for a server that stopped answering: Cancel shows
// from the start and ends the wait at once; a delete stops before its next entry.
TEST_F(SFTPBrowserFaultsTest, FileCommandsWaitingForAStalledServerCanBeCancelled)
{
    writeFile(remote + "/a.txt", "a");
    for (int i = 0; i < 20; ++i)
        writeFile(remote + QStringLiteral("/tree/f%1.txt").arg(i), "x");
    const QStringList tree = QDir(remote + "/tree").entryList(QDir::Files);
    ASSERT_EQ(tree.size(), 20);
    auto browser = openBrowser();
    const SFTPFileItem file = browser->items().at(rowNamed(*browser, "a.txt"));
    const SFTPFileItem folder = browser->items().at(rowNamed(*browser, "tree"));
    auto *cancel = browser->view()->findChild<QPushButton *>("sftpCancel");
    ASSERT_TRUE(cancel);
    server->stopConnections();

    const QString unknown = "Cancelled; Refresh shows what the server did";
    const struct {
        const char *what;
        std::function<QFuture<void>()> start;
        QString cancelled;
    } cases[] = {
        {"new folder", [&] { return browser->createFolder("made"); }, unknown},
        {"rename", [&] { return browser->renameTo(file, "b.txt"); }, unknown},
        {"delete", [&] { return browser->deleteItems({folder}); }, "Delete cancelled after 0 item(s)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QFuture<void> done = c.start();
        EXPECT_TRUE(browser->hasRunningWork());
        EXPECT_TRUE(cancel->isVisible());
        ASSERT_TRUE(UserInput::activate(cancel));
        UserInput::click(cancel);
        EXPECT_TRUE(done.isFinished());
        EXPECT_FALSE(browser->hasRunningWork());
        EXPECT_FALSE(cancel->isVisible());
        EXPECT_EQ(browser->statusText(), c.cancelled);
    }

    server->resumeConnections();
    // A request queued behind the three answers once they have ended.
    waitForFuture(SFTPManager::shared().remove(remote + "/no such entry", connection.id));
    EXPECT_EQ(QDir(remote + "/tree").entryList(QDir::Files), tree);
}

TEST_F(SFTPBrowserFaultsTest, ARefusedPortIsShownAsItselfWithoutAskingForAPassword)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    SFTPConnection closed = connectionFor();
    closed.port = probe.serverPort();
    probe.close();
    QWidget window;
    bool opened = false;
    SFTPConnectProcedure::connectAndOpen(closed, &window, &window, [&] { opened = true; }, server->password());
    ASSERT_TRUE(waitUntil([&] { return !alerts->shown().empty(); }, 60000));
    EXPECT_FALSE(opened);
    EXPECT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown().front().title, "Connection Failed");
    EXPECT_TRUE(alerts->shown().front().message.contains("Connection refused")) << alerts->shown().front().message.toStdString();

    // A password the server turns down is asked for again.
    alerts->answer(1); // Cancel the password sheet
    SFTPConnectProcedure::connectAndOpen(connectionFor(), &window, &window, [&] { opened = true; }, QStringLiteral("wrong"));
    ASSERT_TRUE(waitUntil([&] { return alerts->shown().size() == 2; }, 60000));
    EXPECT_EQ(alerts->shown().back().title, "Connect to Test server");
}

TEST_F(SFTPBrowserFaultsTest, RenameKeepsTheEntryInItsFolder)
{
    writeFile(remote + "/a.txt", "alpha");
    owned(remote + "/a.txt");
    QDir(remote).mkpath("sub");
    owned(remote + "/sub");
    auto browser = openBrowser();
    const SFTPFileItem item = browser->items().at(rowNamed(*browser, "a.txt"));
    for (const QString &name : {QStringLiteral("sub/a.txt"), QStringLiteral("../a.txt"), QStringLiteral("..")}) {
        waitForFuture(browser->renameTo(item, name));
        EXPECT_TRUE(browser->statusText().startsWith("Failed to rename: ")) << name.toStdString();
    }
    EXPECT_EQ(readFile(remote + "/a.txt"), "alpha");
    EXPECT_FALSE(QFileInfo::exists(remote + "/sub/a.txt"));
}

TEST_F(SFTPBrowserFaultsTest, AFolderUploadOntoAnExistingFolderAsksAndMerges)
{
    writeFile(remote + "/photos/old.jpg", "old");
    owned(remote + "/photos");
    writeFile(localDir.filePath("photos/new.jpg"), "new");
    auto browser = openBrowser();
    alerts->answer(0); // Merge
    waitForFuture(browser->uploadItems({QUrl::fromLocalFile(localDir.filePath("photos"))}, remote));
    ASSERT_FALSE(alerts->shown().empty());
    EXPECT_EQ(alerts->shown().back().title, "Folder Already Exists");
    EXPECT_EQ(alerts->shown().back().buttons, QStringList({"Merge", "Replace", "Keep Both", "Skip", "Cancel"}));
    EXPECT_EQ(readFile(remote + "/photos/old.jpg"), "old");
    EXPECT_EQ(readFile(remote + "/photos/new.jpg"), "new");
    EXPECT_EQ(browser->statusText(), "Uploaded 1 item(s)");

    alerts->answer(2); // Keep Both
    waitForFuture(browser->uploadItems({QUrl::fromLocalFile(localDir.filePath("photos"))}, remote));
    EXPECT_EQ(readFile(remote + "/photos 1/new.jpg"), "new");
    EXPECT_FALSE(QFileInfo::exists(remote + "/photos 1/old.jpg"));
}

TEST_F(SFTPBrowserFaultsTest, FailedEntriesAreNamedWithTheirReasons)
{
    writeFile(remote + "/ok.txt", "fine");
    writeFile(remote + "/secret.txt", "no");
    ::chmod(QFile::encodeName(remote + "/secret.txt").constData(), 0600); // root's, unreadable to the server user
    auto browser = openBrowser();
    waitForFuture(browser->downloadItems(browser->items(), QUrl::fromLocalFile(localDir.path())));
    EXPECT_EQ(browser->statusText(), "Download completed with 1 error(s): secret.txt: Operation failed: Permission denied");
    EXPECT_EQ(readFile(localDir.filePath("ok.txt")), "fine");
}

TEST_F(SFTPBrowserFaultsTest, AKeyWithAPassphraseIsAskedForAndMayBeKeptInTheKeyring)
{
    TestSessionBus bus(true);
    if (!bus.isReady())
        GTEST_SKIP() << "no secret service for the test: " << bus.failure().toStdString();
    SFTPConnection keyed = connectionFor(SFTPAuthMethod::publicKey(server->encryptedKeyPath()));
    QWidget window;
    int opened = 0;
    alerts->answer(0, server->keyPassphrase()); // the passphrase sheet
    alerts->answer(0);                          // Save
    SFTPConnectProcedure::connectAndOpen(keyed, &window, &window, [&] { ++opened; });
    ASSERT_TRUE(waitUntil([&] { return alerts->shown().size() == 2; }, 60000));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(alerts->shown().front().title, "Connect to Test server");
    EXPECT_TRUE(alerts->shown().front().secureTextField);
    EXPECT_EQ(alerts->shown().back().title, "Save Passphrase?");
    EXPECT_TRUE(alerts->shown().back().message.contains("keyring"));
    EXPECT_EQ(SFTPConnectionStore::shared().getPassword(keyed.id), server->keyPassphrase());

    // The kept passphrase opens the next time without a question.
    waitForFuture(SFTPManager::shared().disconnect(keyed.id));
    SFTPConnectProcedure::connectAndOpen(keyed, &window, &window, [&] { ++opened; });
    ASSERT_TRUE(waitUntil([&] { return opened == 2; }, 60000));
    EXPECT_EQ(alerts->shown().size(), 2u);
    waitForFuture(SFTPManager::shared().disconnect(keyed.id));
}

TEST_F(SFTPBrowserFaultsTest, PressAndDragOnARowDragsThatRowOrTheSelectionItBelongsTo)
{
    for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        writeFile(remote + "/" + name, name);
    auto browser = openBrowser();
    auto *table = browser->view()->findChild<QTableView *>("sftpTable");
    ASSERT_TRUE(table);
    browser->view()->resize(700, 400);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(browser->view()));
    QWindow *window = browser->view()->windowHandle();
    const auto pointOf = [&](int row) {
        return table->viewport()->mapTo(browser->view(), table->visualRect(table->model()->index(row, 0)).center());
    };
    const struct {
        QList<int> selected; // before the press
        int pressed;
        QStringList dragged;
    } cases[] = {
        {{0}, 2, {"c.txt"}},                  // an unselected row: that row, not the selection
        {{}, 3, {"d.txt"}},                   // nothing selected
        {{1, 2}, 2, {"b.txt", "c.txt"}},      // a row of the selection: the whole selection
    };
    for (const auto &c : cases) {
        browser->selectRows(c.selected);
        DragRecorder recorder(table);
        // Pressed, then moved down by more than the drag distance with the button held.
        const QPoint start = pointOf(c.pressed);
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(window, start + QPoint(step * 6, step * QApplication::startDragDistance()));
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, start + QPoint(24, 4 * QApplication::startDragDistance()));
        ASSERT_TRUE(waitUntil([&] { return !recorder.names.isEmpty(); })) << c.pressed;
        EXPECT_EQ(recorder.drags, 1) << c.pressed;
        EXPECT_EQ(recorder.names, c.dragged) << c.pressed;
        EXPECT_EQ(namesOf(browser->selectedItems()), c.dragged) << "no rows were swept";
    }
}

TEST_F(SFTPBrowserFaultsTest, ConnectingToAServerThatNeverAnswersCanBeCancelledAtOnce)
{
    // A port that takes the connection and then says nothing.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    SFTPConnection mute = connectionFor();
    mute.port = silent.serverPort();
    SFTPManager::setTimeouts(600000, 600000);
    QWidget window;
    window.resize(600, 400);
    window.show();
    bool opened = false;
    SFTPConnectProcedure::connectAndOpen(mute, &window, &window, [&] { opened = true; }, server->password());

    QProgressDialog *progress = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        progress = window.findChild<QProgressDialog *>("sftpConnectProgress");
        return progress && progress->isVisible();
    }));
    EXPECT_EQ(progress->labelText(), "Connecting to Test server...");
    QPushButton *cancel = progress->findChild<QPushButton *>();
    ASSERT_TRUE(cancel);
    ASSERT_TRUE(UserInput::activate(cancel));
    UserInput::click(cancel);
    ASSERT_TRUE(waitUntil([&] {
        return SFTPManager::shared().connectionState(mute.id).kind() != SFTPConnectionState::Case::connecting;
    }));
    EXPECT_TRUE(waitUntil([&] { return !window.findChild<QProgressDialog *>("sftpConnectProgress"); }));
    EXPECT_FALSE(opened);
    EXPECT_TRUE(alerts->shown().empty()) << "a cancelled attempt is not reported as a failure";
}

TEST_F(SFTPBrowserFaultsTest, ALinkToAFolderDownloadsWhatItPointsToInsideTheChosenFolder)
{
    writeFile(remote + "/real/inner.txt", "inside");
    ASSERT_TRUE(QFile::link(remote + "/real", remote + "/link"));
    // A link inside leading back up would go round for ever.
    ASSERT_TRUE(QFile::link(remote, remote + "/real/loop"));
    for (const char *path : {"/real", "/real/inner.txt", "/link", "/real/loop"})
        owned(remote + path);
    auto browser = openBrowser();
    const int row = rowNamed(*browser, "link");
    ASSERT_GE(row, 0);
    ASSERT_TRUE(browser->items().at(row).isDirectory) << "a link to a folder is a folder";

    waitForFuture(browser->downloadItems({browser->items().at(row)}, QUrl::fromLocalFile(localDir.path())));
    EXPECT_EQ(readFile(localDir.filePath("link/inner.txt")), "inside");
    EXPECT_FALSE(QFileInfo(localDir.filePath("link")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(localDir.filePath("link/loop")));
    EXPECT_EQ(QDir(localDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList({"link"}));
    EXPECT_TRUE(browser->statusText().contains("loop")) << browser->statusText().toStdString();
}

namespace {

// Every entry below `folder` (links as links) with its contents, to compare a tree byte for byte.
QMap<QString, QByteArray> treeOf(const QString &folder)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(folder).relativeFilePath(path);
        if (info.isSymLink())
            tree.insert(relative, "-> " + QFile::encodeName(info.symLinkTarget()));
        else if (info.isDir())
            tree.insert(relative, "<folder>");
        else
            tree.insert(relative, readFile(path));
    }
    return tree;
}

QStringList hiddenWork(const QString &folder)
{
    return QDir(folder).entryList({".*velmora-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

} // namespace

// A replace that cannot finish (the disk fills up) must leave the old folder exactly as it was,
// and say so where it stays; one that finishes puts the old folder in the Trash.
TEST_F(SFTPBrowserFaultsTest, AFailedReplaceKeepsTheOldFolderBothWays)
{
    const QByteArray large(2 * 1024 * 1024, 'n');
    // Download: the local folder lies on a small disk that the new contents overflow.
    SmallTmpfs localDisk(localDir.filePath("disk"), "512k");
    if (!localDisk.isMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    writeFile(localDir.filePath("disk/photos/old.jpg"), "old picture");
    writeFile(localDir.filePath("disk/photos/album/keep.txt"), "kept");
    const QMap<QString, QByteArray> before = treeOf(localDir.filePath("disk/photos"));
    writeFile(remote + "/photos/new.jpg", "new picture");
    writeFile(remote + "/photos/large.bin", large);
    auto browser = openBrowser();
    alerts->answer(1); // Replace
    waitForFuture(browser->downloadItems({browser->items().at(rowNamed(*browser, "photos"))},
                                         QUrl::fromLocalFile(localDir.filePath("disk"))));
    EXPECT_EQ(treeOf(localDir.filePath("disk/photos")), before);
    EXPECT_EQ(hiddenWork(localDir.filePath("disk")), QStringList());
    EXPECT_TRUE(browser->statusText().contains("the existing item was kept as it was")) << browser->statusText().toStdString();
    ASSERT_EQ(alerts->shown().size(), 2u);
    EXPECT_EQ(alerts->shown().back().title, "The Item Could Not Be Replaced");
    EXPECT_TRUE(alerts->shown().back().message.startsWith("The existing item was kept as it was:\nphotos: "));

    // With room enough the new folder takes the place and the old one goes to the Trash.
    ASSERT_TRUE(QFile::remove(remote + "/photos/large.bin"));
    alerts->answer(1);
    waitForFuture(browser->downloadItems({browser->items().at(rowNamed(*browser, "photos"))},
                                         QUrl::fromLocalFile(localDir.filePath("disk"))));
    EXPECT_EQ(browser->statusText(), "Downloaded 1 item(s)");
    EXPECT_EQ(treeOf(localDir.filePath("disk/photos")), (QMap<QString, QByteArray>{{"new.jpg", "new picture"}}));
    const QString trashed = localDir.filePath("disk/.Trash-") + QString::number(::getuid()) + "/files/photos";
    EXPECT_EQ(treeOf(trashed), before);
    EXPECT_EQ(hiddenWork(localDir.filePath("disk")), QStringList());

    // Upload: the remote folder lies on a small disk of the server's user.
    SmallTmpfs remoteDisk(remote + "/disk", "512k", QFileInfo(remote).ownerId(), QFileInfo(remote).groupId());
    ASSERT_TRUE(remoteDisk.isMounted());
    writeFile(remote + "/disk/photos/old.jpg", "old remote picture");
    writeFile(remote + "/disk/photos/album/keep.txt", "kept remotely");
    for (const QString &path : {remote + "/disk/photos", remote + "/disk/photos/old.jpg", remote + "/disk/photos/album",
                                remote + "/disk/photos/album/keep.txt"})
        owned(path);
    const QMap<QString, QByteArray> remoteBefore = treeOf(remote + "/disk/photos");
    writeFile(localDir.filePath("up/photos/new.jpg"), "new picture");
    writeFile(localDir.filePath("up/photos/large.bin"), large);
    alerts->answer(1);
    waitForFuture(browser->uploadItems({QUrl::fromLocalFile(localDir.filePath("up/photos"))}, remote + "/disk"));
    EXPECT_EQ(treeOf(remote + "/disk/photos"), remoteBefore);
    EXPECT_EQ(hiddenWork(remote + "/disk"), QStringList());
    EXPECT_TRUE(browser->statusText().contains("the existing item was kept as it was")) << browser->statusText().toStdString();
    EXPECT_EQ(alerts->shown().back().title, "The Item Could Not Be Replaced");

    ASSERT_TRUE(QFile::remove(localDir.filePath("up/photos/large.bin")));
    alerts->answer(1);
    waitForFuture(browser->uploadItems({QUrl::fromLocalFile(localDir.filePath("up/photos"))}, remote + "/disk"));
    EXPECT_EQ(browser->statusText(), "Uploaded 1 item(s)");
    EXPECT_EQ(treeOf(remote + "/disk/photos"), (QMap<QString, QByteArray>{{"new.jpg", "new picture"}}));
    EXPECT_EQ(hiddenWork(remote + "/disk"), QStringList());
}

namespace {

// Answers "Replace" to the question about a folder of the same name, and stops the server's
// connections just before, so that the new copy is still on its way when the user cancels.
class ReplaceThenStall final : public AlertPresenter
{
public:
    explicit ReplaceThenStall(TestSshServer &server) : m_server(server) {}
    void present(const Alert &alert, Completion completion) override
    {
        if (alert.title == QLatin1String("Folder Already Exists"))
            m_server.stopConnections();
        if (completion)
            completion({alert.title == QLatin1String("Folder Already Exists") ? 1 : 0, {}});
    }

private:
    TestSshServer &m_server;
};

} // namespace

// Cancelling a replace while the new copy is arriving keeps the old folder and leaves no half
// copy beside it, on either side.
TEST_F(SFTPBrowserFaultsTest, ACancelledReplaceLeavesTheOldFolderAndNoHalfCopy)
{
    writeFile(localDir.filePath("target/photos/old.jpg"), "old picture");
    writeFile(remote + "/photos/new.jpg", "new picture");
    writeFile(localDir.filePath("up/photos/new.jpg"), "new picture");
    writeFile(remote + "/disk/photos/old.jpg", "old remote picture");
    for (const QString &path : {remote + "/disk", remote + "/disk/photos", remote + "/disk/photos/old.jpg"})
        owned(path);
    const QMap<QString, QByteArray> localBefore = treeOf(localDir.filePath("target/photos"));
    const QMap<QString, QByteArray> remoteBefore = treeOf(remote + "/disk/photos");
    auto browser = openBrowser();
    AlertPresenter::install(std::make_unique<ReplaceThenStall>(*server));

    struct Case {
        const char *what;
        QString folder; // where the old folder is, and the new copy would be staged
        std::function<QFuture<void>()> start;
        QString cancelled;
        QMap<QString, QByteArray> before;
    };
    const Case cases[] = {
        {"download", localDir.filePath("target"),
         [&] {
             return browser->downloadItems({browser->items().at(rowNamed(*browser, "photos"))},
                                           QUrl::fromLocalFile(localDir.filePath("target")));
         },
         "Download cancelled", localBefore},
        {"upload", remote + "/disk",
         [&] { return browser->uploadItems({QUrl::fromLocalFile(localDir.filePath("up/photos"))}, remote + "/disk"); },
         "Upload cancelled", remoteBefore},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QFuture<void> done = c.start();
        ASSERT_TRUE(waitUntil([&] { return browser->hasRunningTransfers(); }));
        auto *cancel = browser->view()->findChild<QPushButton *>("sftpCancel");
        ASSERT_TRUE(cancel);
        ASSERT_TRUE(UserInput::activate(cancel));
        UserInput::click(cancel);
        waitForFuture(done);
        EXPECT_TRUE(browser->statusText().startsWith(c.cancelled)) << browser->statusText().toStdString();

        server->resumeConnections();
        // A request queued behind the stopped transfer answers once that transfer has ended.
        waitForFuture(SFTPManager::shared().remove(remote + "/no such entry", connection.id));
        EXPECT_TRUE(waitUntil([&] { return hiddenWork(c.folder).isEmpty(); }, 10000)) << hiddenWork(c.folder).join(", ").toStdString();
        EXPECT_EQ(treeOf(c.folder + "/photos"), c.before);
    }
}

// Once the new copy is complete the old folder steps aside and the copy takes its name. A
// Cancel that comes meanwhile lets that finish and says so: the old folder is never left
// moved aside under a hidden name.
TEST_F(SFTPBrowserFaultsTest, ACancelWhileAReplaceTakesItsPlaceLetsItFinish)
{
    writeFile(remote + "/disk/photos/old.jpg", "old remote picture");
    for (const QString &path : {remote + "/disk", remote + "/disk/photos", remote + "/disk/photos/old.jpg"})
        owned(path);
    writeFile(localDir.filePath("up/photos/new.jpg"), "new picture");
    auto browser = openBrowser();
    alerts->answer(1); // Replace
    // The server stops answering right after the old folder has stepped aside.
    std::atomic<bool> stopping{false};
    std::atomic<bool> stopped{false};
    const QString movedAside = "Renamed " + remote + "/disk/photos to ";
    SystemLog::setSinkForTesting([&](const SystemLog::Record &record) {
        if (record.channel == QLatin1String("SFTPManager") && record.message.startsWith(movedAside)
            && !stopping.exchange(true)) {
            server->stopConnections();
            stopped = true;
        }
    });
    const QFuture<void> done = browser->uploadItems({QUrl::fromLocalFile(localDir.filePath("up/photos"))}, remote + "/disk");
    ASSERT_TRUE(waitUntil([&] { return stopped.load(); }, 60000));
    auto *cancel = browser->view()->findChild<QPushButton *>("sftpCancel");
    ASSERT_TRUE(cancel);
    ASSERT_TRUE(UserInput::activate(cancel));
    UserInput::click(cancel);
    server->resumeConnections();
    waitForFuture(done);
    SystemLog::setSinkForTesting({});
    EXPECT_TRUE(browser->statusText().startsWith("Upload cancelled after 1 item(s)")) << browser->statusText().toStdString();
    // A request queued behind the replace answers once it has ended.
    waitForFuture(SFTPManager::shared().remove(remote + "/no such entry", connection.id));
    EXPECT_EQ(hiddenWork(remote + "/disk"), QStringList());
    EXPECT_EQ(treeOf(remote + "/disk/photos"), (QMap<QString, QByteArray>{{"new.jpg", "new picture"}}));
}

// A replace cut off (the tab closed, the program ended) while its new copy was arriving, or
// right after the old folder stepped aside: the next connection puts the old folder back and
// removes the new copy.
TEST_F(SFTPBrowserFaultsTest, AReplaceCutOffHalfWayIsUndoneByTheNextConnection)
{
    writeFile(remote + "/disk/photos/old.jpg", "old remote picture");
    for (const QString &path : {remote + "/disk", remote + "/disk/photos", remote + "/disk/photos/old.jpg"})
        owned(path);
    const QMap<QString, QByteArray> before = treeOf(remote + "/disk/photos");
    writeFile(localDir.filePath("up/photos/new.jpg"), "new picture");
    auto browser = openBrowser();
    const struct {
        const char *when;
        QString logged; // the connection is cut when this line is logged
        bool oldAside;
    } cases[] = {
        {"copy arriving", "Created directory: " + remote + "/disk/.photos.velmora-new-", false},
        {"old folder aside", "Renamed " + remote + "/disk/photos to ", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.when);
        alerts->answer(1); // Replace
        std::atomic<bool> cut{false};
        const QUuid id = connection.id;
        SystemLog::setSinkForTesting([&](const SystemLog::Record &record) {
            if (record.channel == QLatin1String("SFTPManager") && record.message.startsWith(c.logged) && !cut.exchange(true))
                SFTPManager::shared().disconnect(id);
        });
        waitForFuture(browser->uploadItems({QUrl::fromLocalFile(localDir.filePath("up/photos"))}, remote + "/disk"));
        SystemLog::setSinkForTesting({});
        ASSERT_TRUE(cut);
        EXPECT_EQ(QFileInfo::exists(remote + "/disk/photos"), !c.oldAside);
        EXPECT_FALSE(hiddenWork(remote + "/disk").isEmpty()) << "cut off with work left";

        ASSERT_TRUE(connectServer(connection, server->password()).ok());
        EXPECT_EQ(treeOf(remote + "/disk/photos"), before);
        EXPECT_EQ(hiddenWork(remote + "/disk"), QStringList());
    }
}

TEST_F(SFTPBrowserFaultsTest, AMergeDownloadNeverEntersOrWritesThroughALocalLink)
{
    // Elsewhere on the disk: a folder and a file that links inside the target point to.
    writeFile(localDir.filePath("elsewhere/inner/a.txt"), "not yours to change");
    writeFile(localDir.filePath("elsewhere/file.txt"), "nor this");
    ::chmod(QFile::encodeName(localDir.filePath("elsewhere/inner")).constData(), 0755);
    const QMap<QString, QByteArray> elsewhere = treeOf(localDir.filePath("elsewhere"));
    QDir(localDir.path()).mkpath("target/photos");
    ASSERT_EQ(::symlink(QFile::encodeName(localDir.filePath("elsewhere/inner")).constData(),
                        QFile::encodeName(localDir.filePath("target/photos/inner")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(localDir.filePath("elsewhere/file.txt")).constData(),
                        QFile::encodeName(localDir.filePath("target/photos/file.txt")).constData()), 0);
    writeFile(remote + "/photos/inner/a.txt", "remote a");
    writeFile(remote + "/photos/inner/b.txt", "remote b");
    writeFile(remote + "/photos/file.txt", "remote file");
    writeFile(remote + "/photos/plain.txt", "plain");
    auto browser = openBrowser();
    alerts->answer(0); // Merge
    waitForFuture(browser->downloadItems({browser->items().at(rowNamed(*browser, "photos"))},
                                         QUrl::fromLocalFile(localDir.filePath("target"))));
    EXPECT_EQ(treeOf(localDir.filePath("elsewhere")), elsewhere);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(localDir.filePath("elsewhere/inner")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(readFile(localDir.filePath("target/photos/plain.txt")), "plain");
    EXPECT_TRUE(QFileInfo(localDir.filePath("target/photos/inner")).isSymLink());
    EXPECT_TRUE(QFileInfo(localDir.filePath("target/photos/file.txt")).isSymLink());
    const QString status = browser->statusText();
    EXPECT_TRUE(status.startsWith("Download completed with 1 error(s): photos: ")) << status.toStdString();
    EXPECT_TRUE(status.contains("file.txt (a link is in its place here; left as it is)")) << status.toStdString();
    EXPECT_TRUE(status.contains("inner (a link is in its place here; left as it is)")) << status.toStdString();
}
