#include "platform/ui/IconButtonStyle.h"

#include <QAbstractButton>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

namespace {

// Redraws the icon as a template image: its shape filled with one colour.
QIcon tinted(const QIcon &icon, const QColor &colour, const QSize &size)
{
    QIcon result;
    for (const QSize &extent : {size, size * 2}) {
        QPixmap pixmap = icon.pixmap(extent);
        if (pixmap.isNull())
            continue;
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), colour);
        painter.end();
        result.addPixmap(pixmap);
    }
    return result.isNull() ? icon : result;
}

} // namespace

void applyIconButtonStyle(QAbstractButton *button)
{
    if (!button)
        return;
    if (auto *tool = qobject_cast<QToolButton *>(button)) {
        tool->setAutoRaise(true);
        tool->setToolButtonStyle(Qt::ToolButtonIconOnly);
    } else if (auto *push = qobject_cast<QPushButton *>(button)) {
        push->setFlat(true);
        push->setText(QString());
    }
    const QIcon icon = button->icon();
    if (!icon.isNull() && icon.name().endsWith(QLatin1String("-symbolic"))) {
        const QColor secondary = button->palette().color(QPalette::Disabled, QPalette::WindowText);
        button->setIcon(tinted(icon, secondary, button->iconSize()));
    }
}
