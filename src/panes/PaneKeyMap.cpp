/*
 * Translates a key press into a pane command, keeping no state. Space is checked first, then the
 * Ctrl table, then Shift+Delete, then the plain keys. A Ctrl combination without a command of its
 * own falls through to the later steps, so Ctrl+Down moves the selection just as Down does.
 */
#include "panes/PaneKeyMap.h"

namespace {

PaneKeyCommand controlCommand(int key, Qt::KeyboardModifiers modifiers)
{
    // Without Shift, Ctrl+Backspace finds nothing here and ends up as moveToTrash in the plain
    // table.
    if (modifiers.testFlag(Qt::ShiftModifier) && key == Qt::Key_Backspace)
        return PaneKeyCommand::deletePermanently;
    switch (key) {
    case Qt::Key_A: return PaneKeyCommand::selectAll;
    case Qt::Key_B: return PaneKeyCommand::addToFavorites;
    case Qt::Key_C: return PaneKeyCommand::copy;
    case Qt::Key_V: return PaneKeyCommand::paste;
    case Qt::Key_X: return PaneKeyCommand::cut;
    // Ctrl+D alone belongs to the menu bar's "Add to Favorites...".
    case Qt::Key_D: return modifiers.testFlag(Qt::AltModifier) ? PaneKeyCommand::duplicate : PaneKeyCommand::none;
    case Qt::Key_G: return PaneKeyCommand::goToFolder;
    case Qt::Key_O: return PaneKeyCommand::openSelection;
    case Qt::Key_1: return PaneKeyCommand::showIconView;
    case Qt::Key_2: return PaneKeyCommand::showListView;
    case Qt::Key_3: return PaneKeyCommand::showColumnView;
    default: return PaneKeyCommand::none;
    }
}

} // namespace

PaneKeyCommand PaneKeyMap::commandFor(int key, Qt::KeyboardModifiers modifiers)
{
    if (key == Qt::Key_Space)
        return PaneKeyCommand::toggleQuickLook;
    if (modifiers.testFlag(Qt::ControlModifier)) {
        const PaneKeyCommand command = controlCommand(key, modifiers);
        if (command != PaneKeyCommand::none)
            return command;
    }
    // Must come before the switch, which ignores modifiers and would turn Shift+Delete into
    // moveToTrash.
    if (key == Qt::Key_Delete && modifiers.testFlag(Qt::ShiftModifier))
        return PaneKeyCommand::deletePermanently;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return PaneKeyCommand::rename;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Key_Backtab, so both directions need a case.
    case Qt::Key_Backtab: return PaneKeyCommand::switchPaneFocus;
    case Qt::Key_Backspace:
    case Qt::Key_Delete: return PaneKeyCommand::moveToTrash;
    case Qt::Key_Down: return PaneKeyCommand::moveSelectionDown;
    case Qt::Key_Up: return PaneKeyCommand::moveSelectionUp;
    default: return PaneKeyCommand::none;
    }
}
