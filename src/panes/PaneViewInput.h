#pragma once

#include <functional>

class PaneViewController;
class QAbstractItemView;
class QMouseEvent;

// Mouse and drag handling shared by the pane's item views (list and icon).
namespace PaneViewInput {

// Right button: the pane's context menu for the row under the pointer. Otherwise the view's
// own handling (`basePress`) runs and the pane is marked as clicked.
void mousePress(PaneViewController *pane, QAbstractItemView *view, QMouseEvent *event,
                const std::function<void()> &basePress);

// Tells the pane which rows are dragged (in row order) around the view's own drag.
void startDrag(PaneViewController *pane, QAbstractItemView *view, const std::function<void()> &baseDrag);

} // namespace PaneViewInput
