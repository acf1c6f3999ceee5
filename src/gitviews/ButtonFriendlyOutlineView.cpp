/*
 * Draws a tree whose file rows carry a small icon button at the right edge, and gives that button
 * mouse handling of its own. The delegate paints from the item's data roles and the view's
 * metrics, while the view computes the button's rectangle in one place, actionRect, which
 * painting, hit testing and tool tips share. A left press inside that rectangle is kept from the
 * base class and remembered in m_pressedAction. Moves are then swallowed until the left button
 * comes up, and the signal goes out only if the pointer is still over the same button.
 */
#include "gitviews/ButtonFriendlyOutlineView.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace {

using RowKind = ButtonFriendlyOutlineView::RowKind;
using RowAction = ButtonFriendlyOutlineView::RowAction;

// An item without RowKindRole data yields 0 from toInt(), which is RowKind::group, so a file row
// must set the role explicitly or it is drawn as a group.
RowKind kindOf(const QModelIndex &index)
{
    return RowKind(index.data(ButtonFriendlyOutlineView::RowKindRole).toInt());
}

// Missing data reads as 0, RowAction::none, so a row has no button until ActionRole is set.
RowAction actionOf(const QModelIndex &index)
{
    return RowAction(index.data(ButtonFriendlyOutlineView::ActionRole).toInt());
}

QFont sized(const QFont &base, double points, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// Centres a square of `side` vertically: a 14 pixel icon in a 24 pixel row starts (24 - 14) / 2 =
// 5 pixels below the row's top.
QRect centred(int x, const QRect &row, int side)
{
    return QRect(x, row.top() + (row.height() - side) / 2, side, side);
}

class OutlineRowDelegate final : public QStyledItemDelegate
{
public:
    explicit OutlineRowDelegate(ButtonFriendlyOutlineView *view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto &m = m_view->metrics();
        // Heights differ by row kind, which is why the view's constructor turns uniform row
        // heights off.
        return {option.rect.width(), kindOf(index) == RowKind::group ? m.groupRowHeight : m.fileRowHeight};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &styleOption, const QModelIndex &index) const override
    {
        QStyleOptionViewItem option = styleOption;
        initStyleOption(&option, index);
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        // The selection and hover background only; the row's contents are ours.
        option.text.clear();
        // Text and icon are cleared after initStyleOption, since that call fills them in from the
        // item's roles.
        option.icon = QIcon();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, widget);

        const auto &m = m_view->metrics();
        const QRect row = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette &palette = option.palette;
        const QColor text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        // On a selected row the muted colour gives way to the highlighted text colour, so that the
        // count and letter stay readable on the selection.
        const QColor secondary = selected ? text : palette.color(QPalette::PlaceholderText);
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        const QString title = index.data(Qt::DisplayRole).toString();

        painter->save();
        if (kindOf(index) == RowKind::group) {
            const QRect iconRect = centred(row.left() + 4, row, m.groupIconSize);
            icon.paint(painter, iconRect);
            const QFont titleFont = sized(option.font, m.groupPointSize, QFont::DemiBold);
            const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(title);
            // QRect::right() is the last pixel inside, hence the + 1 before each gap. With a 16
            // pixel icon at x 4, right() is 19 and the title starts at 19 + 1 + 6 = 26. The title
            // is not shortened here.
            QRect titleRect(iconRect.right() + 1 + 6, row.top(), titleWidth + 1, row.height());
            painter->setFont(titleFont);
            painter->setPen(text);
            painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, title);
            painter->setFont(sized(option.font, m.countPointSize));
            painter->setPen(secondary);
            painter->drawText(QRect(titleRect.right() + 1 + 4, row.top(), row.right() - titleRect.right(), row.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, index.data(ButtonFriendlyOutlineView::CountTextRole).toString());
            painter->restore();
            return;
        }

        const QRect iconRect = centred(row.left() + 4, row, m.fileIconSize);
        icon.paint(painter, iconRect);
        // With the default metrics and a row starting at 0, the icon covers 4 to 17 and x becomes
        // 17 + 1 + 6 = 24. A letter moves the path on by 12 + 4, to 40; without one the path
        // starts at 24.
        int x = iconRect.right() + 1 + m.iconToText;
        const QString letter = index.data(ButtonFriendlyOutlineView::LetterRole).toString();
        if (!letter.isEmpty()) {
            painter->setFont(sized(option.font, m.letterPointSize, QFont::Medium));
            const QColor letterColor = index.data(ButtonFriendlyOutlineView::LetterColorRole).value<QColor>();
            painter->setPen(selected || !letterColor.isValid() ? secondary : letterColor);
            painter->drawText(QRect(x, row.top(), m.letterWidth, row.height()), Qt::AlignCenter, letter);
            x += m.letterWidth + m.letterToPath;
        }
        const QRect action = m_view->actionRect(index);
        // The path ends before the button, or 8 pixels before the row's edge when there is none.
        // For a button starting at 272 the limit is 272 - 8 = 264.
        const int right = action.isEmpty() ? row.right() - 8 : action.left() - m.pathGapToAction;
        const QFont pathFont = sized(option.font, m.pathPointSize);
        painter->setFont(pathFont);
        painter->setPen(kindOf(index) == RowKind::secondaryFile ? secondary : text);
        // In a very narrow view `right` can fall left of x, so the width is held at 0 instead of
        // going negative.
        const QString shown = QFontMetrics(pathFont).elidedText(title, Qt::ElideMiddle, std::max(0, right - x));
        painter->drawText(QRect(x, row.top(), std::max(0, right - x), row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          shown);
        if (!action.isEmpty()) {
            // A held icon is drawn at half strength until the button is released.
            if (m_view->pressedActionIndex() == index.siblingAtColumn(0))
                painter->setOpacity(0.5);
            // Painted last, so the halved opacity touches this icon alone; the restore() below
            // puts full opacity back.
            index.data(ButtonFriendlyOutlineView::ActionIconRole).value<QIcon>().paint(painter, action);
        }
        painter->restore();
    }

private:
    ButtonFriendlyOutlineView *m_view;
};

} // namespace

