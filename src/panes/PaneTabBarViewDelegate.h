#pragma once

#include "panes/TabDragData.h"

#include <QPoint>

#include <memory>
#include <optional>

class PaneTab;

// What the tab strip asks of the one who owns the tab list. The strip never changes the list;
// the delegate does and then reloads the strip.
class PaneTabBarViewDelegate
{
public:
    virtual ~PaneTabBarViewDelegate() = default;

    virtual void didSelectTab(const std::shared_ptr<PaneTab> &tab) = 0;
    virtual void didRequestCloseTab(const std::shared_ptr<PaneTab> &tab) = 0;
    virtual void didTogglePin(const std::shared_ptr<PaneTab> &tab) = 0;
    virtual void didRequestNewTab() = 0;
    virtual std::optional<TabDragData> dragDataForTab(const std::shared_ptr<PaneTab> &tab) = 0;
    // `to` counts the gaps of the list before the move (0 before the first tab, n after the last).
    virtual void didMoveTab(int from, int to) = 0;
    virtual void didReceiveTab(const TabDragData &data, int index) = 0;
    virtual void didTearOffTab(const std::shared_ptr<PaneTab> &tab, const QPoint &screenPoint) = 0;
    virtual void didRequestAddToFavorites(const std::shared_ptr<PaneTab> &tab) = 0;
    virtual void didRequestCopyPath(const std::shared_ptr<PaneTab> &tab) = 0;
    virtual void didRequestCloseOtherTabs(const std::shared_ptr<PaneTab> &tab) = 0;
};
