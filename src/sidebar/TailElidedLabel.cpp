/*
 * Paints the label's text itself, shortened to the current width on each paint, so a resize needs
 * no new text.
 */
#include "sidebar/TailElidedLabel.h"

#include <QPainter>

TailElidedLabel::TailElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    // Ignored makes the layout disregard the text's width, so a long text cannot widen the row.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize TailElidedLabel::minimumSizeHint() const
{
    return {0, fontMetrics().height()};
}

void TailElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    painter.drawText(area, int(Qt::AlignVCenter | Qt::AlignLeft), shown);
}
