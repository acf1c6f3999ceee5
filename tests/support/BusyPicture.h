#pragma once

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QWidget>

#include <cmath>

// Where a busy indicator's ink lies in its picture: the centre of everything that stands out from
// the window colour behind it, as an offset from the picture's middle. A spinner's offset points
// at its bright part and goes round; a picture that only shimmers in place keeps it still.
inline QPointF busyInkOffset(QWidget *indicator)
{
    QImage picture(indicator->size(), QImage::Format_ARGB32);
    const QColor window = indicator->palette().color(QPalette::Window);
    picture.fill(window);
    {
        QPainter painter(&picture);
        painter.drawPixmap(0, 0, indicator->grab());
    }
    double total = 0, x = 0, y = 0;
    for (int row = 0; row < picture.height(); ++row) {
        for (int column = 0; column < picture.width(); ++column) {
            const QColor pixel = picture.pixelColor(column, row);
            const double ink = std::abs(pixel.redF() - window.redF()) + std::abs(pixel.greenF() - window.greenF())
                + std::abs(pixel.blueF() - window.blueF());
            total += ink;
            x += ink * (column + 0.5);
            y += ink * (row + 0.5);
        }
    }
    if (total <= 0)
        return {};
    return QPointF(x / total - picture.width() / 2.0, y / total - picture.height() / 2.0);
}

// The angle between two offsets, in degrees (0 to 180).
inline double busyTurnBetween(QPointF a, QPointF b)
{
    double degrees = std::abs(std::atan2(a.y(), a.x()) - std::atan2(b.y(), b.x())) * 180 / M_PI;
    return degrees > 180 ? 360 - degrees : degrees;
}
