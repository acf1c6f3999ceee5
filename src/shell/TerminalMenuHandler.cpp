/*
 * Menu items made here carry their terminal as data, and triggering one hands the item back to the
 * setter, which writes that terminal's id to the settings.
 */
#include "shell/TerminalMenuHandler.h"

#include "platform/SettingsStore.h"
#include "settings/TerminalManager.h"

#include <QAction>

TerminalMenuHandler::TerminalMenuHandler(QObject *parent)
    : QObject(parent)
{
}

void TerminalMenuHandler::setDefaultTerminal(const QAction *sender)
{
    // The type must match exactly, so data merely convertible to TerminalApp is refused too.
    if (!sender || sender->data().metaType() != QMetaType::fromType<TerminalApp>())
        return;
    const TerminalApp terminal = sender->data().value<TerminalApp>();
    if (terminal.id.isEmpty())
        return;
    SettingsStore::setValue(TerminalManager::preferredTerminalKey, terminal.id);
}

QAction *TerminalMenuHandler::makeChooserAction(const TerminalApp &terminal, QObject *actionParent)
{
    auto *action = new QAction(terminal.name, actionParent);
    action->setData(QVariant::fromValue(terminal));
    connect(action, &QAction::triggered, this, [this, action] { setDefaultTerminal(action); });
    return action;
}
