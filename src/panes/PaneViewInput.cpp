#include "panes/PaneViewInput.h"

#include "panes/PaneViewController.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>

namespace PaneViewInput {

void mousePress(PaneViewController *pane, QAbstractItemView *view, QMouseEvent *event,
                const std::function<void()> &basePress)
{
    if (event->button() == Qt::RightButton) {
        if (pane) {
            const QModelIndex index = view->indexAt(event->position().toPoint());
            pane->rightMouseDown(index.isValid() ? index.row() : -1, event->globalPosition().toPoint());
        }
        event->accept();
        return;
    }
    // The press may close the pane (a double click that navigates away).
    QPointer<PaneViewController> guard = pane;
    basePress();
    if (guard)
        guard->notifyPaneClicked();
}

void startDrag(PaneViewController *pane, QAbstractItemView *view, const std::function<void()> &baseDrag)
{
    QPointer<PaneViewController> guard = pane;
    if (guard) {
        QList<int> rows;
        for (const QModelIndex &index : view->selectionModel()->selectedRows())
            rows.append(index.row());
        std::sort(rows.begin(), rows.end());
        guard->dragBegan(rows);
    }
    baseDrag();
    if (guard)
        guard->dragEnded();
}

} // namespace PaneViewInput
