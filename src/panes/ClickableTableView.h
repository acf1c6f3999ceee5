#pragma once

#include <QPointer>
#include <QTableView>

#include <optional>

class PaneHeaderView;
class PaneViewController;

// The list view's table: a click in it makes its pane the active one, keys go to the pane
// first, a right click asks the pane for a context menu, and drops are decided by the pane.
class ClickableTableView : public QTableView
{
    Q_OBJECT
public:
    explicit ClickableTableView(QWidget *parent = nullptr);

    PaneViewController *paneViewController() const;
    void setPaneViewController(PaneViewController *pane);
    PaneHeaderView *paneHeader() const { return m_header; }

    // Where a drop at `position` (viewport coordinates) goes: the row dropped on, or none for a
    // drop between rows or on empty space.
    std::optional<int> dropRowAt(const QPoint &position) const;
    // The row a running drag is over as a drop target, -1 for none.
    int dropTargetRow() const { return m_dropTargetRow; }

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

    QPointer<PaneViewController> m_paneViewController;
    PaneHeaderView *m_header;
    int m_dropTargetRow = -1;
};
