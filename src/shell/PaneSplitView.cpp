/*
 * Keeps the two panes of a splitter in proportion along whichever axis the split runs. Placing the
 * divider and resizing both leave the arithmetic to DividerLayout, round the first pane's length
 * and give the second what is left after the handle. A helper reduces sizes to lengths on the
 * split's axis, so the same code serves both orientations.
 */
#include "shell/PaneSplitView.h"

#include "shell/DividerLayout.h"

#include <QResizeEvent>

#include <cmath>

PaneSplitView::PaneSplitView(QWidget *parent)
    : QSplitter(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("paneSplitView"));
    setChildrenCollapsible(false);
    setOpaqueResize(true);
    setHandleWidth(1);
}

void PaneSplitView::addPane(QWidget *pane)
{
    addWidget(pane);
    setStretchFactor(count() - 1, 1);
    applyMinimumSizes();
    drawDividersAsLines(this);
}

void PaneSplitView::drawDividersAsLines(QSplitter *splitter)
{
    // The style draws nothing on a one-pixel handle; its background makes the line.
    for (int i = 1; i < splitter->count(); ++i) {
        // QSplitter keeps handle 0, before the first widget, hidden, hence the start at 1.
        QSplitterHandle *handle = splitter->handle(i);
        QPalette palette = handle->palette();
        palette.setColor(QPalette::Window, palette.color(QPalette::Mid));
        handle->setPalette(palette);
        handle->setAutoFillBackground(true);
    }
}

void PaneSplitView::setPanesStacked(bool stacked)
{
    setOrientation(stacked ? Qt::Vertical : Qt::Horizontal);
    applyMinimumSizes();
}

bool PaneSplitView::showsSecondPane() const
{
    return count() >= 2 && !widget(1)->isHidden();
}

int PaneSplitView::along(const QSize &size) const
{
    return orientation() == Qt::Horizontal ? size.width() : size.height();
}

int PaneSplitView::extent() const
{
    return along(size());
}

int PaneSplitView::firstPaneSize() const
{
    const QList<int> current = sizes();
    return current.isEmpty() ? 0 : current.first();
}

void PaneSplitView::placeDivider(double position)
{
    if (count() < 2)
        return;
    const bool dual = showsSecondPane();
    const double first = DividerLayout::constrainPosition(position, extent(), handleWidth(), dual);
    const int firstSize = int(std::lround(first));
    // Only the first length is rounded, so the sum stays exact: extent 801, handle 1 and first
    // 400.6 give 401 and 399.
    setSizes({firstSize, dual ? std::max(extent() - handleWidth() - firstSize, 0) : 0});
}

void PaneSplitView::resizeEvent(QResizeEvent *event)
{
    // Read before the base class runs, as that already redistributes the sizes.
    const int firstBefore = firstPaneSize();
    QSplitter::resizeEvent(event);
    if (!showsSecondPane())
        return;
    // The first resize event carries an invalid old size of -1, taken as 0 here.
    const int oldExtent = std::max(along(event->oldSize()), 0);
    const int newExtent = along(event->size());
    if (oldExtent == newExtent)
        return;
    const DividerLayout::Sizes sizes =
        DividerLayout::resize(firstBefore, oldExtent, newExtent, handleWidth(), true);
    const int first = int(std::lround(sizes.first));
    setSizes({first, std::max(newExtent - handleWidth() - first, 0)});
}

// The 0 across the split clears the minimum left from the other orientation.
void PaneSplitView::applyMinimumSizes()
{
    const int minimum = int(DividerLayout::MinimumPaneSize);
    for (int i = 0; i < count(); ++i) {
        QWidget *pane = widget(i);
        if (orientation() == Qt::Horizontal)
            pane->setMinimumSize(minimum, 0);
        else
            pane->setMinimumSize(0, minimum);
    }
}
