#pragma once

#include "platform/SettingsStore.h"
#include "settings/FavoritesStore.h"

#include <memory>

// A store that starts with no favourites (a first run would add the default folders).
inline std::unique_ptr<FavoritesStore> makeEmptyStore()
{
    SettingsStore::setValue(QStringLiteral("VelmoraFavorites"), QStringLiteral("[]"));
    return std::make_unique<FavoritesStore>();
}
