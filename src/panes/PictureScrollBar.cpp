#include "panes/PictureScrollBar.h"

#include <QEvent>
#include <QPainter>
#include <QPaintEvent>

PictureScrollBar::PictureScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{
}

bool PictureScrollBar::sameState(const QStyleOptionSlider &a, const QStyleOptionSlider &b)
{
    return a.rect == b.rect && a.state == b.state && a.direction == b.direction
           && a.palette.cacheKey() == b.palette.cacheKey() && a.palette == b.palette && a.orientation == b.orientation
           && a.minimum == b.minimum && a.maximum == b.maximum && a.sliderPosition == b.sliderPosition
           && a.sliderValue == b.sliderValue && a.singleStep == b.singleStep && a.pageStep == b.pageStep
           && a.upsideDown == b.upsideDown && a.subControls == b.subControls
           && a.activeSubControls == b.activeSubControls && a.tickPosition == b.tickPosition
           && a.tickInterval == b.tickInterval && a.notchTarget == b.notchTarget && a.dialWrapping == b.dialWrapping
           && a.keyboardModifiers == b.keyboardModifiers;
}

void PictureScrollBar::paintEvent(QPaintEvent *event)
{
    if (underMouse() || isSliderDown() || style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)) {
        QScrollBar::paintEvent(event);
        return;
    }
    QStyleOptionSlider state;
    initStyleOption(&state);
    state.subControls = QStyle::SC_All;
    const qreal ratio = devicePixelRatio();
    qsizetype found = -1;
    for (qsizetype i = 0; i < m_pictures.size() && found < 0; ++i) {
        if (m_pictures[i].ratio == ratio && sameState(m_pictures[i].state, state))
            found = i;
    }
    if (found < 0) {
        Picture picture{state, ratio, QPixmap(size() * ratio)};
        picture.pixmap.setDevicePixelRatio(ratio);
        picture.pixmap.fill(Qt::transparent);
        QPainter painter(&picture.pixmap);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &state, &painter, this);
        painter.end();
        m_pictures.prepend(std::move(picture));
        if (m_pictures.size() > KeptPictures)
            m_pictures.removeLast();
    } else if (found > 0) {
        m_pictures.move(found, 0);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_pictures.first().pixmap);
}

void PictureScrollBar::changeEvent(QEvent *event)
{
    // The style or the palette's meaning may change without the options showing it.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
        m_pictures.clear();
    QScrollBar::changeEvent(event);
}
