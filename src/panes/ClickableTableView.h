#pragma once

#include <QTableView>

#include <optional>

class PaneCommandTable;
class PaneDropTarget;
class PaneHeaderView;

// The list view's table. It reports what happens in it as signals (a click, a right click, a
// key of the pane's commands, a drag) and asks its drop target about drops; it knows nothing
// of the pane above it.
class ClickableTableView : public QTableView
{
    Q_OBJECT
public:
    explicit ClickableTableView(QWidget *parent = nullptr);

    // The table whose keys the view takes before Qt's own handling (Tab included); the
    // owner keeps it alive as long as the view.
    void setCommandTable(const PaneCommandTable *commands) { m_commands = commands; }
    void setDropTarget(PaneDropTarget *target) { m_dropTarget = target; }
    PaneHeaderView *paneHeader() const { return m_header; }

    // Where a drop at `position` (viewport coordinates) goes: the row dropped on, or none for a
    // drop between rows or on empty space.
    std::optional<int> dropRowAt(const QPoint &position) const;
    // The row a running drag is over as a drop target, -1 for none.
    int dropTargetRow() const { return m_dropTargetRow; }

    void reset() override;

signals:
    // A press of the mouse in the table (after the table's own handling).
    void clicked();
    // A right click: on `row`, or -1 on empty space.
    void contextMenuRequested(int row, const QPoint &globalPosition);
    // A key of the pane's commands, by action name.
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
    void setDropTargetRow(int row);

    const PaneCommandTable *m_commands = nullptr;
    PaneDropTarget *m_dropTarget = nullptr;
    PaneHeaderView *m_header;
    int m_dropTargetRow = -1;
};
