/*
 * Carries out tab commands by finding a side of the window, taking its tab strip and acting on
 * that strip. Sides and strips are looked up again on every call and may be null, in which case
 * that side is passed over. Searches that cover both sides go left first, which decides the result
 * when both would match. Moving a tab between sides detaches it from one strip before inserting it
 * into the other, with a shared pointer keeping it alive in between.
 */
#include "shell/MainWindowTabCommands.h"

#include "panes/PaneContainerController.h"
#include "panes/PaneTab.h"
#include "panes/PaneTabBarController.h"
#include "panes/PaneViewController.h"
#include "settings/PreferencesManager.h"
#include "shell/MainWindowController.h"

#include <QTimer>

#include <cstdio>

MainWindowTabCommands::MainWindowTabCommands(MainWindowController &window)
    : m_window(window)
{
}

void MainWindowTabCommands::registerActions()
{
    // Each acts on the active pane and does nothing without one.
    auto onActiveTabBar = [this](auto command) {
        // The active pane is read when the action fires, not when it is registered, so one handler
        // follows the user from pane to pane. `command` is copied into the handler because
        // registerActions() has returned by then.
        return [this, command](QAction *) {
            PaneContainerController *side = m_window.activePaneController();
            if (PaneTabBarController *tabBar = side ? side->tabBarController() : nullptr)
                command(side, tabBar);
        };
    };
    m_window.setActionHandler("newTab:", onActiveTabBar([](PaneContainerController *, PaneTabBarController *tabBar) {
        tabBar->addNewTab();
    }));
    m_window.setActionHandler("closeTab:", onActiveTabBar([](PaneContainerController *, PaneTabBarController *tabBar) {
        if (const std::shared_ptr<PaneTab> tab = tabBar->activeTab())
            tabBar->closeTab(tab);
    }));
    m_window.setActionHandler("selectNextTab:", onActiveTabBar([](PaneContainerController *side, PaneTabBarController *tabBar) {
        // The strip moves its selection first; activeTabChanged() then lets the container follow
        // the newly selected tab.
        tabBar->selectNextTab();
        side->activeTabChanged();
    }));
    m_window.setActionHandler("selectPreviousTab:", onActiveTabBar([](PaneContainerController *side, PaneTabBarController *tabBar) {
        tabBar->selectPreviousTab();
        side->activeTabChanged();
    }));
    m_window.setActionHandler("reopenLastClosedTab:", onActiveTabBar([](PaneContainerController *, PaneTabBarController *tabBar) {
        tabBar->reopenClosedTab();
    }));
    // Registered without the active-pane wrapper because it works on both sides and needs no
    // active one.
    m_window.setActionHandler("toggleTabBar:", [this](QAction *) { toggleTabBars(); });
}

void MainWindowTabCommands::openInNewTab(const QUrl &folder)
{
    PaneContainerController *side = m_window.activePaneController();
    PaneTabBarController *tabBar = side ? side->tabBarController() : nullptr;
    if (!tabBar)
        return;
    tabBar->addNewTab(folder);
}

std::shared_ptr<PaneTab> MainWindowTabCommands::findSFTPTab(const QUuid &connectionId) const
{
    for (const PaneContainerController *side : {m_window.leftPaneController(), m_window.rightPaneController()}) {
        const PaneTabBarController *tabBar = side ? side->tabBarController() : nullptr;
        if (!tabBar)
            continue;
        for (const std::shared_ptr<PaneTab> &tab : tabBar->tabs()) {
            // isRemote() is tested first, so the connection is read only from tabs that have one.
            if (tab->isRemote() && tab->contentType().connection().id == connectionId)
                return tab;
        }
    }
    return nullptr;
}

void MainWindowTabCommands::openInOtherPane(const QUrl &folder)
{
    PaneContainerController *other = m_window.otherPaneController();
    // With dual-pane mode on, the folder goes straight to the other pane's current view; when that
    // container has no local view, nothing happens. A hidden other pane takes the longer way
    // below, even if its container already exists.
    if (other && PreferencesManager::shared().showDualPane()) {
        if (PaneViewController *pane = other->paneViewController())
            pane->navigate(folder);
        return;
    }
    // Turns dual-pane mode on in every window; the pane is shown by the next turn.
    PreferencesManager::shared().setShowDualPane(true);
    // The other side is looked up again here, since the container seen before the switch may have
    // been null. Using the window controller as the timer's context drops the call if that
    // controller is destroyed first.
    QTimer::singleShot(0, &m_window, [this, folder] {
        PaneContainerController *shown = m_window.otherPaneController();
        if (PaneViewController *pane = shown ? shown->paneViewController() : nullptr)
            pane->navigate(folder);
    });
}

void MainWindowTabCommands::toggleTabBars()
{
    for (PaneContainerController *side : {m_window.leftPaneController(), m_window.rightPaneController()}) {
        if (PaneTabBarController *tabBar = side ? side->tabBarController() : nullptr)
            tabBar->toggleTabBar();
    }
}

void MainWindowTabCommands::receiveTabFromOtherPane(const TabDragData &data, int index, PaneContainerController *receiver)
{
    // The receiver is checked before the source is touched, so a tab is never detached without a
    // strip to take it.
    PaneTabBarController *target = receiver ? receiver->tabBarController() : nullptr;
    if (!target)
        return;
    // A tab of another window names a pane this window does not have.
    PaneTabBarController *source = nullptr;
    for (PaneContainerController *side : {m_window.leftPaneController(), m_window.rightPaneController()}) {
        PaneTabBarController *tabBar = side ? side->tabBarController() : nullptr;
        if (tabBar && tabBar->paneId() == data.sourcePaneId) {
            source = tabBar;
            break;
        }
    }
    if (!source)
        return;
    // This copy of the shared pointer owns the tab between detachTab() and insertTab(), when
    // neither strip need hold it.
    std::shared_ptr<PaneTab> tab;
    for (const std::shared_ptr<PaneTab> &candidate : source->tabs()) {
        if (candidate->id() == data.tabId) {
            tab = candidate;
            break;
        }
    }
    // The source keeps its last local tab.
    if (!tab || !source->detachTab(tab))
        return;
    target->insertTab(tab, index);
    // The pane that took the drop becomes the active one, so the commands that follow act on the
    // moved tab's side.
    m_window.setActivePane(receiver);
}

void MainWindowTabCommands::handleTabTearOff(const std::shared_ptr<PaneTab> &tab, const QPoint &screenPoint)
{
    if (!tab)
        return;
    const QString line = QStringLiteral("Velmora: Tab tear-off requested for '%1' at (%2, %3)")
                             .arg(tab->title())
                             .arg(screenPoint.x())
                             .arg(screenPoint.y());
    std::printf("%s\n", qPrintable(line));
    // Standard output is usually buffered when it is not a terminal; flushing makes the line
    // appear at once.
    std::fflush(stdout);
}
