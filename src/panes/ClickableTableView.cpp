#include "panes/ClickableTableView.h"

#include "panes/PaneHeaderView.h"
#include "panes/PaneDropTarget.h"
#include "panes/PaneViewInput.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

ClickableTableView::ClickableTableView(QWidget *parent)
    : QTableView(parent), m_header(new PaneHeaderView(this))
{
    setHorizontalHeader(m_header);
}

bool ClickableTableView::event(QEvent *event)
{
    // Keys reach the pane before Qt's own handling (Tab included).
    if (event->type() == QEvent::KeyPress
        && PaneViewInput::sendKey(m_commands, static_cast<QKeyEvent *>(event),
                                  [this](const QByteArray &action) { emit commandRequested(action); }))
        return true;
    return QTableView::event(event);
}

void ClickableTableView::mousePressEvent(QMouseEvent *event)
{
    PaneViewInput::mousePress(
        this, event, [&] { QTableView::mousePressEvent(event); },
        [this](int row, const QPoint &position) { emit contextMenuRequested(row, position); },
        [this] { emit clicked(); }, [this](const QByteArray &action) { emit commandRequested(action); });
}

void ClickableTableView::startDrag(Qt::DropActions supportedActions)
{
    PaneViewInput::startDrag(
        this, [&] { QTableView::startDrag(supportedActions); },
        [this](const QList<int> &rows) { emit dragStarted(rows); }, [this] { emit dragFinished(); });
}

std::optional<int> ClickableTableView::dropRowAt(const QPoint &position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return std::nullopt;
    // Near a row's top or bottom edge the drop goes between rows, as the table's own indicator shows.
    const QRect rect = visualRect(index);
    const int margin = qBound(2, qRound(qreal(rect.height()) / 5.5), 12);
    if (position.y() - rect.top() < margin || rect.bottom() - position.y() < margin)
        return std::nullopt;
    return index.row();
}

void ClickableTableView::dragEnterEvent(QDragEnterEvent *event)
{
    dragMoveEvent(event);
}

void ClickableTableView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!m_dropTarget) {
        event->ignore();
        return;
    }
    const QPoint position = event->position().toPoint();
    const std::optional<int> row = dropRowAt(position);
    const Qt::DropAction action = m_dropTarget->validateDrop(event->mimeData(), row, event->modifiers());
    if (action == Qt::IgnoreAction) {
        setDropTargetRow(-1);
        event->ignore();
        return;
    }
    setDropTargetRow(row.value_or(-1));
    event->setDropAction(action);
    event->accept();
}

void ClickableTableView::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropTargetRow(-1);
    event->accept();
}

void ClickableTableView::dropEvent(QDropEvent *event)
{
    setDropTargetRow(-1);
    if (!m_dropTarget) {
        event->ignore();
        return;
    }
    const std::optional<int> row = dropRowAt(event->position().toPoint());
    const Qt::DropAction action = m_dropTarget->validateDrop(event->mimeData(), row, event->modifiers());
    if (action == Qt::IgnoreAction
        || !m_dropTarget->acceptDrop(event->mimeData(), row, event->modifiers())) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void ClickableTableView::setDropTargetRow(int row)
{
    if (row == m_dropTargetRow)
        return;
    m_dropTargetRow = row;
    viewport()->update();
}

void ClickableTableView::reset()
{
    QTableView::reset();
    // Laid out now rather than on the next turn of the event loop, where the layout asks for a
    // second full paint of a table that was just painted whole.
    executeDelayedItemsLayout();
}

void ClickableTableView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    if (m_dropTargetRow < 0 || !model())
        return;
    // The folder row a drag would drop into.
    QRect rect = visualRect(model()->index(m_dropTargetRow, 0));
    for (int column = 1; column < model()->columnCount(); ++column)
        rect = rect.united(visualRect(model()->index(m_dropTargetRow, column)));
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), 4, 4);
}
