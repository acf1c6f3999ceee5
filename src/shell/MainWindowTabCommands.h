#pragma once

#include <QPoint>
#include <QUrl>
#include <QUuid>

#include <memory>

class MainWindowController;
class PaneContainerController;
class PaneTab;
struct TabDragData;

// The main window's tab commands: new, close, next, previous and reopened tabs, the tab strips'
// visibility, a folder in a new tab or in the other pane, and tabs moved between the sides.
// Each acts on the window's active side unless it names one, and does nothing without it.
// Owned by its window. GUI thread only.
class MainWindowTabCommands
{
public:
    explicit MainWindowTabCommands(MainWindowController &window);

    // Registers every command with the window's action table.
    void registerActions();

    // A new local tab on `folder` in the active pane.
    void openInNewTab(const QUrl &folder);
    // The first tab of the connection, left pane first; null when none is open.
    std::shared_ptr<PaneTab> findSFTPTab(const QUuid &connectionId) const;
    // Shows `folder` in the other pane, turning dual-pane mode on first when it is off; the
    // active pane stays.
    void openInOtherPane(const QUrl &folder);
    // Shows or hides the tab strips of both panes.
    void toggleTabBars();
    // A tab of the other side (`data` names it) dropped on `receiver`'s strip at `index`.
    void receiveTabFromOtherPane(const TabDragData &data, int index, PaneContainerController *receiver);
    // No window is torn off yet: the request is only written to standard output.
    void handleTabTearOff(const std::shared_ptr<PaneTab> &tab, const QPoint &screenPoint);

private:
    MainWindowController &m_window;
};
