#include "shell/DividerLayout.h"

#include <algorithm>

namespace DividerLayout {

double constrainPosition(double proposed, double extent, double divider, bool dualPane)
{
    const double maximum = dualPane ? extent - MinimumPaneSize - divider : extent;
    // The minimum wins when the split view is too short for both.
    return std::max(std::min(proposed, maximum), MinimumPaneSize);
}

Sizes resize(double firstSize, double oldExtent, double newExtent, double divider, bool dualPane)
{
    if (!dualPane)
        return {newExtent, 0};
    const double oldAvailable = oldExtent - divider;
    const double ratio = oldAvailable > 0 ? firstSize / oldAvailable : 0.5;
    const double available = newExtent - divider;
    double first = ratio * available;
    // When there is not room for both minimums, the first pane keeps its minimum.
    if (first < MinimumPaneSize)
        first = MinimumPaneSize;
    else if (available - first < MinimumPaneSize)
        first = std::max(available - MinimumPaneSize, MinimumPaneSize);
    return {first, std::max(available - first, 0.0)};
}

double centredPosition(double extent, double divider)
{
    return (extent - divider) * 0.5;
}

} // namespace DividerLayout
