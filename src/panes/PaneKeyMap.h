#pragma once

#include "panes/PaneKeyCommand.h"

#include <Qt>

// The key table of a file pane. Ctrl stands for the Command key; Delete and Shift+Delete are the
// trash and permanent-delete keys.
class PaneKeyMap
{
public:
    // `key` is a Qt::Key (the key itself, whatever the modifiers).
    static PaneKeyCommand commandFor(int key, Qt::KeyboardModifiers modifiers);
};
