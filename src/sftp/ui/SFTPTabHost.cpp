#include "sftp/ui/SFTPTabHost.h"

#include "panes/PaneTab.h"
#include "panes/PaneTabBarController.h"
#include "panes/PaneViewController.h"
#include "sftp/SFTPConnectionStore.h"
#include "sftp/SFTPManager.h"
#include "sftp/ui/SFTPBrowserViewController.h"
#include "sftp/ui/SFTPPaneDropHandler.h"
#include "sftp/ui/SFTPTransferBatch.h"

#include <QPointer>
#include <QWidget>

namespace {

// Every tab bar the host was installed on, in all windows (GUI thread only): a server stays
// connected while a tab of any window shows it.
QList<QPointer<PaneTabBarController>> &installedTabBars()
{
    static QList<QPointer<PaneTabBarController>> bars;
    bars.removeAll(nullptr);
    return bars;
}

QList<PaneTabBarController *> liveTabBars(const QList<PaneTabBarController *> &leaving = {})
{
    QList<PaneTabBarController *> bars;
    for (const QPointer<PaneTabBarController> &bar : installedTabBars()) {
        if (bar && !leaving.contains(bar.data()))
            bars.append(bar.data());
    }
    return bars;
}

} // namespace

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

int SFTPTabHost::runningTransfers(const QList<PaneTabBarController *> &tabBars)
{
    int running = 0;
    for (const PaneTabBarController *tabBar : tabBars) {
        if (!tabBar)
            continue;
        for (const std::shared_ptr<PaneTab> &tab : tabBar->tabs()) {
            if (const auto *browser = dynamic_cast<const SFTPBrowserViewController *>(tab->sftpBrowser()))
                running += browser->runningTransferCount();
        }
    }
    return running;
}

bool SFTPTabHost::askBeforeClosingWindow(TabBars tabBars, bool lastWindow, QWidget *window, std::function<void()> close)
{
    const int running = lastWindow ? SFTPTransferBatch::runningCount() : runningTransfers(tabBars());
    if (running <= 0)
        return false;
    SFTPTransferBatch::askBeforeStopping(
        running, QObject::tr("Close Window"), window, [tabBars, lastWindow, close = std::move(close)] {
            if (lastWindow) {
                SFTPTransferBatch::cancelAll();
            } else {
                for (const PaneTabBarController *tabBar : tabBars()) {
                    if (!tabBar)
                        continue;
                    for (const auto &tab : tabBar->tabs()) {
                        if (auto *browser = dynamic_cast<SFTPBrowserViewController *>(tab->sftpBrowser()))
                            browser->cancelRunningWork();
                    }
                }
            }
            close();
        });
    return true;
}

void SFTPTabHost::install(PaneTabBarController &tabBar, SFTPDragSession &dragSession)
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
    if (!installedTabBars().contains(&tabBar))
        installedTabBars().append(&tabBar);
    tabBar.onDisconnectRequested = [](const QUuid &id) {
        // Another tab on the same server, in this window or another, keeps its session.
        if (!connectionInUse(id, liveTabBars()))
            SFTPManager::shared().disconnect(id);
    };
}

void SFTPTabHost::windowClosing(const QList<PaneTabBarController *> &tabBars)
{
    const QList<PaneTabBarController *> others = liveTabBars(tabBars);
    QList<QUuid> shown;
    for (const PaneTabBarController *tabBar : tabBars) {
        if (!tabBar)
            continue;
        for (const auto &tab : tabBar->tabs()) {
            if (tab->isRemote() && !shown.contains(tab->contentType().connection().id))
                shown.append(tab->contentType().connection().id);
        }
    }
    for (const QUuid &id : std::as_const(shown)) {
        if (!connectionInUse(id, others))
            SFTPManager::shared().disconnect(id);
    }
}
