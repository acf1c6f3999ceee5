#pragma once

#include "panes/PaneCommand.h"

#include <QList>

// The commands of one file pane, each a row of data (see PaneCommand). The pane's own
// commands and those of its file commands are added as tables of their own; a later row
// for the same action replaces the earlier one. Keys pressed in the pane's views and action
// names sent by menus reach the same rows. GUI thread only.
class PaneCommandTable
{
public:
    void add(const QList<PaneCommand> &commands);
    // Replaces what an action does, keeping its keys and its rule (for a part that takes a
    // command over). Does nothing for an action the table does not hold.
    void setHandler(const QByteArray &action, std::function<void()> run);

    const PaneCommand *find(const QByteArray &action) const;
    // The action a key in the pane sends, or empty when the key is not the pane's.
    QByteArray actionForKey(int key, Qt::KeyboardModifiers modifiers) const;
    // Why the action cannot run now; empty when it can. An action the table does not hold
    // cannot run.
    QString disabledReason(const QByteArray &action) const;
    bool canPerform(const QByteArray &action) const;
    // Runs the action when it can run; returns whether it ran.
    bool perform(const QByteArray &action) const;

    const QList<PaneCommand> &commands() const { return m_commands; }

    // Text of the reasons shared by several commands.
    static inline const QString noSelectionReason = QStringLiteral("Nothing is selected.");
    static inline const QString noFolderReason = QStringLiteral("No folder is shown.");
    static inline const QString unknownActionReason = QStringLiteral("The pane has no such command.");

private:
    QList<PaneCommand> m_commands;
};
