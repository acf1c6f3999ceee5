#include "support/UserInput.h"

#include "support/EventLoop.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace {

// The window and the point in its coordinates where `point` of `widget` lies.
QPoint windowPoint(QWidget *widget, QPoint point, QWindow *&window)
{
    QWidget *top = widget->window();
    window = top->windowHandle();
    if (point == QPoint(-1, -1))
        point = widget->rect().center();
    return widget->mapTo(top, point);
}

} // namespace

namespace UserInput {

bool activate(QWidget *widget)
{
    QWidget *top = widget->window();
    top->raise();
    top->activateWindow();
    return waitUntil([top] { return QGuiApplication::focusWindow() == top->windowHandle(); }, 5000);
}

void click(QWidget *widget, QPoint point, Qt::KeyboardModifiers modifiers)
{
    QWindow *window = nullptr;
    const QPoint at = windowPoint(widget, point, window);
    if (window)
        QTest::mouseClick(window, Qt::LeftButton, modifiers, at);
    QCoreApplication::processEvents();
}

void doubleClick(QWidget *widget, QPoint point)
{
    QWindow *window = nullptr;
    const QPoint at = windowPoint(widget, point, window);
    // Two clicks in quick succession, which Qt reads as a double click.
    if (window)
        QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::processEvents();
}

void rightClick(QWidget *widget, QPoint point)
{
    QWindow *window = nullptr;
    const QPoint at = windowPoint(widget, point, window);
    if (window)
        QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, at);
    QCoreApplication::processEvents();
}

bool key(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QWindow *window = QGuiApplication::focusWindow();
    if (!window)
        return false;
    QTest::keyClick(window, key, modifiers);
    QCoreApplication::processEvents();
    return true;
}

bool type(const QString &text)
{
    for (const QChar character : text) {
        QWindow *window = QGuiApplication::focusWindow();
        if (!window)
            return false;
        QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(character), Qt::NoModifier);
    }
    QCoreApplication::processEvents();
    return true;
}

} // namespace UserInput
