#pragma once

#include "platform/MountTable.h"
#include "sidebar/RecentLocationChange.h"
#include "sidebar/SidebarItem.h"

#include <QColor>
#include <QList>
#include <QSet>
#include <QStringList>

class FavoritesStore;

// The data of the Files sidebar: mounted volumes, recent folders, tags, the store's favourites
// and which groups are expanded, turned into one flat list of rows. It keeps two settings:
// "SidebarExpandedSections", an array of strings, and "RecentLocations", a JSON array text.
// Main thread only; it never touches a view.
class FavoritesSidebarModel
{
public:
    static inline const QString expandedSectionsKey = QStringLiteral("SidebarExpandedSections");
    static inline const QString recentLocationsKey = QStringLiteral("RecentLocations");
    static constexpr int maxRecentLocations = 10;

    // Reads the expansion setting at once; the group data stays empty until loaded.
    explicit FavoritesSidebarModel(FavoritesStore &store);

    FavoritesStore &favoritesStore() const { return m_store; }
    const QList<SidebarItem> &items() const { return m_items; }
    const QList<MountedVolume> &mountedVolumes() const { return m_mountedVolumes; }
    const QList<RecentLocation> &recentLocations() const { return m_recentLocations; }
    const QList<FileTag> &fileTags() const { return m_fileTags; }
    const QSet<SectionType> &expandedSections() const { return m_expandedSections; }

    // Rebuilds `items` from the data; headers only for groups with data, rows only when expanded.
    void rebuildItems();

    void loadExpandedSections();
    // Flips one group and stores the set.
    void toggleSection(SectionType section);

    // The mounts' rows from a read of the mount table (`MountTable::volumes`, which may stall on
    // a mount that no longer answers: read it off the GUI thread).
    void setMountedVolumes(const QList<MountTable::Volume> &found);
    void setMountedVolumes(QList<MountedVolume> volumes);

    // Replaces the list with the stored one: the first 10 stored entries, without
    // unreadable entries, repeats of a folder or folders that no longer exist.
    void loadRecentLocations();
    void saveRecentLocations() const;
    // Re-reads the stored list first, so that another window's additions are kept, then
    // puts the folder in front and saves.
    void addRecentLocation(const QUrl &folder);
    // Re-reads the stored list, drops every entry of the folder and saves.
    void removeRecentLocation(const QUrl &folder);
    // Shows a list one of the functions below produced.
    void setRecentLocations(QList<RecentLocation> locations) { m_recentLocations = std::move(locations); }

    // The stored list, read and checked as loadRecentLocations describes. These touch only the
    // settings and the file system, never a model, so they run on any thread; each stats every
    // stored folder, which may stall on a network mount.
    static QList<RecentLocation> storedRecentLocations();
    static void storeRecentLocations(const QList<RecentLocation> &locations);
    // One visit: the stored list re-read, `folder` put in front as visited at `visited`, stored.
    static QList<RecentLocation> recordVisit(const QUrl &folder, const QDateTime &visited);
    // The stored list without any entry of `folder`, stored.
    static QList<RecentLocation> forgetVisits(const QUrl &folder);
    // The stored list re-read, `changes` made to it in order, and stored once.
    static QList<RecentLocation> storeChanges(const QList<RecentLocationChange> &changes);
    // Makes one change to a list in memory, as storing it does: a visit puts its folder in front
    // (at most 10 are kept), a removal drops every entry of its folder. Touches no file.
    static void applyChange(QList<RecentLocation> &locations, const RecentLocationChange &change);

    // Tag names from the `user.xdg.tags` of the home folder's entries, but for the mount points
    // of other file systems, which are not touched. Any thread; it lists the home folder, which
    // may be on a network mount, so the window reads it off the GUI thread.
    static QStringList readFileTagNames();
    // The tags shown: these names, or the seven colour tags when there are none.
    void setFileTagNames(const QStringList &names);

    // "<free> free of <total>".
    static QString freeSpaceText(const MountedVolume &volume);
    // Share of the volume in use, 0 for an unknown size.
    static double usedRatio(const MountedVolume &volume);
    // Red above 90 % in use, orange above 75 %, else blue.
    static QColor usageColor(double ratio);
    // The colour of a colour name (case-insensitive; "gray" and "grey"), or none.
    static std::optional<QColor> tagColor(const QString &name);
    // "/" first, then by name in natural, case-insensitive order.
    static void sortVolumes(QList<MountedVolume> &volumes);
    // Path with "." and ".." resolved: two URLs of one folder compare equal by it.
    static QString standardizedPath(const QUrl &url);

private:
    FavoritesStore &m_store;
    QList<SidebarItem> m_items;
    QList<MountedVolume> m_mountedVolumes;
    QList<RecentLocation> m_recentLocations;
    QList<FileTag> m_fileTags;
    QSet<SectionType> m_expandedSections;
};
