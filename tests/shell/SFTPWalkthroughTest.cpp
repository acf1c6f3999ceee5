#include "MainWindowTestFixture.h"

#include "panes/ClickableTableView.h"
#include "panes/PaneTab.h"
#include "panes/PaneTabBarController.h"
#include "settings/PreferencesManager.h"
#include "sftp/SFTPConnectionStore.h"
#include "sftp/SFTPManager.h"
#include "sftp/ui/SFTPBrowserViewController.h"
#include "sftp/ui/SFTPConnectionController.h"
#include "shell/MainMenuBar.h"
#include "shell/MainWindowSFTPCommands.h"
#include "shell/StatusBarController.h"
#include "support/AwaitFuture.h"
#include "support/TestFiles.h"
#include "support/TestSshServer.h"
#include "support/UserInput.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>

#include <random>

#include <unistd.h>

namespace {

// Bytes no simple transfer fault (a lost or repeated chunk, a truncated end) leaves unchanged.
QByteArray noise(int size, unsigned seed)
{
    std::mt19937 generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(generator() & 0xff);
    return bytes;
}

} // namespace

// A user's session with a remote server in the application's window, through its menus, keys
// and mouse: Connect to Server with an sftp address, the server saved in the connection sheet,
// its unknown key accepted, a folder browsed, files pasted up from the other pane, one renamed,
// both dragged down into the other pane, deleted, and the tabs closed.
class SFTPWalkthroughTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        delegate = std::make_unique<AppDelegate>();
        delegate->setupMenuBar();
        bar = delegate->mainMenuBar();
    }

    void TearDown() override
    {
        delegate.reset();
        PreferencesManager::shared().setShowDualPane(true);
        MainWindowTest::TearDown();
    }

    // Chooses the menu bar's item as the user does: only an enabled item does anything.
    bool choose(const QByteArray &action) const
    {
        bar->validateItems();
        for (QAction *item : bar->itemsFor(action)) {
            if (item->isEnabled()) {
                item->trigger();
                QCoreApplication::processEvents();
                return true;
            }
        }
        return false;
    }

    static void focus(QWidget *widget)
    {
        widget->setFocus();
        EXPECT_TRUE(waitUntil([widget] { return QApplication::focusWidget() == widget; }));
    }

    static void press(QWidget *target, int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        QCoreApplication::processEvents();
    }

    static void doubleClickRow(QTableView *table, int row)
    {
        QWidget *viewport = table->viewport();
        const QPoint point = table->visualRect(table->model()->index(row, 0)).center();
        const QPoint global = viewport->mapToGlobal(point);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                  QEvent::MouseButtonRelease}) {
            const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent event(type, point, global, Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(viewport, &event);
        }
        QCoreApplication::processEvents();
    }

    static QTableView *tableOf(SFTPBrowserViewController *browser)
    {
        return browser->view()->findChild<QTableView *>(QStringLiteral("sftpTable"));
    }

    static SFTPBrowserViewController *activeBrowser(PaneContainerController *side)
    {
        const std::shared_ptr<PaneTab> tab = side->tabBarController()->activeTab();
        return tab ? dynamic_cast<SFTPBrowserViewController *>(tab->sftpBrowser()) : nullptr;
    }

    static bool listed(SFTPBrowserViewController *browser, const QStringList &names)
    {
        return waitUntil([&] {
            if (browser->isLoading())
                return false;
            QStringList shown;
            for (const SFTPFileItem &item : browser->items())
                shown << item.name;
            return shown == names;
        }, 60000);
    }

    static void selectNames(SFTPBrowserViewController *browser, const QStringList &names)
    {
        QList<int> rows;
        for (int row = 0; row < browser->items().size(); ++row) {
            if (names.contains(browser->items().at(row).name))
                rows << row;
        }
        browser->selectRows(rows);
    }

    std::unique_ptr<AppDelegate> delegate;
    MainMenuBar *bar = nullptr;
};

