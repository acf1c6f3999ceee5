#include "../SFTPServerFixture.h"

#include "panes/PaneTab.h"
#include "panes/PaneTabBarController.h"
#include "panes/PaneViewController.h"
#include "sftp/ui/SFTPBrowserViewController.h"
#include "sftp/ui/SFTPDragSession.h"
#include "sftp/ui/SFTPTabHost.h"
#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>

class SFTPTabHostTest : public SFTPServerTest
{
protected:
    // A tab bar with the host installed, in a window of its own or beside another.
    std::unique_ptr<PaneTabBarController> makeTabBar()
    {
        auto tabBar = std::make_unique<PaneTabBarController>();
        tabBar->onNewTabRequested = [] { return std::make_unique<PaneViewController>(); };
        SFTPTabHost::install(*tabBar, session);
        tabBar->view();
        tabBar->addNewTab();
        return tabBar;
    }

    SFTPDragSession session;
    std::unique_ptr<PaneTabBarController> left;
    std::unique_ptr<PaneTabBarController> right;
};

TEST_F(SFTPTabHostTest, ClosingATabOrWindowDisconnectsTheServerOnlyWhenNoOtherTabShowsIt)
{
    for (const bool twoWindows : {false, true}) {
        SCOPED_TRACE(twoWindows ? "two windows" : "one window");
        const QUuid id = connectedId();
        left = makeTabBar();
        right = makeTabBar();
        const auto leftTab = left->addSFTPTab({id, QStringLiteral("Test server")});
        const auto rightTab = right->addSFTPTab({id, QStringLiteral("Test server")});
        ASSERT_TRUE(leftTab && rightTab);
        ASSERT_TRUE(dynamic_cast<SFTPBrowserViewController *>(leftTab->sftpBrowser()));

        left->closeTab(leftTab);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(awaitResult(SFTPManager::shared().listDirectory(QStringLiteral("/"), id)).ok());
        EXPECT_EQ(SFTPManager::shared().connectionState(id), SFTPConnectionState::connected());

        // The last tab goes with its tab, or with its whole window.
        if (twoWindows)
            SFTPTabHost::windowClosing({right.get()});
        else
            right->closeTab(rightTab);
        EXPECT_TRUE(waitUntil([&] { return SFTPManager::shared().connectionState(id) == SFTPConnectionState::disconnected(); }, 60000));
        right.reset();
        left.reset();
    }
}

TEST_F(SFTPTabHostTest, ATabWithATransferRunningClosesOnlyAfterAsking)
{
    ScriptedAlertPresenter &alerts = ScriptedAlertPresenter::installNew();
    const QUuid id = connectedId();
    writeFile(server->scratch() + "/big.bin", QByteArray(8 * 1024 * 1024, 'b'));
    left = makeTabBar();
    const auto tab = left->addSFTPTab({id, QStringLiteral("Test server")});
    auto *browser = dynamic_cast<SFTPBrowserViewController *>(tab->sftpBrowser());
    ASSERT_TRUE(browser);
    browser->view();
    // A server that stopped answering keeps the transfer running for as long as the test needs.
    server->stopConnections();
    SFTPFileItem big;
    big.name = "big.bin";
    big.path = server->scratch() + "/big.bin";
    QTemporaryDir target;
    browser->downloadItems({big}, QUrl::fromLocalFile(target.path()));
    ASSERT_TRUE(browser->hasRunningTransfers());

    const qsizetype tabs = left->tabs().size();
    alerts.answer(1); // Cancel
    left->closeTab(tab);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown().back().title, "Transfers in Progress");
    EXPECT_EQ(alerts.shown().back().buttons, QStringList({"Close Tab", "Cancel"}));
    EXPECT_EQ(left->tabs().size(), tabs);
    EXPECT_TRUE(browser->hasRunningTransfers());

    alerts.answer(0); // Close Tab
    left->closeTab(tab);
    EXPECT_EQ(left->tabs().size(), tabs - 1);
    EXPECT_TRUE(waitUntil([&] { return SFTPManager::shared().connectionState(id) == SFTPConnectionState::disconnected(); }, 60000))
        << "closing the last tab of the server really disconnects, also from a stalled one";
    server->resumeConnections();
    left.reset();
}
