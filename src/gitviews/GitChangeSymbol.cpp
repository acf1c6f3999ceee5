#include "gitviews/GitChangeSymbol.h"

#include "git/GitIconOverlayManager.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

class SymbolEngine final : public QIconEngine
{
public:
    SymbolEngine(GitChangeSymbol::Mark mark, const QColor &color, bool filled)
        : m_mark(mark), m_color(color), m_filled(filled)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const double side = std::min(rect.width(), rect.height());
        const QRectF box(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
        QColor color = m_color;
        if (mode == QIcon::Disabled)
            color.setAlphaF(0.35f);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const double stroke = std::max(1.0, side * 0.1);
        if (m_filled) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(color);
            painter->drawEllipse(box);
        } else {
            painter->setPen(QPen(color, stroke));
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2));
        }
        painter->setPen(QPen(m_filled ? QColor(Qt::white) : color, std::max(1.0, side * 0.12), Qt::SolidLine,
                             Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        const auto at = [&](double x, double y) { return QPointF(box.x() + x * side, box.y() + y * side); };
        switch (m_mark) {
        case GitChangeSymbol::Mark::checkmark:
            painter->drawPolyline(QPolygonF{at(0.28, 0.52), at(0.44, 0.68), at(0.72, 0.34)});
            break;
        case GitChangeSymbol::Mark::pencil:
            painter->drawLine(at(0.32, 0.68), at(0.68, 0.32));
            painter->drawLine(at(0.28, 0.72), at(0.36, 0.72));
            break;
        case GitChangeSymbol::Mark::questionmark: {
            QPainterPath hook;
            hook.moveTo(at(0.36, 0.38));
            hook.cubicTo(at(0.36, 0.2), at(0.66, 0.2), at(0.64, 0.38));
            hook.cubicTo(at(0.62, 0.5), at(0.5, 0.48), at(0.5, 0.6));
            painter->drawPath(hook);
            painter->drawPoint(at(0.5, 0.76));
            break;
        }
        case GitChangeSymbol::Mark::arrowUp:
            painter->drawLine(at(0.5, 0.74), at(0.5, 0.28));
            painter->drawPolyline(QPolygonF{at(0.32, 0.46), at(0.5, 0.28), at(0.68, 0.46)});
            break;
        case GitChangeSymbol::Mark::plus:
            painter->drawLine(at(0.5, 0.28), at(0.5, 0.72));
            [[fallthrough]];
        case GitChangeSymbol::Mark::minus:
            painter->drawLine(at(0.28, 0.5), at(0.72, 0.5));
            break;
        }
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap result(size);
        result.fill(Qt::transparent);
        QPainter painter(&result);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return result;
    }

    QIconEngine *clone() const override { return new SymbolEngine(m_mark, m_color, m_filled); }

private:
    GitChangeSymbol::Mark m_mark;
    QColor m_color;
    bool m_filled;
};

} // namespace

QIcon GitChangeSymbol::icon(Mark mark, const QColor &color, bool filled)
{
    return QIcon(new SymbolEngine(mark, color, filled));
}

QIcon GitChangeSymbol::BadgeIcons::icon(GitOverlayStatus kind)
{
    auto found = m_icons.constFind(int(kind.kind()));
    if (found != m_icons.cend())
        return *found;
    // Drawn at twice the row's size so it stays sharp on a high-density screen.
    const QIcon made(QPixmap::fromImage(GitIconOverlayManager::shared().overlayImage(kind, 28)));
    m_icons.insert(int(kind.kind()), made);
    return made;
}
