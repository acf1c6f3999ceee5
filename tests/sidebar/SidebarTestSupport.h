#pragma once

#include "platform/SettingsStore.h"
#include "settings/FavoritesStore.h"
#include "sidebar/FavoritesSidebarController.h"
#include "support/EventLoop.h"

#include <memory>

// A store that starts with no favourites (a first run would add the default folders).
inline std::unique_ptr<FavoritesStore> makeEmptyStore()
{
    SettingsStore::setValue(QStringLiteral("VelmoraFavorites"), QStringLiteral("[]"));
    return std::make_unique<FavoritesStore>();
}

// Runs the event loop until the visits and removals queued so far are stored and their rows shown.
inline bool recentLocationsSettled(const FavoritesSidebarController &sidebar)
{
    return waitUntil([&sidebar] { return !sidebar.isRecordingRecentLocations(); });
}
