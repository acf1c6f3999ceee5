#pragma once

#include <QByteArray>

class QAction;

// Something that answers commands by action name ("copy:", "newFolder:"): a widget that
// answers menu commands while it, or a widget inside it, has the keyboard focus, or a file
// pane answering its own keys. `respondsToAction` is false while the command cannot run.
class ActionResponder
{
public:
    virtual ~ActionResponder() = default;
    virtual bool respondsToAction(const QByteArray &action) const = 0;
    // `sender` is the menu item or control, null when the command comes from a key or from code.
    virtual void performAction(const QByteArray &action, QAction *sender) = 0;
};
