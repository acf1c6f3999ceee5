#include "platform/ui/ToolWindow.h"

#include "platform/ui/ToolDialog.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace {

// The area the window is centred in: the opener's window as the desktop shows it, else the free
// part of the primary screen.
QRect centringArea(QWidget *opener)
{
    if (const QWidget *anchor = opener ? opener->window() : nullptr; anchor && anchor->isVisible())
        return anchor->frameGeometry();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry();
    return QRect();
}

} // namespace

void presentToolWindow(QWidget *window, QWidget *opener, const ToolWindowFrame &frame)
{
    const bool owned = (frame.ownedByOpener || frame.windowModal || frame.floating) && opener;
    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint;
    if (frame.windowModal)
        flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    else if (frame.floating)
        flags = Qt::Tool;
    QWidget *parent = owned ? opener->window() : nullptr;
    if (window->parentWidget() != parent || window->windowFlags() != flags)
        window->setParent(parent, flags);
    window->setAttribute(Qt::WA_DeleteOnClose, !frame.keptWhenClosed);
    window->setWindowModality(frame.windowModal && owned ? Qt::WindowModal : Qt::NonModal);
    if (!frame.title.isEmpty())
        window->setWindowTitle(frame.title);
    const QSize size = frame.size.isEmpty() ? window->size() : frame.size;
    window->resize(size);
    window->setMinimumSize(frame.minimum.isEmpty() ? size * 0.7 : frame.minimum);
    if (frame.closesWithOpener && !owned && opener)
        QObject::connect(opener->window(), &QObject::destroyed, window, &QWidget::close, Qt::UniqueConnection);
    if (const QRect area = centringArea(opener); area.isValid())
        window->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
    window->show();
    window->raise();
    window->activateWindow();
}

void presentToolWindow(ToolDialog *dialog, QWidget *opener, const QString &title)
{
    dialog->loadViewIfNeeded();
    ToolWindowFrame frame;
    frame.title = title.isEmpty() ? dialog->dialogTitle() : title;
    frame.size = dialog->preferredSize();
    presentToolWindow(dialog, opener, frame);
}
