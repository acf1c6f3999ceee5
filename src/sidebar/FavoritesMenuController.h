#pragma once

#include "settings/WorkspaceState.h"
#include "sidebar/FavoritesMenuWindow.h"

#include <QObject>
#include <QAction>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class FavoritesStore;
class PaneViewController;
class QAction;
#include <QMenu>
class QWidget;

// The Favorites menu: jump to a favourite, add favourites and groups, save and load
// workspaces. It keeps a store of its own, rebuilds the menu from it after each change made
// here and whenever any store posts "FavoritesDidChange", and acts on one main window.
// Entries for records carry them in `data()`: a Favorite or a Workspace. GUI thread only.
class FavoritesMenuController : public QObject
{
    Q_OBJECT
public:
    // Asks for a folder without blocking and reports it, or none when cancelled.
    using FolderChooser = std::function<void(QWidget *parent, std::function<void(const std::optional<QUrl> &)> done)>;

    // Fills `menu` (titled "Favorites"), which the caller keeps; makes the store.
    explicit FavoritesMenuController(QMenu *menu, QObject *parent = nullptr);
    ~FavoritesMenuController() override;

    QMenu *favoritesMenu() const { return m_favoritesMenu; }
    FavoritesStore &favoritesStore() const { return *m_favoritesStore; }
    // The window the commands act on; null once it is gone.
    FavoritesMenuWindow *mainWindowController() const { return m_windowObject ? m_window : nullptr; }
    // Points the commands at a window (held weakly) and rebuilds the menu.
    void setMainWindowController(FavoritesMenuWindow *window);
    // A dialog by default; tests put their own.
    void setFolderChooser(FolderChooser chooser) { m_folderChooser = std::move(chooser); }

    void rebuildMenu();

    void handleShowFavorites(QAction *sender);
    void handleAddToFavorites(QAction *sender);
    void handleAddPathToFavorite(QAction *sender);
    void handleNewFavorite(QAction *sender);
    void handleNewFavoriteGroup(QAction *sender);
    void handleFavoriteNavigation(QAction *sender);
    void handleSaveWorkspace(QAction *sender);
    void handleUpdateWorkspace(QAction *sender);
    void handleLoadWorkspace(QAction *sender);

private:
    // The "Show Favorites" check mark and whether "Add Path to Favorite" can be chosen.
    void updateItemStates();
    void buildFavoritesSubmenu(QMenu *submenu);
    void buildWorkspacesSubmenu(QMenu *submenu);
    void populateAddPathSubmenu(QMenu *submenu);
    PaneViewController *activeLocalPane() const;
    // The selected folder "Add Path to Favorite" would store; none without one.
    std::optional<QUrl> selectedFolder() const;
    void refreshSidebar();
    QAction *addCommand(QMenu *menu, const QString &title, void (FavoritesMenuController::*handler)(QAction *));
    void askForName(const QString &title, const QString &message, const QString &initial, const QString &placeholder,
                    const QString &confirm, std::function<void(const QString &)> accepted);

    QPointer<QMenu> m_favoritesMenu;
    std::unique_ptr<FavoritesStore> m_favoritesStore;
    FavoritesMenuWindow *m_window = nullptr;
    QPointer<QObject> m_windowObject;
    QPointer<QAction> m_showFavoritesItem;
    QPointer<QAction> m_addPathItem;
    FolderChooser m_folderChooser;
    quint64 m_observer = 0;
};
