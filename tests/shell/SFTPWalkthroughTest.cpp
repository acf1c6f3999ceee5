#include "MainWindowTestFixture.h"

#include "panes/PaneDragDrop.h"
#include "panes/PaneTab.h"
#include "panes/PaneTabBarController.h"
#include "settings/PreferencesManager.h"
#include "sftp/SFTPDragData.h"
#include "sftp/SFTPManager.h"
#include "sftp/ui/SFTPBrowserViewController.h"
#include "sftp/ui/SFTPConnectionController.h"
#include "sftp/ui/SFTPDragSession.h"
#include "support/AwaitFuture.h"
#include "support/TestSshServer.h"
#include "support/TestFiles.h"

#include <QLabel>
#include <QLineEdit>
#include <QMimeData>

#include <unistd.h>

// A user's session with a remote server in the main window: the server is added in the
// connection sheet (its key accepted there), opened as a tab, browsed, filled from the left
// pane, emptied into it, and closed.
class SFTPWalkthroughTest : public MainWindowTest
{
protected:
    void TearDown() override
    {
        PreferencesManager::shared().setShowDualPane(true);
        MainWindowTest::TearDown();
    }
};

TEST_F(SFTPWalkthroughTest, AddBrowseTransferRenameDeleteAndClose)
{
    TestSshServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "no sshd for the test: " << server.failure().toStdString();
    auto window = openWindow();
    ASSERT_TRUE(show(leftPane(*window), at(QStringLiteral("alpha"))));
    PaneTabBarController *left = window->leftPaneController()->tabBarController();
    PaneTabBarController *right = window->rightPaneController()->tabBarController();

    // The sheet: Test meets an unknown key, the user accepts it, and the sheet hands on the server.
    SFTPConnectionController sheet(std::nullopt);
    sheet.nameField()->setText(QStringLiteral("Loopback"));
    sheet.hostField()->setText(server.host());
    sheet.portField()->setText(QString::number(server.port()));
    sheet.usernameField()->setText(TestSshServer::userName);
    sheet.passwordField()->setText(server.password());
    alerts->answer(1); // Accept
    sheet.testConnection();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isTesting(); }, 60000));
    ASSERT_EQ(sheet.testStatusLabel()->text(), QStringLiteral("Success!"));
    std::optional<SFTPConnection> saved;
    std::optional<QString> password;
    sheet.onSave = [&](const SFTPConnection &connection, const std::optional<QString> &typed) {
        saved = connection;
        password = typed;
    };
    sheet.saveAction();
    ASSERT_TRUE(saved);
    ASSERT_TRUE(awaitResult(SFTPManager::shared().connect(*saved, password)).ok());

    // Open it as a tab on the right and browse into a folder.
    const QString remote = server.scratch();
    const std::shared_ptr<PaneTab> tab = right->addSFTPTab({saved->id, saved->name});
    ASSERT_TRUE(tab);
    auto *browser = dynamic_cast<SFTPBrowserViewController *>(tab->sftpBrowser());
    ASSERT_TRUE(browser);
    browser->view();
    ASSERT_TRUE(waitUntil([&] { return !browser->isLoading(); }, 60000));
    QDir(remote).mkpath(QStringLiteral("inbox"));
    ASSERT_EQ(::chown(QFile::encodeName(remote + "/inbox").constData(), QFileInfo(remote).ownerId(),
                      QFileInfo(remote).groupId()), 0);
    waitForFuture(browser->loadDirectory(remote, true));
    ASSERT_EQ(browser->items().size(), 1);
    browser->rowActivated(0);
    ASSERT_TRUE(waitUntil([&] { return !browser->isLoading() && browser->currentRemotePath() == remote + "/inbox"; }, 60000));

    // Two local files dropped on the list go up.
    QMimeData local;
    local.setUrls({url(at(QStringLiteral("alpha/one.txt"))), url(at(QStringLiteral("alpha/two.txt")))});
    ASSERT_TRUE(browser->acceptDrop(&local, -1));
    ASSERT_TRUE(waitUntil([&] { return browser->items().size() == 2 && !browser->isLoading(); }, 60000));
    EXPECT_EQ(readFile(remote + "/inbox/one.txt"), readFile(at(QStringLiteral("alpha/one.txt"))));
    EXPECT_EQ(readFile(remote + "/inbox/two.txt"), readFile(at(QStringLiteral("alpha/two.txt"))));

    // Rename one, then drag both rows onto the left pane's "gamma" folder.
    waitForFuture(browser->renameTo(browser->items().at(0), QStringLiteral("renamed.txt")));
    ASSERT_TRUE(waitUntil([&] { return !browser->isLoading() && browser->items().at(0).name == "renamed.txt"; }, 60000));
    ASSERT_TRUE(show(leftPane(*window), at(QStringLiteral("gamma"))));
    const std::unique_ptr<QMimeData> dragged = browser->dragMimeData({0, 1});
    SFTPDragSession::shared().begin(dragged->data(SFTPDragData::pasteboardType));
    EXPECT_EQ(leftPane(*window)->dragDrop().validateDrop(dragged.get(), std::nullopt, Qt::NoModifier), Qt::CopyAction);
    EXPECT_TRUE(leftPane(*window)->dragDrop().acceptDrop(dragged.get(), std::nullopt, Qt::NoModifier));
    SFTPDragSession::shared().end();
    ASSERT_TRUE(waitUntil([&] {
        return QFile::exists(at(QStringLiteral("gamma/renamed.txt"))) && QFile::exists(at(QStringLiteral("gamma/two.txt")));
    }, 60000));
    EXPECT_EQ(readFile(at(QStringLiteral("gamma/renamed.txt"))), readFile(at(QStringLiteral("alpha/one.txt"))));
    EXPECT_EQ(readFile(at(QStringLiteral("gamma/two.txt"))), readFile(at(QStringLiteral("alpha/two.txt"))));

    // Delete both on the server.
    waitForFuture(browser->deleteItems(browser->items()));
    ASSERT_TRUE(waitUntil([&] { return !browser->isLoading() && browser->items().isEmpty(); }, 60000));
    EXPECT_FALSE(QFile::exists(remote + "/inbox/renamed.txt"));

    // A second tab on the same server keeps it connected when the first one closes.
    const std::shared_ptr<PaneTab> second = left->addSFTPTab({saved->id, saved->name});
    right->closeTab(tab);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(awaitResult(SFTPManager::shared().listDirectory(remote, saved->id)).ok());
    left->closeTab(second);
    EXPECT_TRUE(waitUntil([&] { return SFTPManager::shared().connectionState(saved->id) == SFTPConnectionState::disconnected(); }, 60000));
}
