#pragma once

#include <QListView>
#include <QPointer>

#include <optional>

class PaneViewController;

// The icon view of a file pane: a grid of tiles over the pane's item model. It shares the list
// table's selection, so a selection made here (Ctrl- and Shift-clicks, rubber band, select all)
// is the pane's selection and the list shows the same rows. Drags carry the tiles' file URLs;
// drops go through the pane's rules, except that SFTP entries are not taken here.
class PaneIconView : public QListView
{
    Q_OBJECT
public:
    static constexpr int itemSpacing = 2;

    // The pane's view must be built: the tiles share its table's selection.
    explicit PaneIconView(PaneViewController *pane, QWidget *parent = nullptr);

    PaneViewController *paneViewController() const;

    // Where a drop at `position` (viewport coordinates) goes: the tile dropped on, or none for a
    // drop beside a tile or on empty space.
    std::optional<int> dropRowAt(const QPoint &position) const;
    // The tile a running drag is over as a drop target, -1 for none.
    int dropTargetRow() const { return m_dropTargetRow; }
    // The dragged data as this view takes it: SFTP entries left out.
    static QMimeData *withoutRemoteEntries(const QMimeData *mime);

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

    QPointer<PaneViewController> m_paneViewController;
    int m_dropTargetRow = -1;
};
