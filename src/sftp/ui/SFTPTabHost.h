#pragma once

#include "panes/TabContentType.h"

#include <QList>
#include <QUuid>

#include <functional>
#include <memory>

class PaneTabBarController;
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
    // Sets the tab bar's browser factory and its disconnect hook, and gives its local panes (those
    // shown now and those its tab factory makes later) the handler for dropped remote entries; `allTabBars` lists every
    // tab bar at the moment a tab closes. `dragSession` is shared by the browsers and panes of
    // every window and outlives them.
    static void install(PaneTabBarController &tabBar, TabBars allTabBars, SFTPDragSession &dragSession);
};
