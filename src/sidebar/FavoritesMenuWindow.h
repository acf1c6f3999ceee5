#pragma once

#include "settings/WorkspaceState.h"

#include <QByteArray>

#include <optional>

class PaneContainerController;
class QAction;
class QObject;
class QWidget;
class SidebarContainerController;

// What the Favorites menu needs of the main window it acts on: the active side, the sidebar,
// and the window's workspace. The main window implements it.
class FavoritesMenuWindow
{
public:
    virtual ~FavoritesMenuWindow() = default;

    // The window's QObject, through which the menu holds the window weakly.
    virtual QObject *windowObject() = 0;
    // The parent of the menu's dialogs.
    virtual QWidget *dialogParent() const = 0;
    virtual PaneContainerController *activePaneController() const = 0;
    virtual SidebarContainerController *sidebarContainer() const = 0;
    virtual bool sidebarVisible() const = 0;
    virtual void setSidebarVisible(bool visible) = 0;
    // False when the window does not answer the action.
    virtual bool performAction(const QByteArray &action, QAction *sender = nullptr) = 0;

    // The window's panes and layout now; none when a pane shows no local folder.
    virtual std::optional<WorkspaceState> captureWorkspaceState() const = 0;
    // Restores frame, split position and each pane's folder; a part it cannot apply is skipped.
    virtual void applyWorkspaceState(const WorkspaceState &state) = 0;
};
