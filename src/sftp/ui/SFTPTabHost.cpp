#include "sftp/ui/SFTPTabHost.h"

#include "panes/PaneTab.h"
#include "panes/PaneTabBarController.h"
#include "panes/PaneViewController.h"
#include "sftp/SFTPConnectionStore.h"
#include "sftp/SFTPManager.h"
#include "sftp/ui/SFTPBrowserViewController.h"
#include "sftp/ui/SFTPPaneDropHandler.h"

std::unique_ptr<SFTPTabContent> SFTPTabHost::makeBrowser(const TabContentType::Connection &connection)
{
    for (const SFTPConnection &saved : SFTPConnectionStore::shared().connections()) {
        if (saved.id == connection.id)
            return std::make_unique<SFTPBrowserViewController>(saved);
    }
    SFTPConnection unsaved;
    unsaved.id = connection.id;
    unsaved.name = connection.name;
    return std::make_unique<SFTPBrowserViewController>(unsaved);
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

void SFTPTabHost::install(PaneTabBarController &tabBar, TabBars allTabBars)
{
    tabBar.onSFTPBrowserRequested = &SFTPTabHost::makeBrowser;
    // Local panes take remote entries dropped on them.
    for (const std::shared_ptr<PaneTab> &tab : tabBar.tabs()) {
        if (PaneViewController *pane = tab->paneViewController(); pane && !pane->sftpDropHandler())
            pane->setSftpDropHandler(std::make_unique<SFTPPaneDropHandler>());
    }
    if (auto makePane = tabBar.onNewTabRequested) {
        tabBar.onNewTabRequested = [makePane] {
            auto pane = makePane();
            if (pane && !pane->sftpDropHandler())
                pane->setSftpDropHandler(std::make_unique<SFTPPaneDropHandler>());
            return pane;
        };
    }
    tabBar.onDisconnectRequested = [allTabBars](const QUuid &id) {
        // Another tab on the same server keeps its session.
        if (!connectionInUse(id, allTabBars ? allTabBars() : QList<PaneTabBarController *>{}))
            SFTPManager::shared().disconnect(id);
    };
}
