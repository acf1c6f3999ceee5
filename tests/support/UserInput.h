#pragma once

#include <QPoint>
#include <QString>
#include <Qt>

class QWidget;

// Clicks and keys delivered the way the window system delivers a user's: to the window under
// the pointer or the window that has the keyboard, through Qt's own input path, so a window
// blocked by a modal alert gets nothing and keys go where the focus is. Each call runs the event
// loop once afterwards.
namespace UserInput {

// Raises and activates `widget`'s window and waits until it has the keyboard.
bool activate(QWidget *widget);

// A left click (or a double click) at `point` in `widget`'s coordinates; the centre when absent.
void click(QWidget *widget, QPoint point = QPoint(-1, -1), Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void doubleClick(QWidget *widget, QPoint point = QPoint(-1, -1));
void rightClick(QWidget *widget, QPoint point = QPoint(-1, -1));

// A key pressed and released in the window that has the keyboard; false when none has it.
bool key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Text typed into the window that has the keyboard, one key per character.
bool type(const QString &text);

} // namespace UserInput
