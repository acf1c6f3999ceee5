#include "shell/MainWindowSFTPCommands.h"

#include "panes/PaneContainerController.h"
#include "panes/PaneTab.h"
#include "panes/PaneTabBarController.h"
#include "sftp/SFTPConnectionStore.h"
#include "sftp/SFTPManager.h"
#include "sftp/ui/SFTPConnectProcedure.h"
#include "sftp/ui/SFTPConnectionController.h"
#include "shell/MainWindowController.h"
#include "shell/MainWindowTabCommands.h"

#include <QMainWindow>
#include <QPointer>

MainWindowSFTPCommands::MainWindowSFTPCommands(MainWindowController &window)
    : m_window(window)
{
}

void MainWindowSFTPCommands::openSFTPInTab(const SFTPConnection &connection)
{
    // findSFTPTab() returns the tab without its side, so the loop looks for the strip holding that
    // same pointer. The side is needed for activeTabChanged() and setActivePane().
    if (const std::shared_ptr<PaneTab> tab = m_window.tabCommands().findSFTPTab(connection.id)) {
        for (PaneContainerController *side : {m_window.leftPaneController(), m_window.rightPaneController()}) {
            PaneTabBarController *tabBar = side ? side->tabBarController() : nullptr;
            if (tabBar && tabBar->tabs().contains(tab)) {
                tabBar->selectTab(tab);
                side->activeTabChanged();
                m_window.setActivePane(side);
                return;
            }
        }
    }
    openInPane(m_window.activePaneController(), connection);
}

void MainWindowSFTPCommands::openSFTPInOtherPane(const SFTPConnection &connection)
{
    openInPane(m_window.otherPaneController(), connection);
}

void MainWindowSFTPCommands::openSFTPInActivePane(const SFTPConnection &connection)
{
    openInPane(m_window.activePaneController(), connection);
}

// Only this side's strip is searched, so one server can have a tab in each pane. A null `side`, as
// when there is no other pane, ends the call without effect.
void MainWindowSFTPCommands::openInPane(PaneContainerController *side, const SFTPConnection &connection)
{
    PaneTabBarController *tabBar = side ? side->tabBarController() : nullptr;
    if (!tabBar)
        return;
    for (const std::shared_ptr<PaneTab> &tab : tabBar->tabs()) {
        if (tab->isRemote() && tab->contentType().connection().id == connection.id) {
            tabBar->selectTab(tab);
            side->activeTabChanged();
            return;
        }
    }
    const std::shared_ptr<PaneTab> tab = tabBar->addSFTPTab({connection.id, connection.name});
    if (!tab)
        return;
    // The new tab's browser gets its callbacks before the container is told that the active tab
    // changed. A reused tab skips this step, having been through it when it was added.
    side->connectSFTPCallbacks(tab->sftpBrowser());
    side->activeTabChanged();
}

bool MainWindowSFTPCommands::isSFTPAddress(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("sftp"), Qt::CaseInsensitive) == 0 && !url.host().isEmpty();
}

std::optional<SFTPConnection> MainWindowSFTPCommands::savedConnection(const QUrl &address)
{
    const int port = address.port(22);
    for (const SFTPConnection &saved : SFTPConnectionStore::shared().connections()) {
        if (saved.host.compare(address.host(), Qt::CaseInsensitive) != 0 || saved.port != port)
            continue;
        if (!address.userName().isEmpty() && saved.username != address.userName())
            continue;
        return saved;
    }
    return std::nullopt;
}

SFTPConnection MainWindowSFTPCommands::connectionFromAddress(const QUrl &address)
{
    // The host serves as the display name too, as an address carries no other name.
    SFTPConnection connection = SFTPConnection::make(address.host(), address.host(), address.port(22),
                                                     address.userName(), SFTPAuthMethod::password());
    const QString folder = address.path();
    if (!folder.isEmpty() && folder != QLatin1String("/"))
        connection.defaultPath = folder;
    return connection;
}

void MainWindowSFTPCommands::connectToAddress(const QUrl &address)
{
    QMainWindow *window = m_window.window();
    if (!window || !isSFTPAddress(address))
        return;
    QPointer<MainWindowController> guard(&m_window);
    const auto open = [guard](const SFTPConnection &connection) {
        if (guard)
            guard->sftpCommands().openSFTPInTab(connection);
    };
    if (const std::optional<SFTPConnection> saved = savedConnection(address)) {
        const SFTPConnection connection = *saved;
        // A live connection needs no host key question or password, so the procedure is skipped
        // and the tab opens directly.
        if (SFTPManager::shared().connectionState(connection.id) == SFTPConnectionState::connected()) {
            open(connection);
            return;
        }
        SFTPConnectProcedure::connectAndOpen(connection, window, &m_window, [open, connection] { open(connection); });
        return;
    }
    // A password in the address is not taken: it would have been typed in the clear.
    SFTPConnectionController *sheet = SFTPConnectionController::presentSheet(
        window, std::nullopt, [guard, open](const SFTPConnection &connection, const std::optional<QString> &password) {
            // The server is stored before the guard is read, so it stays saved even if the window
            // has gone by then. The password is also handed straight to the connect procedure for
            // this first connection.
            SFTPConnectionStore::shared().addConnection(connection, password);
            if (guard) {
                SFTPConnectProcedure::connectAndOpen(connection, guard->window(), guard,
                                                     [open, connection] { open(connection); }, password);
            }
        });
    if (sheet)
        sheet->fillFields(connectionFromAddress(address));
}
