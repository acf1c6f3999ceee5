#pragma once

#include "sftp/SFTPConnection.h"

#include <QUrl>

class MainWindowController;
class PaneContainerController;

// The main window's remote servers: a saved server shown in a tab of the active pane, of the
// other pane or of the active pane only, and "sftp://" addresses given to Connect to Server,
// which open a saved server of that address or offer to save a new one first. Connecting goes
// through `SFTPConnectProcedure` (host key question, password sheet). Owned by its window.
// GUI thread only.
class MainWindowSFTPCommands
{
public:
    explicit MainWindowSFTPCommands(MainWindowController &window);

    // Selects the server's first tab (left pane first) and makes its pane active; without one,
    // opens a tab in the active pane.
    void openSFTPInTab(const SFTPConnection &connection);
    // The other pane's tab of the server, or a new one there; the active pane stays.
    void openSFTPInOtherPane(const SFTPConnection &connection);
    // The active pane's tab of the server, or a new one there.
    void openSFTPInActivePane(const SFTPConnection &connection);

    static bool isSFTPAddress(const QUrl &url);
    // The saved server of the address (same host, port and, when the address names one, user);
    // none when no saved server matches.
    static std::optional<SFTPConnection> savedConnection(const QUrl &address);
    // A new server filled from the address: host, port (22 when absent), user, folder.
    static SFTPConnection connectionFromAddress(const QUrl &address);
    // Connects the saved server of the address and opens it in a tab; an address of no saved
    // server opens the connection sheet filled from it, and the server saved there is opened.
    void connectToAddress(const QUrl &address);

private:
    void openInPane(PaneContainerController *side, const SFTPConnection &connection);

    MainWindowController &m_window;
};
