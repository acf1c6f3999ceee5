/*
 * Keeps the pane's commands and finds them by action name or by key. perform runs a command only
 * after disabledReason has come back empty, so menus and keys obey one rule.
 */
#include "panes/PaneCommandTable.h"

#include <bit>

void PaneCommandTable::add(const QList<PaneCommand> &commands)
{
    for (const PaneCommand &command : commands) {
        auto same = [&command](const PaneCommand &row) { return row.action == command.action; };
        // Removing first leaves one row per action, and the new row moves to the end.
        m_commands.removeIf(same);
        m_commands.append(command);
    }
}

void PaneCommandTable::setHandler(const QByteArray &action, std::function<void()> run)
{
    for (PaneCommand &command : m_commands) {
        if (command.action == action)
            command.run = std::move(run);
    }
}

// The pointer goes into the list, so it must not be kept across a call to add.
const PaneCommand *PaneCommandTable::find(const QByteArray &action) const
{
    for (const PaneCommand &command : m_commands) {
        if (command.action == action)
            return &command;
    }
    return nullptr;
}

QByteArray PaneCommandTable::actionForKey(int key, Qt::KeyboardModifiers modifiers) const
{
    // The keypad flag says where the key is, not what it means.
    modifiers &= ~Qt::KeypadModifier;
    QByteArray best;
    int bestWeight = -1;
    for (const PaneCommand &command : m_commands) {
        for (const PaneKey &candidate : command.keys) {
            if (candidate.key != key || (modifiers & candidate.modifiers) != candidate.modifiers)
                continue;
            // Counts the modifiers needed: with Shift+Delete held, plain Delete scores 0 and
            // Shift+Delete 1. On a tie the earlier row stays.
            const int weight = std::popcount(uint(candidate.modifiers.toInt()));
            if (weight > bestWeight) {
                best = command.action;
                bestWeight = weight;
            }
        }
    }
    return best;
}

QString PaneCommandTable::disabledReason(const QByteArray &action) const
{
    const PaneCommand *command = find(action);
    // A row without a handler counts as unknown, so perform never calls an empty function.
    if (!command || !command->run)
        return unknownActionReason;
    return command->disabledReason ? command->disabledReason() : QString();
}

bool PaneCommandTable::canPerform(const QByteArray &action) const
{
    return disabledReason(action).isEmpty();
}

bool PaneCommandTable::perform(const QByteArray &action) const
{
    const PaneCommand *command = find(action);
    if (!command || !canPerform(action))
        return false;
    // A copy: the command may change the table (or close the pane).
    const std::function<void()> run = command->run;
    run();
    return true;
}
