#pragma once

#include "panes/PaneCommand.h"

#include <QList>

class SFTPBrowserViewController;

// The commands of a remote browser as rows of data, like the panes' file commands: the action
// name the menus, toolbar and context menu send, the keys that send it inside the browser, what
// it does and why it cannot run now. The browser keeps them in its PaneCommandTable; its keys,
// menu answers, toolbar buttons and context menu all read that one table.
namespace SFTPBrowserCommands {

QList<PaneCommand> rows(SFTPBrowserViewController &browser);

// Reasons shared by several rows.
inline const QString busyReason = QStringLiteral("A folder is being listed.");
inline const QString rootReason = QStringLiteral("The root folder has no enclosing folder.");

} // namespace SFTPBrowserCommands
