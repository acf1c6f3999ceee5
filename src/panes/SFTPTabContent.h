#pragma once

#include "filesystem/SelectionStats.h"
#include "panes/PaneTabContent.h"

#include <QString>

#include <functional>

// What the tabs need of a remote folder browser. The SFTP browser implements it; the tab bar
// makes one through its `onSFTPBrowserRequested` and never knows the concrete class.
class SFTPTabContent : public PaneTabContent
{
public:
    // The remote folder shown ("Copy Path").
    virtual QString currentRemotePath() const = 0;

    // Fired after each completed listing with the connection's name.
    std::function<void(const QString &)> onTitleChanged;
    // Fired whenever the connection status changes.
    std::function<void(const TabConnectionStatus &)> onConnectionStatusChanged;
    // Fired on every change of the selected remote entries (the window's status bar follows it
    // while the tab is its side's active one).
    std::function<void(const SelectionStats &)> onSelectionChanged;
};
