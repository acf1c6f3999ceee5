#pragma once

#include <QString>

// Where Velmora keeps its per-user files (XDG data, config and cache folders).
namespace AppPaths {

// $XDG_DATA_HOME (or ~/.local/share); empty when no home folder is known.
QString dataHome();
// $XDG_CONFIG_HOME (or ~/.config).
QString configHome();
// $XDG_CACHE_HOME (or ~/.cache).
QString cacheHome();

// "<data home>/Velmora/<relative>", created with missing parents, each new folder 0700.
// Returns the empty string when it cannot be created; `error` then says why.
QString ensureDataFolder(const QString &relative, QString *error = nullptr);

// Creates `path` with missing parents; every folder it makes is readable by the user only.
bool makePrivateFolder(const QString &path, QString *error = nullptr);

} // namespace AppPaths
