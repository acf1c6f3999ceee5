#pragma once

#include "filesystem/SelectionStats.h"
#include "panes/PaneTabContent.h"

#include <QObject>
#include <QString>

// What the tabs need of a remote folder browser. The SFTP browser implements it; the tab bar
// makes one through its `onSFTPBrowserRequested` and never knows the concrete class.
class SFTPTabContent : public QObject, public PaneTabContent
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The remote folder shown ("Copy Path").
    virtual QString currentRemotePath() const = 0;

signals:
    // After each completed listing, with the connection's name.
    void titleChanged(const QString &title);
    // Whenever the connection status changes.
    void connectionStatusChanged(const TabConnectionStatus &status);
    // On every change of the selected remote entries (the window's status bar follows it while
    // the tab is its side's active one).
    void selectionChanged(const SelectionStats &stats);
};
