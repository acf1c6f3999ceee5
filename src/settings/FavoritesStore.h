#pragma once

#include "platform/NotificationHub.h"
#include "settings/Favorite.h"
#include "settings/FavoriteGroup.h"
#include "settings/Workspace.h"
#include "settings/WorkspaceState.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

// The favourite folders, favourite groups and saved workspaces, each kept as one JSON array
// in the user defaults. Every instance loads the three lists when created and writes a whole
// list after each change; a change of the favourites posts "FavoritesDidChange".
//
// Several instances live at once (one per main window, one for the Favorites menu). They stay
// in step: each re-reads a list before it changes it, and each re-reads the favourites when
// "FavoritesDidChange" arrives, so no instance's save undoes another's.
// Main thread only.
class FavoritesStore
{
public:
    static inline const QString didChangeNotification = QStringLiteral("FavoritesDidChange");

    FavoritesStore();
    ~FavoritesStore();
    FavoritesStore(const FavoritesStore &) = delete;
    FavoritesStore &operator=(const FavoritesStore &) = delete;

    const QList<Favorite> &favorites() const { return m_favorites; }
    const QList<FavoriteGroup> &favoriteGroups() const { return m_favoriteGroups; }
    const QList<Workspace> &workspaces() const { return m_workspaces; }

    const QString &favoritesKey() const { return m_favoritesKey; }
    const QString &groupsKey() const { return m_groupsKey; }
    const QString &workspacesKey() const { return m_workspacesKey; }

    // True when at least one favourite names an existing folder.
    bool hasValidFavorites() const;
    // Appends those of the default folders that exist, saving (and posting) after each.
    void addDefaultFavorites();

    void addFavorite(const QUrl &url, const QString &name, std::optional<QUuid> groupId = std::nullopt);
    // Removes every favourite with the id; saves and posts even when none matched.
    void removeFavorite(const QUuid &id);
    // Renames the first favourite with the id; nothing is written or posted when none has it.
    void renameFavorite(const QUuid &id, const QString &name);
    void createGroup(const QString &name);
    void addWorkspace(const QString &name, const WorkspaceState &state);

    // Writes the favourites and then posts "FavoritesDidChange".
    void saveFavorites();
    // Each replaces its list with the stored one. A stored element that cannot be read is
    // dropped on its own (with a "Failed to load ..." line) and the cleaned list written back.
    void loadFavorites();
    void saveFavoriteGroups();
    void loadFavoriteGroups();
    void saveWorkspaces();
    void loadWorkspaces();

private:
    bool writeFavorites();

    QList<Favorite> m_favorites;
    QList<FavoriteGroup> m_favoriteGroups;
    QList<Workspace> m_workspaces;
    QString m_favoritesKey;
    QString m_groupsKey;
    QString m_workspacesKey;
    NotificationHub::Token m_observer = 0;
};
