#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <Qt>

#include <functional>

// A key of a pane command: the key itself and the modifiers it needs. Other modifiers held
// with it do not stop it; where two keys of the table match, the one needing more modifiers
// wins (Shift+Delete deletes for good, Delete alone trashes).
struct PaneKey {
    int key = 0;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// One command of a file pane, as data: the action name the menus and toolbar send, the keys
// that send it inside the pane, what it does, and why it cannot run now (empty when it can).
struct PaneCommand {
    QByteArray action;
    QList<PaneKey> keys;
    std::function<void()> run;
    // Unset: the command can always run.
    std::function<QString()> disabledReason;
};
