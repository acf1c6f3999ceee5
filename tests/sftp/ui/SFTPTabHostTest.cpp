#include "../SFTPServerFixture.h"

#include "panes/PaneTab.h"
#include "panes/PaneTabBarController.h"
#include "panes/PaneViewController.h"
#include "sftp/ui/SFTPBrowserViewController.h"
#include "sftp/ui/SFTPDragSession.h"
#include "sftp/ui/SFTPTabHost.h"
#include "support/EventLoop.h"

class SFTPTabHostTest : public SFTPServerTest
{
protected:
    std::unique_ptr<PaneTabBarController> makeTabBar()
    {
        auto tabBar = std::make_unique<PaneTabBarController>();
        tabBar->onNewTabRequested = [] { return std::make_unique<PaneViewController>(); };
        SFTPTabHost::install(*tabBar, [this] { return QList<PaneTabBarController *>{left.get(), right.get()}; }, session);
        tabBar->view();
        tabBar->addNewTab();
        return tabBar;
    }

    SFTPDragSession session;
    std::unique_ptr<PaneTabBarController> left;
    std::unique_ptr<PaneTabBarController> right;
};

TEST_F(SFTPTabHostTest, ClosingATabDisconnectsTheServerOnlyWhenNoOtherTabShowsIt)
{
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

    right->closeTab(rightTab);
    EXPECT_TRUE(waitUntil([&] { return SFTPManager::shared().connectionState(id) == SFTPConnectionState::disconnected(); }, 60000));
    right.reset();
    left.reset();
}
