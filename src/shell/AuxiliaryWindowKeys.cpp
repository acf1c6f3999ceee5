#include "shell/AuxiliaryWindowKeys.h"

#include "platform/ui/ToolWindow.h"
#include "shell/MainWindowController.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

AuxiliaryWindowKeys::AuxiliaryWindowKeys(QObject *parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
}

AuxiliaryWindowKeys::~AuxiliaryWindowKeys()
{
    qApp->removeEventFilter(this);
}

bool AuxiliaryWindowKeys::isAuxiliaryWindow(const QWidget *window)
{
    if (!window || !window->isWindow() || MainWindowController::isMainWindow(window))
        return false;
    switch (window->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
        return false;
    default:
        return true;
    }
}

bool AuxiliaryWindowKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (QApplication::activeModalWidget() && !key->isAutoRepeat()
            && m_quitKeys.contains(QKeySequence(key->keyCombination()))) {
            emit quitRequested();
            return true;
        }
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
            return false;
        QWidget *window = widget->window();
        // Dialogs take Escape as their Cancel, some windows answer it themselves; others close.
        if (!isAuxiliaryWindow(window) || qobject_cast<QDialog *>(window) || QApplication::activePopupWidget()
            || window->property(handlesEscapeProperty).toBool())
            return false;
        window->close();
        return true;
    }
    case QEvent::WindowActivate:
        if (MainWindowController::isMainWindow(widget))
            m_lastMainWindow = widget;
        return false;
    case QEvent::Hide:
        if (widget->isWindow() && isAuxiliaryWindow(widget))
            returnFocusFrom(widget);
        return false;
    default:
        return false;
    }
}

void AuxiliaryWindowKeys::returnFocusFrom(QWidget *closing)
{
    QPointer<QWidget> origin = closing->parentWidget() ? closing->parentWidget()->window() : nullptr;
    if (!origin)
        origin = m_lastMainWindow;
    // After the window system has had its say: a window manager may already have activated
    // another window, and that choice stands. The origin is activated again even where the
    // program already counts it as active: without a window manager the display's focus went
    // with the closed window, and keys would reach nothing.
    QTimer::singleShot(0, this, [origin] {
        const QWidget *active = QApplication::activeWindow();
        if (!origin || !origin->isVisible() || (active && active != origin && active->isVisible()))
            return;
        origin->activateWindow();
        if (QWidget *focus = origin->focusWidget())
            focus->setFocus(Qt::ActiveWindowFocusReason);
    });
}
