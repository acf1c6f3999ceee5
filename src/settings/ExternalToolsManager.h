#pragma once

#include "settings/ExternalApp.h"
#include "settings/ExternalTool.h"

#include <QLatin1String>
#include <QList>
#include <QStringList>

#include <map>
#include <optional>

// The application chosen for each kind of external work, kept in the user defaults, with a
// fallback to the first installed well-known application when none is chosen. An application
// is installed when a desktop entry has its id or its program is on PATH.
// Main thread only.
class ExternalToolsManager
{
public:
    static constexpr QLatin1String toolPreferencesKey{"Velmora.ExternalTools"};

    static ExternalToolsManager &shared();

    // Loads the stored choices.
    ExternalToolsManager();
    virtual ~ExternalToolsManager() = default;
    ExternalToolsManager(const ExternalToolsManager &) = delete;
    ExternalToolsManager &operator=(const ExternalToolsManager &) = delete;

    // The user's choices; the preferences pane changes them directly and then saves.
    std::map<ExternalTool, ExternalApp> &toolPreferences() { return m_toolPreferences; }
    const std::map<ExternalTool, ExternalApp> &toolPreferences() const { return m_toolPreferences; }

    // The chosen application as stored (not checked on disk), else the first installed
    // known application of the kind, computed afresh on every call.
    virtual std::optional<ExternalApp> preferredApp(ExternalTool tool) const;
    // Reads the stored map. A stored pair that cannot be read is dropped on its own with a
    // "Failed to load tool preferences: " line, and the cleaned map is written back.
    virtual void loadPreferences();
    virtual void savePreferences();

    // The installed known applications of the kind, in priority order.
    static QList<ExternalApp> detectInstalledApps(ExternalTool tool);

    // The application at a path chosen by browsing: a .desktop file gives its Name and id,
    // any other file its file name and no id.
    static ExternalApp appForPath(const QString &path);

    // The arguments that make a terminal open in `folder` (its working directory is set too,
    // but some terminals start their windows from a server that ignores it).
    static QStringList terminalArguments(const ExternalApp &terminal, const QString &folder);

private:
    std::map<ExternalTool, ExternalApp> m_toolPreferences;
};
