#include "settings/WorkspaceState.h"

bool WorkspaceState::operator==(const WorkspaceState &other) const
{
    return leftPaneDirectory == other.leftPaneDirectory && rightPaneDirectory == other.rightPaneDirectory
        && leftPaneTabs == other.leftPaneTabs && rightPaneTabs == other.rightPaneTabs
        && windowFrame.x() == other.windowFrame.x() && windowFrame.y() == other.windowFrame.y()
        && windowFrame.width() == other.windowFrame.width() && windowFrame.height() == other.windowFrame.height()
        && splitViewPosition == other.splitViewPosition;
}
