/*
 * Shows the pane's items as a grid of tiles and passes what the user does on to the pane. Keys,
 * mouse presses and drag starts go through PaneViewInput, which gets the base class's handler and
 * callbacks that emit this view's signals. Drags over the view bypass QListView: a filtered copy
 * of the data is put to the drop target, whose verdict sets the event's action and the highlighted
 * tile. m_dropTargetRow links the drag handlers to paintEvent, which draws the frame around that
 * tile.
 */
#include "panes/PaneIconView.h"

#include "panes/FileIconItem.h"
#include "panes/PaneDropTarget.h"
#include "panes/PaneItemModel.h"
#include "panes/PaneSftpDropHandler.h"
#include "panes/PaneViewInput.h"

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <memory>

namespace {

// Keys the grid moves its selection with; every other key goes to the pane first.
bool isGridNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    // Page Up and Page Down land here too, so the pane's command table sees them before the grid
    // does.
    default:
        return false;
    }
}

// A drop this far inside a tile's side edges goes beside it rather than onto it.
constexpr int BesideTileMargin = 8;

} // namespace

PaneIconView::PaneIconView(QAbstractItemModel *model, QItemSelectionModel *selection, QWidget *parent)
    : QListView(parent)
{
    setObjectName(QStringLiteral("pane.iconView"));
    setAccessibleName(QStringLiteral("File icons"));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setSpacing(itemSpacing);
    setIconSize(FileIconItem::iconRect().size());
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setItemDelegate(new FileIconItem(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionRectVisible(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Has to follow setMovement: a static movement switches dragging and the viewport's drops off,
    // and these calls switch them on again.
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // paintEvent draws its own frame around the target tile instead.
    setDropIndicatorShown(false);

    if (!model)
        return;
    setModel(model);
    setModelColumn(PaneItemModel::NameColumn);
    if (selection) {
        // setModel gave the view a selection model of its own, and setSelectionModel does not
        // delete the one it replaces. The shared one must belong to the same model, or Qt refuses
        // it.
        QItemSelectionModel *own = selectionModel();
        setSelectionModel(selection);
        delete own;
    }
}

bool PaneIconView::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // With Alt the arrows step through the history instead of the grid.
        if ((!isGridNavigationKey(key->key()) || key->modifiers().testFlag(Qt::AltModifier))
            && PaneViewInput::sendKey(m_commands, key, [this](const QByteArray &action) { emit commandRequested(action); }))
            return true;
    }
    return QListView::event(event);
}

void PaneIconView::mousePressEvent(QMouseEvent *event)
{
    // The base class's press runs only if the shared code calls it. The clicked() emitted here is
    // this class's signal without arguments, which hides the one of QAbstractItemView.
    PaneViewInput::mousePress(
        this, event, [&] { QListView::mousePressEvent(event); },
        [this](int row, const QPoint &position) { emit contextMenuRequested(row, position); },
        [this] { emit clicked(); }, [this](const QByteArray &action) { emit commandRequested(action); });
}

void PaneIconView::startDrag(Qt::DropActions supportedActions)
{
    PaneViewInput::startDrag(
        this, [&] { QListView::startDrag(supportedActions); },
        [this](const QList<int> &rows) { emit dragStarted(rows); }, [this] { emit dragFinished(); });
}

std::optional<int> PaneIconView::dropRowAt(const QPoint &position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return std::nullopt;
    // Only the sides are trimmed: a tile covering x 100 to 199 takes drops from 108 to 191 over
    // its full height, and the strips beside that count as empty space.
    const QRect tile = visualRect(index).adjusted(BesideTileMargin, 0, -BesideTileMargin, 0);
    if (!tile.contains(position))
        return std::nullopt;
    return index.row();
}

QMimeData *PaneIconView::withoutRemoteEntries(const QMimeData *mime)
{
    // The caller owns the copy. Null input gives empty data rather than null, so callers can pass
    // the result on unchecked.
    auto *copy = new QMimeData;
    if (!mime)
        return copy;
    for (const QString &format : mime->formats()) {
        if (format != PaneSftpDropHandler::mimeType)
            copy->setData(format, mime->data(format));
    }
    return copy;
}

Qt::DropAction PaneIconView::validateDrop(const QMimeData *mime, const QPoint &position,
                                          Qt::KeyboardModifiers modifiers)
{
    if (!m_dropTarget)
        return Qt::IgnoreAction;
    // The copy lives only until this call returns, so the drop target must not keep the pointer.
    const std::unique_ptr<QMimeData> local(withoutRemoteEntries(mime));
    return m_dropTarget->validateDrop(local.get(), dropRowAt(position), modifiers);
}

void PaneIconView::dragEnterEvent(QDragEnterEvent *event)
{
    // Entering follows the same rules as moving, so the first tile is highlighted without waiting
    // for a move.
    dragMoveEvent(event);
}

void PaneIconView::dragMoveEvent(QDragMoveEvent *event)
{
    const QPoint position = event->position().toPoint();
    const Qt::DropAction action = validateDrop(event->mimeData(), position, event->modifiers());
    if (action == Qt::IgnoreAction) {
        // A refused position also clears the frame, or the last accepted tile would still look
        // like the target.
        setDropTargetRow(-1);
        event->ignore();
        return;
    }
    // A drop beside the tiles can be accepted as well; it has no row, so no frame is drawn.
    setDropTargetRow(dropRowAt(position).value_or(-1));
    event->setDropAction(action);
    event->accept();
}

void PaneIconView::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropTargetRow(-1);
    event->accept();
}

void PaneIconView::dropEvent(QDropEvent *event)
{
    // Cleared first, so that no way out of this method leaves the frame behind.
    setDropTargetRow(-1);
    const QPoint position = event->position().toPoint();
    // Checked afresh, since the position or the modifiers may have changed since the last move.
    const Qt::DropAction action = validateDrop(event->mimeData(), position, event->modifiers());
    if (action == Qt::IgnoreAction || !m_dropTarget) {
        event->ignore();
        return;
    }
    const std::unique_ptr<QMimeData> local(withoutRemoteEntries(event->mimeData()));
    if (!m_dropTarget->acceptDrop(local.get(), dropRowAt(position), event->modifiers())) {
        event->ignore();
        return;
    }
    // Set only after the drop target has taken the data, because the drag's source learns from
    // this action what became of its items.
    event->setDropAction(action);
    event->accept();
}

void PaneIconView::setDropTargetRow(int row)
{
    // Drag moves arrive in quick succession; without this test each would repaint the whole
    // viewport.
    if (row == m_dropTargetRow)
        return;
    m_dropTargetRow = row;
    viewport()->update();
}

void PaneIconView::paintEvent(QPaintEvent *event)
{
    // The tiles are painted first, so the frame lies on top of them.
    QListView::paintEvent(event);
    if (m_dropTargetRow < 0 || !model())
        return;
    // The folder tile a drag would drop into.
    const QRect rect = visualRect(model()->index(m_dropTargetRow, modelColumn()));
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    // Drawn one pixel inside the tile, so the pen of width 2 does not spill over its edge.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), 4, 4);
}
