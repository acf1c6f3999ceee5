#include "panes/PaneViewInput.h"

#include "panes/PaneCommandTable.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>

namespace PaneViewInput {

void mousePress(QAbstractItemView *view, QMouseEvent *event, const std::function<void()> &basePress,
                const std::function<void(int row, const QPoint &globalPosition)> &contextMenu,
                const std::function<void()> &clicked, const std::function<void(const QByteArray &)> &send)
{
    if (const QByteArray action = historyAction(event->button()); !action.isEmpty()) {
        clicked();
        send(action);
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton) {
        const QModelIndex index = view->indexAt(event->position().toPoint());
        contextMenu(index.isValid() ? index.row() : -1, event->globalPosition().toPoint());
        event->accept();
        return;
    }
    // The press may close the pane (a double click that navigates away).
    QPointer<QAbstractItemView> guard = view;
    basePress();
    if (guard)
        clicked();
}

QByteArray historyAction(Qt::MouseButton button)
{
    if (button == Qt::BackButton)
        return QByteArrayLiteral("navigateBack:");
    if (button == Qt::ForwardButton)
        return QByteArrayLiteral("navigateForward:");
    return {};
}

void startDrag(QAbstractItemView *view, const std::function<void()> &baseDrag,
               const std::function<void(const QList<int> &rows)> &began, const std::function<void()> &ended)
{
    QList<int> rows;
    for (const QModelIndex &index : view->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    began(rows);
    QPointer<QAbstractItemView> guard = view;
    baseDrag();
    if (guard)
        ended();
}

bool sendKey(const PaneCommandTable *commands, QKeyEvent *event, const std::function<void(const QByteArray &)> &send)
{
    if (!commands)
        return false;
    const QByteArray action = commands->actionForKey(event->key(), event->modifiers());
    if (action.isEmpty())
        return false;
    event->accept();
    send(action);
    return true;
}

} // namespace PaneViewInput