ButtonFriendlyOutlineView::ButtonFriendlyOutlineView(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    header()->setStretchLastSection(true);
    setIndentation(16);
    setUniformRowHeights(false);
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMouseTracking(true);
    // The view is the delegate's parent and so deletes it; the delegate's m_view needs no null
    // check.
    setItemDelegate(new OutlineRowDelegate(this));
}

void ButtonFriendlyOutlineView::setMetrics(const Metrics &metrics)
{
    m_metrics = metrics;
    // New metrics can change row heights, so a repaint is not enough: the rows must be laid out
    // again. The delayed form merges several calls into one layout.
    scheduleDelayedItemsLayout();
}

// Counts back from the row's trailing edge. In a row ending at pixel 299, the defaults give 299 +
// 1 - 8 - 20 = 272, so the button covers 272 to 291 and leaves 8 pixels free. A row that is not
// laid out, such as one under a collapsed parent, has an empty visual rectangle and so no button.
QRect ButtonFriendlyOutlineView::actionRect(const QModelIndex &index) const
{
    if (!index.isValid() || kindOf(index) == RowKind::group || actionOf(index) == RowAction::none)
        return {};
    const QRect row = visualRect(index);
    if (row.isEmpty())
        return {};
    return centred(row.right() + 1 - m_metrics.actionTrailing - m_metrics.actionSize, row, m_metrics.actionSize);
}

// Needs no validity check: an invalid index gives an empty rectangle, which contains no point.
QModelIndex ButtonFriendlyOutlineView::actionIndexAt(const QPoint &position) const
{
    const QModelIndex index = indexAt(position);
    return actionRect(index).contains(position) ? index.siblingAtColumn(0) : QModelIndex();
}

void ButtonFriendlyOutlineView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = event->button() == Qt::LeftButton ? actionIndexAt(event->position().toPoint()) : QModelIndex();
    if (!index.isValid()) {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    // A persistent index follows its row when others are inserted or removed, and turns invalid if
    // the row itself goes.
    m_pressedAction = index;
    viewport()->update(actionRect(index));
    event->accept();
}

void ButtonFriendlyOutlineView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second click of a quick pair on an icon is one more press of that icon, not a
    // double click of its row.
    if (event->button() == Qt::LeftButton && actionIndexAt(event->position().toPoint()).isValid()) {
        mousePressEvent(event);
        return;
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}

void ButtonFriendlyOutlineView::mouseMoveEvent(QMouseEvent *event)
{
    // Held back so that dragging off the icon does not start a selection or drag in the base
    // class.
    if (m_pressedAction.isValid()) {
        event->accept();
        return;
    }
    QTreeWidget::mouseMoveEvent(event);
}

void ButtonFriendlyOutlineView::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing another button leaves the held press standing. If the pressed row has been removed
    // meanwhile, its index is invalid and the release takes the ordinary path.
    if (!m_pressedAction.isValid() || event->button() != Qt::LeftButton) {
        QTreeWidget::mouseReleaseEvent(event);
        return;
    }
    const QPersistentModelIndex pressed = m_pressedAction;
    // Cleared before the signal is emitted, so a handler that rebuilds the list or opens a dialog
    // finds no press pending. The local copy keeps the row for the steps below.
    m_pressedAction = QPersistentModelIndex();
    viewport()->update(actionRect(pressed));
    event->accept();
    // The rectangle is computed afresh, so if the list scrolled during the hold, the button's
    // present place decides.
    if (actionRect(pressed).contains(event->position().toPoint())) {
        if (QTreeWidgetItem *item = itemFromIndex(pressed))
            emit rowActionClicked(item);
    }
}

bool ButtonFriendlyOutlineView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = actionIndexAt(help->pos());
        if (index.isValid()) {
            // Passing the button's rectangle makes the tip vanish once the pointer leaves the
            // icon, even if it stays on the row.
            QToolTip::showText(help->globalPos(), index.data(ActionTextRole).toString(), viewport(), actionRect(index));
            return true;
        }
    }
    return QTreeWidget::viewportEvent(event);
}
