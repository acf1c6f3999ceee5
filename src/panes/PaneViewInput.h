#pragma once

#include <QByteArray>
#include <QList>
#include <Qt>

#include <functional>

class PaneCommandTable;
class QAbstractItemView;
class QKeyEvent;
class QMouseEvent;
class QPoint;

// Mouse, key and drag handling shared by the pane's item views; each view turns what happens
// into its own signals through the callbacks given here.
namespace PaneViewInput {

// Right button: `contextMenu` with the row under the pointer (-1 for none). The mouse's back
// and forward buttons: `clicked`, then `send` with "navigateBack:" or "navigateForward:".
// Otherwise the view's own handling (`basePress`) runs, then `clicked` unless the press closed
// the view.
void mousePress(QAbstractItemView *view, QMouseEvent *event, const std::function<void()> &basePress,
                const std::function<void(int row, const QPoint &globalPosition)> &contextMenu,
                const std::function<void()> &clicked, const std::function<void(const QByteArray &)> &send);

// The action of the mouse's back and forward buttons; empty for other buttons.
QByteArray historyAction(Qt::MouseButton button);

// `began` gets the dragged rows (in row order) before the view's own drag, `ended` runs after it.
void startDrag(QAbstractItemView *view, const std::function<void()> &baseDrag,
               const std::function<void(const QList<int> &rows)> &began, const std::function<void()> &ended);

// A key the pane's commands own goes to `send` with its action and is taken; any other key is
// left to the view. Returns whether the key was taken.
bool sendKey(const PaneCommandTable *commands, QKeyEvent *event, const std::function<void(const QByteArray &)> &send);

} // namespace PaneViewInput
