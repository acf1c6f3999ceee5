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

// Stores the visits and removals made so far, without waiting for the delay that gathers them,
// and runs the event loop until they are stored and the stored list is shown.
inline bool recentLocationsSettled(FavoritesSidebarController &sidebar)
{
    sidebar.storeRecentChanges();
    return waitUntil([&sidebar] { return !sidebar.isRecordingRecentLocations(); });
}
