#pragma once

#include "settings/TerminalApp.h"

#include <QObject>

class QAction;

// Target of the menu items that choose the preferred terminal; each item carries a
// TerminalApp as its data. The only writer of "PreferredTerminalId".
class TerminalMenuHandler : public QObject
{
    Q_OBJECT
public:
    explicit TerminalMenuHandler(QObject *parent = nullptr);

    // Stores the id of the sender's TerminalApp; any other data is ignored.
    void setDefaultTerminal(const QAction *sender);

    // An item titled with the terminal's name, carrying it and calling setDefaultTerminal.
    QAction *makeChooserAction(const TerminalApp &terminal, QObject *actionParent);
};
