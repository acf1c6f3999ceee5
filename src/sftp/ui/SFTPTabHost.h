#pragma once

#include "panes/TabContentType.h"

#include <QList>
#include <QUuid>

#include <functional>
#include <memory>

class PaneTabBarController;
class QWidget;
class SFTPDragSession;
class SFTPTabContent;

// Hooks a pane's tab bar up to the SFTP browser: remote tabs get a browser for their saved
// server, and closing one disconnects the server only once no tab of any pane still shows it.
class SFTPTabHost
{
public:
    using TabBars = std::function<QList<PaneTabBarController *>()>;

    // A browser for the saved server (the tab's name and id when it is no longer saved); its
    // drags are recorded in `dragSession` when one is given.
    static std::unique_ptr<SFTPTabContent> makeBrowser(const TabContentType::Connection &connection,
                                                       SFTPDragSession *dragSession = nullptr);
    // Whether a tab of one of `tabBars` shows the server.
    static bool connectionInUse(const QUuid &id, const QList<PaneTabBarController *> &tabBars);
    // The transfers that run in the remote tabs of `tabBars`.
    static int runningTransfers(const QList<PaneTabBarController *> &tabBars);
    // Asks before a window whose remote tabs still transfer closes (for the last window: before
    // any transfer of the program is cut off, since the program ends with it). False when nothing
    // runs; else the user is asked, and on the go-ahead those transfers are cancelled and `close`
    // runs. `tabBars` lists the window's tab bars at the moment of the answer.
    static bool askBeforeClosingWindow(TabBars tabBars, bool lastWindow, QWidget *window, std::function<void()> close);
    // Sets the tab bar's browser factory and its disconnect hook, and gives its local panes (those
    // shown now and those its tab factory makes later) the handler for dropped remote entries; a server is disconnected
    // when its last tab closes, counting the tabs of every tab bar the host was installed on, in
    // any window. `dragSession` is shared by the browsers and panes of every window and outlives them.
    static void install(PaneTabBarController &tabBar, SFTPDragSession &dragSession);
    // A window with these tab bars closes: the servers its remote tabs show are disconnected
    // unless a tab of another window still shows them.
    static void windowClosing(const QList<PaneTabBarController *> &tabBars);
};
