#include "platform/ui/BusyIndicator.h"

#include "platform/DesktopSettings.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The pulse of reduced motion: the opacity of every spoke, step by step.
constexpr qreal pulse[] = {0.35, 0.55, 0.8, 0.55};
constexpr int pulseSteps = int(sizeof(pulse) / sizeof(pulse[0]));

} // namespace

BusyIndicator::BusyIndicator(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("busyIndicator"));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(tr("Busy"));
    connect(&m_timer, &QTimer::timeout, this, &BusyIndicator::advance);
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_reducesMotion = m_motionCheck ? m_motionCheck() : DesktopSettings::reducesMotion();
    m_step = 0;
    m_timer.start(m_reducesMotion ? pulseStepMs : turnStepMs);
    update();
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void BusyIndicator::advance()
{
    m_step = (m_step + 1) % (m_reducesMotion ? pulseSteps : spokeCount);
    update();
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = std::min(width(), height()) / 2.0;
    if (radius < 2)
        return;
    painter.translate(width() / 2.0, height() / 2.0);
    QColor ink = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    QPen pen(ink, std::max(1.5, radius * 0.2), Qt::SolidLine, Qt::RoundCap);
    const qreal inner = radius * 0.42;
    const qreal outer = radius - pen.widthF() / 2;
    for (int spoke = 0; spoke < spokeCount; ++spoke) {
        qreal opacity;
        if (m_reducesMotion) {
            opacity = pulse[m_step % pulseSteps];
        } else {
            // The brightest spoke is `m_step`; the ones it has passed fade behind it.
            const int behind = (m_step - spoke + spokeCount) % spokeCount;
            opacity = 1.0 - 0.85 * behind / spokeCount;
        }
        ink.setAlphaF(opacity);
        pen.setColor(ink);
        painter.setPen(pen);
        // Spoke 0 points up; the others follow clockwise.
        const qreal angle = 2 * M_PI * spoke / spokeCount;
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.drawLine(direction * inner, direction * outer);
    }
}
