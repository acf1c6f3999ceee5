/*
 * Paints a rounded track and over it a fill for the used share. One stored ratio drives both the
 * width and the colour of the fill.
 */
#include "sidebar/UsageBarView.h"

#include "sidebar/FavoritesSidebarModel.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

UsageBarView::UsageBarView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("usageBar"));
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void UsageBarView::setUsedRatio(double ratio)
{
    // Clamped so the fill cannot run past the track: 1.2 is kept as 1.0.
    m_ratio = std::clamp(ratio, 0.0, 1.0);
    update();
}

double UsageBarView::fillFraction() const
{
    // An empty volume still gets 1 % of the width, while usedRatio goes on returning 0.
    return std::max(m_ratio, MinimumFill);
}

QColor UsageBarView::fillColor() const
{
    // Uses the real ratio, not the raised minimum of fillFraction.
    return FavoritesSidebarModel::usageColor(m_ratio);
}

QSize UsageBarView::sizeHint() const { return {40, 4}; }
QSize UsageBarView::minimumSizeHint() const { return {30, 4}; }

void UsageBarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = rect();
    painter.setBrush(palette().color(QPalette::Mid));
    painter.drawRoundedRect(track, 2, 2);
    QRectF fill = track;
    fill.setWidth(track.width() * fillFraction());
    painter.setBrush(fillColor());
    painter.drawRoundedRect(fill, 2, 2);
}