TEST_F(SFTPWalkthroughTest, ConnectBrowsePasteDragRenameDeleteAndClose)
{
    TestSshServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "no sshd for the test: " << server.failure().toStdString();
    const QString remote = server.scratch();
    QDir(remote).mkpath(QStringLiteral("inbox"));
    ASSERT_EQ(::chown(QFile::encodeName(remote + "/inbox").constData(), QFileInfo(remote).ownerId(),
                      QFileInfo(remote).groupId()), 0);
    const QByteArray photo = noise(300000, 7);
    const QByteArray notes = "first line\nsecond line\n";
    writeFile(at(QStringLiteral("beta/photo.bin")), photo);
    writeFile(at(QStringLiteral("beta/notes.txt")), notes);

    MainWindowController *window = openKeyWindow(*delegate, url(at(QStringLiteral("alpha"))));
    ASSERT_TRUE(show(rightPane(*window), at(QStringLiteral("beta"))));
    PaneContainerController *left = window->leftPaneController();
    PaneContainerController *right = window->rightPaneController();
    focus(leftPane(*window)->tableView());

    // Go > Connect to Server with an address of no saved server: the sheet opens filled from it.
    const QString address = QStringLiteral("sftp://%1@%2:%3%4")
                                .arg(TestSshServer::userName, server.host())
                                .arg(server.port())
                                .arg(remote);
    alerts->answer(0, address);
    ASSERT_TRUE(choose("connectServer:"));
    SFTPConnectionController *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window->window()->findChild<SFTPConnectionController *>()) != nullptr; }));
    EXPECT_EQ(sheet->hostField()->text(), server.host());
    EXPECT_EQ(sheet->portField()->text(), QString::number(server.port()));
    EXPECT_EQ(sheet->usernameField()->text(), TestSshServer::userName);
    EXPECT_EQ(sheet->defaultPathField()->text(), remote);
    EXPECT_EQ(sheet->saveButton()->text(), QStringLiteral("Add"));

    // Add: the server is saved, its unknown key shown and accepted, and it opens in a tab.
    sheet->passwordField()->setText(server.password());
    const qsizetype alertsBefore = qsizetype(alerts->shown().size());
    alerts->answer(1); // Accept
    sheet->saveButton()->click();
    ASSERT_EQ(SFTPConnectionStore::shared().connections().size(), 1);
    const SFTPConnection saved = SFTPConnectionStore::shared().connections().first();
    SFTPBrowserViewController *browser = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (browser = activeBrowser(left)) != nullptr; }, 60000));
    ASSERT_EQ(qsizetype(alerts->shown().size()), alertsBefore + 1);
    const AlertPresenter::Alert &keyQuestion = alerts->shown().back();
    EXPECT_EQ(keyQuestion.title, QStringLiteral("Unknown Host Key"));
    EXPECT_TRUE(keyQuestion.message.contains(server.hostKeyFingerprint())) << keyQuestion.message.toStdString();
    EXPECT_TRUE(readFile(tempHome.home() + "/.ssh/known_hosts").contains(QString::number(server.port()).toUtf8()));
    ASSERT_TRUE(listed(browser, {"inbox"}));
    EXPECT_EQ(browser->currentRemotePath(), remote);
    EXPECT_EQ(left->tabBarController()->activeTab()->title(), saved.name);
    EXPECT_EQ(SFTPManager::shared().connectionState(saved.id), SFTPConnectionState::connected());

    // Browse into the folder with a double click.
    QTableView *table = tableOf(browser);
    ASSERT_TRUE(table);
    doubleClickRow(table, 0);
    ASSERT_TRUE(listed(browser, {}));
    EXPECT_EQ(browser->currentRemotePath(), remote + "/inbox");

    // Copy two files in the right pane, paste them into the remote folder.
    PaneViewController *local = rightPane(*window);
    focus(local->tableView());
    ClickableTableView *localTable = local->tableView();
    for (int row = 0; row < local->displayedItems().size(); ++row) {
        if (local->displayedItems().at(row).name != QLatin1String("three.txt"))
            localTable->selectionModel()->select(localTable->model()->index(row, 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QCoreApplication::processEvents();
    ASSERT_EQ(local->selectionManager().selectedCount(), 2);
    ASSERT_TRUE(choose("copy:"));
    focus(table);
    ASSERT_TRUE(choose("paste:"));
    ASSERT_TRUE(listed(browser, {"notes.txt", "photo.bin"}));
    EXPECT_EQ(readFile(remote + "/inbox/photo.bin"), photo);
    EXPECT_EQ(readFile(remote + "/inbox/notes.txt"), notes);

    // F2 renames the selected row.
    selectNames(browser, {"photo.bin"});
    alerts->answer(0, QStringLiteral("picture.bin"));
    press(table, Qt::Key_F2);
    ASSERT_TRUE(listed(browser, {"notes.txt", "picture.bin"}));
    EXPECT_EQ(alerts->shown().back().title, QStringLiteral("Rename"));
    EXPECT_EQ(readFile(remote + "/inbox/picture.bin"), photo);

    // Drag both rows onto the other pane, now on the empty "gamma".
    ASSERT_TRUE(show(local, at(QStringLiteral("gamma"))));
    // Chosen with the mouse, which makes the remote tab's pane the active one.
    UserInput::click(table->viewport(), table->visualRect(table->model()->index(0, 0)).center());
    UserInput::click(table->viewport(), table->visualRect(table->model()->index(1, 0)).center(), Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return window->activePaneController() == left; }));
    ASSERT_EQ(browser->selectedItems().size(), 2);
    std::unique_ptr<QMimeData> dragged = browser->beginDrag();
    ASSERT_TRUE(dragged);
    QWidget *viewport = local->tableView()->viewport();
    const QPoint below(20, viewport->height() - 10);
    QDragEnterEvent enter(below, Qt::CopyAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(below), Qt::CopyAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(drop.isAccepted());
    browser->endDrag(drop.dropAction());
    ASSERT_TRUE(waitUntil([&] {
        return QFile::exists(at(QStringLiteral("gamma/picture.bin"))) && QFile::exists(at(QStringLiteral("gamma/notes.txt")));
    }, 60000));
    ASSERT_TRUE(waitUntil([&] { return local->displayedItems().size() == 2; }, 60000));
    EXPECT_EQ(readFile(at(QStringLiteral("gamma/picture.bin"))), photo);
    EXPECT_EQ(readFile(at(QStringLiteral("gamma/notes.txt"))), notes);
    // The status bar describes the folder that received them, no longer "Empty folder".
    EXPECT_EQ(window->activePaneController(), right);
    const QString received = QStringLiteral("2 items (%1)").arg(StatusBarController::sizeText(photo.size() + notes.size()));
    EXPECT_TRUE(waitUntil([&] { return window->statusBar()->directoryInfoLabel()->text() == received; }))
        << window->statusBar()->directoryInfoLabel()->text().toStdString();

    // Delete, confirmed, removes both from the server.
    focus(table);
    selectNames(browser, {"notes.txt", "picture.bin"});
    alerts->answer(0); // Delete
    press(table, Qt::Key_Delete);
    ASSERT_TRUE(listed(browser, {}));
    EXPECT_EQ(alerts->shown().back().title, QStringLiteral("Delete 2 item(s)?"));
    EXPECT_FALSE(QFile::exists(remote + "/inbox/picture.bin"));
    EXPECT_FALSE(QFile::exists(remote + "/inbox/notes.txt"));
    EXPECT_EQ(readFile(at(QStringLiteral("beta/photo.bin"))), photo) << "the pasted originals stay";

    // A second tab of the server in the other pane keeps it connected when the first closes.
    window->setActivePane(left);
    window->sftpCommands().openSFTPInOtherPane(saved);
    EXPECT_EQ(window->activePaneController(), left);
    SFTPBrowserViewController *second = activeBrowser(right);
    ASSERT_TRUE(second);
    ASSERT_TRUE(listed(second, {"inbox"}));
    ASSERT_TRUE(choose("closeTab:"));
    EXPECT_FALSE(activeBrowser(left));
    QCoreApplication::processEvents();
    EXPECT_TRUE(awaitResult(SFTPManager::shared().listDirectory(remote, saved.id)).ok());
    EXPECT_EQ(SFTPManager::shared().connectionState(saved.id), SFTPConnectionState::connected());
    window->setActivePane(right);
    ASSERT_TRUE(choose("closeTab:"));
    EXPECT_TRUE(waitUntil([&] { return SFTPManager::shared().connectionState(saved.id) == SFTPConnectionState::disconnected(); }, 60000));
}

TEST_F(SFTPWalkthroughTest, ClosingTheWindowOverARunningTransferAsksFirst)
{
    TestSshServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "no sshd for the test: " << server.failure().toStdString();
    ASSERT_TRUE(server.writeKnownHosts(tempHome.home()));
    writeFile(server.scratch() + "/big.bin", QByteArray(8 * 1024 * 1024, 'b'));
    const SFTPConnection connection = SFTPConnection::make(QStringLiteral("Test server"), server.host(), server.port(),
                                                           TestSshServer::userName, SFTPAuthMethod::password());
    ASSERT_TRUE(awaitResult(SFTPManager::shared().connect(connection, server.password())).ok());

    MainWindowController *window = openKeyWindow(*delegate, url(at(QStringLiteral("alpha"))));
    const QPointer<QMainWindow> shown(window->window());
    auto *browser = dynamic_cast<SFTPBrowserViewController *>(
        window->leftPaneController()->tabBarController()->addSFTPTab({connection.id, connection.name})->sftpBrowser());
    ASSERT_TRUE(browser);
    browser->view();
    // A server that stopped answering keeps the download running for as long as the test needs.
    server.stopConnections();
    SFTPFileItem big;
    big.name = QStringLiteral("big.bin");
    big.path = server.scratch() + "/big.bin";
    browser->downloadItems({big}, url(at(QStringLiteral("gamma"))));
    ASSERT_TRUE(browser->hasRunningTransfers());

    const size_t alertsBefore = alerts->shown().size();
    alerts->answer(1); // Cancel
    EXPECT_FALSE(shown->close());
    ASSERT_EQ(alerts->shown().size(), alertsBefore + 1);
    EXPECT_EQ(alerts->shown().back().title, QStringLiteral("Transfers in Progress"));
    EXPECT_EQ(alerts->shown().back().buttons, QStringList({"Close Window", "Cancel"}));
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(browser->hasRunningTransfers());

    alerts->answer(0); // Close Window
    shown->close();
    EXPECT_EQ(alerts->shown().size(), alertsBefore + 2) << "asked once more, not again after the answer";
    EXPECT_TRUE(waitUntil([&] { return !shown || !shown->isVisible(); }));
    server.resumeConnections();
    EXPECT_TRUE(waitUntil([&] { return SFTPManager::shared().connectionState(connection.id) == SFTPConnectionState::disconnected(); }, 60000));
}
