#pragma once

#include "panes/PaneDropTarget.h"

#include <QList>

#include <memory>

class DragDropCoordinator;
class PaneViewController;

// The drag and drop rules of one local pane, on top of the drag and drop coordinator: what a
// drag over a row or the empty space may do, what a drop copies, moves, links or downloads,
// and which items a drag from the pane carries. The views ask it through PaneDropTarget.
// GUI thread only.
class PaneDragDrop : public PaneDropTarget
{
public:
    explicit PaneDragDrop(PaneViewController &pane);
    ~PaneDragDrop() override;

    // Made on first use.
    DragDropCoordinator &coordinator();

    Qt::DropAction validateDrop(const QMimeData *mime, std::optional<int> row,
                                Qt::KeyboardModifiers modifiers) override;
    bool acceptDrop(const QMimeData *mime, std::optional<int> row, Qt::KeyboardModifiers modifiers) override;

    // A drag of the pane's `rows` (shown rows) starts; it ends with dragEnded().
    void dragBegan(const QList<int> &rows);
    void dragEnded();

private:
    PaneViewController &m_pane;
    std::unique_ptr<DragDropCoordinator> m_coordinator;
};
