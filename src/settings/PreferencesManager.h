#pragma once

#include "filesystem/GroupBy.h"
#include "filesystem/SortDescriptor.h"

#include <QHash>
#include <QLatin1String>
#include <QStringList>

#include <optional>

// The view and layout choices kept in the user defaults: per-folder sort, grouping and
// hidden-file choices, the global switches, the layout of the main window and the recent
// repository list. Loaded once at construction, written through on every change.
// Main thread only; no lock.
class PreferencesManager
{
public:
    static constexpr QLatin1String sortPreferencesKey{"Velmora.SortPreferences"};
    static constexpr QLatin1String mixFoldersAndFilesKey{"Velmora.MixFoldersAndFiles"};
    static constexpr QLatin1String showHiddenFilesKey{"Velmora.ShowHiddenFiles"};
    static constexpr QLatin1String groupingPreferencesKey{"Velmora.GroupingPreferences"};
    static constexpr QLatin1String showHiddenFilesPreferencesKey{"Velmora.ShowHiddenFilesPreferences"};
    static constexpr QLatin1String showToolbarKey{"Velmora.ShowToolbar"};
    static constexpr QLatin1String showStatusBarKey{"Velmora.ShowStatusBar"};
    static constexpr QLatin1String showSidebarKey{"Velmora.ShowSidebar"};
    static constexpr QLatin1String showPreviewPaneKey{"Velmora.ShowPreviewPane"};
    static constexpr QLatin1String previewPaneWidthKey{"Velmora.PreviewPaneWidth"};
    static constexpr QLatin1String showDualPaneKey{"Velmora.ShowDualPane"};
    static constexpr QLatin1String horizontalPanesKey{"Velmora.HorizontalPanes"};
    static constexpr QLatin1String recentRepositoryURLsKey{"Velmora.RecentRepositoryURLs"};
    static constexpr int maxRecentRepositoryURLs = 20;

    // The instance the program uses, loaded on first use.
    static PreferencesManager &shared();

    // Loads everything from the current user defaults.
    PreferencesManager();
    PreferencesManager(const PreferencesManager &) = delete;
    PreferencesManager &operator=(const PreferencesManager &) = delete;

    // The map key of a folder: its absolute path without a trailing "/" (the root stays "/").
    static QString folderKey(const QString &folderPath);

    // Per-folder choices. Setting one stores the whole map of its kind at once.
    std::optional<SortDescriptor> sortDescriptor(const QString &folderPath) const;
    void setSortDescriptor(const QString &folderPath, const SortDescriptor &descriptor);
    // `none` when the folder has no entry.
    GroupBy groupBy(const QString &folderPath) const;
    void setGroupBy(const QString &folderPath, GroupBy groupBy);
    // The folder's entry, else `defaultShowHiddenFiles`.
    bool showHiddenFiles(const QString &folderPath) const;
    void setShowHiddenFiles(const QString &folderPath, bool show);
    // Stores the opposite of the folder's effective choice; returns the new value.
    bool toggleShowHiddenFiles(const QString &folderPath);

    const QHash<QString, SortDescriptor> &sortPreferences() const { return m_sortPreferences; }
    const QHash<QString, GroupBy> &groupingPreferences() const { return m_groupingPreferences; }
    const QHash<QString, bool> &showHiddenFilesPreferences() const { return m_showHiddenFilesPreferences; }

    bool mixFoldersAndFiles() const { return m_mixFoldersAndFiles; }
    bool defaultShowHiddenFiles() const { return m_defaultShowHiddenFiles; }
    bool showToolbar() const { return m_showToolbar; }
    bool showStatusBar() const { return m_showStatusBar; }
    bool showSidebar() const { return m_showSidebar; }
    bool showPreviewPane() const { return m_showPreviewPane; }
    double previewPaneWidth() const { return m_previewPaneWidth; }
    bool showDualPane() const { return m_showDualPane; }
    bool horizontalPanes() const { return m_horizontalPanes; }

    // Each stores its Boolean and posts its notification, even when the value is unchanged.
    void setMixFoldersAndFiles(bool value);
    void setShowToolbar(bool value);
    void setShowStatusBar(bool value);
    void setShowSidebar(bool value);
    void setShowPreviewPane(bool value);
    void setShowDualPane(bool value);
    void setHorizontalPanes(bool value);

    void saveSortPreferences();
    void saveGroupingPreferences();
    void saveShowHiddenFilesPreferences();

    // Newest first; read from the user defaults on every call.
    QStringList recentRepositoryURLs() const;
    // Moves `url` to the front (exact text comparison) and keeps at most 20.
    // Stored without any user information (user:token@) of the address.
    void addRecentRepositoryURL(const QString &url);

private:
    void loadSortPreferences();
    void loadGroupingPreferences();
    void loadShowHiddenFilesPreferences();
    void loadLayoutPreferences();
    void setSwitch(bool *field, bool value, const QString &key, const QString &notification,
                   const QString &userInfoKey);

    QHash<QString, SortDescriptor> m_sortPreferences;
    QHash<QString, GroupBy> m_groupingPreferences;
    QHash<QString, bool> m_showHiddenFilesPreferences;
    bool m_mixFoldersAndFiles = false;
    bool m_defaultShowHiddenFiles = false;
    bool m_showToolbar = true;
    bool m_showStatusBar = true;
    bool m_showSidebar = true;
    bool m_showPreviewPane = false;
    double m_previewPaneWidth = 300;
    bool m_showDualPane = true;
    bool m_horizontalPanes = false;
};
