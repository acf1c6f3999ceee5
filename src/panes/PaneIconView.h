#pragma once

#include <QListView>

#include <optional>

class PaneCommandTable;
class PaneDropTarget;
class QItemSelectionModel;

// The icon view of a file pane: a grid of tiles over the pane's item model. It shares the list
// table's selection, so a selection made here (Ctrl- and Shift-clicks, rubber band, select all)
// is the pane's selection and the list shows the same rows. Drags carry the tiles' file URLs;
// drops go through the pane's drop target, except that SFTP entries are not taken here. What
// happens in it is reported as signals, as the list's table does.
class PaneIconView : public QListView
{
    Q_OBJECT
public:
    static constexpr int itemSpacing = 2;

    // Shows `model` (the pane's item model) with `selection`, the list table's selection model.
    PaneIconView(QAbstractItemModel *model, QItemSelectionModel *selection, QWidget *parent = nullptr);

    // The table whose keys the view takes first (the grid keeps its arrows); the owner keeps it
    // alive as long as the view.
    void setCommandTable(const PaneCommandTable *commands) { m_commands = commands; }
    void setDropTarget(PaneDropTarget *target) { m_dropTarget = target; }

    // Where a drop at `position` (viewport coordinates) goes: the tile dropped on, or none for a
    // drop beside a tile or on empty space.
    std::optional<int> dropRowAt(const QPoint &position) const;
    // The tile a running drag is over as a drop target, -1 for none.
    int dropTargetRow() const { return m_dropTargetRow; }
    // The dragged data as this view takes it: SFTP entries left out.
    static QMimeData *withoutRemoteEntries(const QMimeData *mime);

signals:
    void clicked();
    // A right click: on `row`, or -1 on empty space.
    void contextMenuRequested(int row, const QPoint &globalPosition);
    void commandRequested(const QByteArray &action);
    void dragStarted(const QList<int> &rows);
    void dragFinished();

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::DropAction validateDrop(const QMimeData *mime, const QPoint &position, Qt::KeyboardModifiers modifiers);
    void setDropTargetRow(int row);

    const PaneCommandTable *m_commands = nullptr;
    PaneDropTarget *m_dropTarget = nullptr;
    int m_dropTargetRow = -1;
};
