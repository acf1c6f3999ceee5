#include "sftp/ui/SFTPTabHost.h"

#include "panes/PaneTab.h"
#include "panes/PaneTabBarController.h"
#include "panes/PaneViewController.h"
#include "sftp/SFTPConnectionStore.h"
#include "sftp/SFTPManager.h"
#include "sftp/ui/SFTPBrowserViewController.h"
#include "sftp/ui/SFTPPaneDropHandler.h"
#include "sftp/ui/SFTPTransferBatch.h"

#include <QWidget>

std::unique_ptr<SFTPTabContent> SFTPTabHost::makeBrowser(const TabContentType::Connection &connection,
                                                         SFTPDragSession *dragSession)
{
    SFTPConnection shown;
    shown.id = connection.id;
    shown.name = connection.name;
    for (const SFTPConnection &saved : SFTPConnectionStore::shared().connections()) {
        if (saved.id == connection.id) {
            shown = saved;
            break;
        }
    }
    auto browser = std::make_unique<SFTPBrowserViewController>(shown);
    browser->setDragSession(dragSession);
    return browser;
}

bool SFTPTabHost::connectionInUse(const QUuid &id, const QList<PaneTabBarController *> &tabBars)
{
    for (const PaneTabBarController *tabBar : tabBars) {
        if (!tabBar)
            continue;
        for (const std::shared_ptr<PaneTab> &tab : tabBar->tabs()) {
            if (tab->isRemote() && tab->contentType().connection().id == id)
                return true;
        }
    }
    return false;
}

void SFTPTabHost::install(PaneTabBarController &tabBar, TabBars allTabBars, SFTPDragSession &dragSession)
{
    SFTPDragSession *session = &dragSession;
    tabBar.onSFTPBrowserRequested = [session](const TabContentType::Connection &connection) {
        return makeBrowser(connection, session);
    };
    // Local panes take remote entries dropped on them.
    for (const std::shared_ptr<PaneTab> &tab : tabBar.tabs()) {
        if (PaneViewController *pane = tab->paneViewController(); pane && !pane->sftpDropHandler())
            pane->setSftpDropHandler(std::make_unique<SFTPPaneDropHandler>(dragSession));
    }
    if (auto makePane = tabBar.onNewTabRequested) {
        tabBar.onNewTabRequested = [makePane, session] {
            auto pane = makePane();
            if (pane && !pane->sftpDropHandler())
                pane->setSftpDropHandler(std::make_unique<SFTPPaneDropHandler>(*session));
            return pane;
        };
    }
    // A tab whose transfers still run closes only after asking.
    tabBar.onTabClosing = [](const std::shared_ptr<PaneTab> &tab, std::function<void()> close) {
        auto *browser = dynamic_cast<SFTPBrowserViewController *>(tab->sftpBrowser());
        if (!browser || !browser->hasRunningTransfers())
            return false;
        QWidget *window = browser->view() ? browser->view()->window() : nullptr;
        SFTPTransferBatch::askBeforeStopping(browser->runningTransferCount(), QObject::tr("Close Tab"), window,
                                             std::move(close));
        return true;
    };
    tabBar.onDisconnectRequested = [allTabBars](const QUuid &id) {
        // Another tab on the same server keeps its session.
        if (!connectionInUse(id, allTabBars ? allTabBars() : QList<PaneTabBarController *>{}))
            SFTPManager::shared().disconnect(id);
    };
}
