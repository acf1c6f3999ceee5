#pragma once

// The rules of the divider between a main window's two file panes, along the split (widths
// when the panes stand side by side, heights when one is above the other). `extent` is the
// whole length of the split view and `divider` the divider's thickness.
namespace DividerLayout {

// Neither pane is made smaller than this by dragging or by resizing the window.
inline constexpr double MinimumPaneSize = 200;

struct Sizes {
    double first = 0;
    double second = 0;
};

// The divider position where a drag at `proposed` ends up. With one pane shown the divider
// may go anywhere from the minimum to the far end.
double constrainPosition(double proposed, double extent, double divider, bool dualPane);

// The two panes after the split view changed from `oldExtent` to `newExtent` while the first
// pane was `firstSize` long: the first pane keeps its share of the space, but neither pane
// drops under the minimum while the other can give way. With one pane shown it takes the
// whole extent.
Sizes resize(double firstSize, double oldExtent, double newExtent, double divider, bool dualPane);

// The divider of two panes of equal size.
double centredPosition(double extent, double divider);

} // namespace DividerLayout
