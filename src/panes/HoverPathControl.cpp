#include "panes/HoverPathControl.h"


#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int Margin = 6;
constexpr int Padding = 4;
const QString separator = QStringLiteral("›");
const QString ellipsis = QStringLiteral("…");

} // namespace

HoverPathControl::HoverPathControl(QWidget *parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HoverPathControl::setUrl(const std::optional<QUrl> &url)
{
    m_url = url;
    m_components = PathBarComponents::forUrl(url);
    // A path without components (an item in the root) leaves the place empty, not a blank field.
    setAutoFillBackground(!m_components.isEmpty());
    m_pressedIndex = -1;
    layoutComponents();
    clearHover();
    update();
}

QRect HoverPathControl::componentRect(int index) const
{
    return index >= 0 && index < m_rects.size() ? m_rects[index] : QRect();
}

int HoverPathControl::componentAt(const QPoint &point) const
{
    for (int i = 0; i < m_rects.size(); ++i) {
        if (!m_rects[i].isEmpty() && m_rects[i].contains(point))
            return i;
    }
    return -1;
}

void HoverPathControl::updateHover(const QPoint &point)
{
    const int index = componentAt(point);
    if (index == m_hoveredItemIndex)
        return;
    m_hoveredItemIndex = index;
    update();
}

void HoverPathControl::clearHover()
{
    if (m_hoveredItemIndex >= 0)
        update();
    m_hoveredItemIndex = -1;
}

QSize HoverPathControl::sizeHint() const
{
    return {200, 24};
}

// Components from the root rightwards; when they do not all fit, the leading ones give way to "…".
void HoverPathControl::layoutComponents()
{
    const QFontMetrics metrics(font());
    const int separatorWidth = metrics.horizontalAdvance(separator) + 2 * Padding;
    QList<int> widths;
    int total = Margin;
    for (const PathBarComponents::Component &component : m_components) {
        widths.append(metrics.horizontalAdvance(component.title) + 2 * Padding);
        total += widths.last() + separatorWidth;
    }
    if (!m_components.isEmpty())
        total -= separatorWidth;

    int first = 0;
    const int ellipsisWidth = metrics.horizontalAdvance(ellipsis) + 2 * Padding + separatorWidth;
    while (total > width() - Margin && first < int(m_components.size()) - 1) {
        total -= widths[first] + separatorWidth;
        if (first == 0)
            total += ellipsisWidth;
        ++first;
    }

    m_rects = QList<QRect>(m_components.size());
    int x = Margin;
    m_ellipsisRect = QRect();
    if (first > 0) {
        m_ellipsisRect = QRect(x, 0, ellipsisWidth - separatorWidth, height());
        x += ellipsisWidth;
    }
    for (int i = first; i < m_components.size(); ++i) {
        m_rects[i] = QRect(x, 2, widths[i], height() - 4);
        x += widths[i] + separatorWidth;
    }
}

void HoverPathControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    QColor highlight = palette().color(QPalette::Highlight);
    highlight.setAlphaF(0.15f);
    const QColor text = palette().color(QPalette::Text);
    const QColor dim = palette().color(QPalette::Disabled, QPalette::Text);

    if (!m_ellipsisRect.isNull()) {
        painter.setPen(dim);
        painter.drawText(m_ellipsisRect, Qt::AlignCenter, ellipsis);
    }
    bool drawnOne = !m_ellipsisRect.isNull();
    for (int i = 0; i < m_components.size(); ++i) {
        const QRect rect = m_rects[i];
        if (rect.isEmpty())
            continue;
        if (drawnOne) {
            painter.setPen(dim);
            const int separatorWidth = metrics.horizontalAdvance(separator) + 2 * Padding;
            painter.drawText(QRect(rect.left() - separatorWidth, 0, separatorWidth, height()), Qt::AlignCenter, separator);
        }
        if (i == m_hoveredItemIndex) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(highlight);
            painter.drawRoundedRect(rect, 3, 3);
        }
        painter.setPen(text);
        painter.drawText(rect, Qt::AlignCenter, m_components[i].title);
        drawnOne = true;
    }
}

void HoverPathControl::mouseMoveEvent(QMouseEvent *event)
{
    updateHover(event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}

void HoverPathControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressedIndex = componentAt(event->position().toPoint());
    event->accept();
    emit clicked();
}

void HoverPathControl::mouseReleaseEvent(QMouseEvent *event)
{
    const int index = componentAt(event->position().toPoint());
    const int pressed = m_pressedIndex;
    m_pressedIndex = -1;
    if (event->button() == Qt::LeftButton && index >= 0 && index == pressed)
        emit componentClicked(m_components[index].url);
}

void HoverPathControl::leaveEvent(QEvent *event)
{
    clearHover();
    QWidget::leaveEvent(event);
}

void HoverPathControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutComponents();
}

void HoverPathControl::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        layoutComponents();
}
