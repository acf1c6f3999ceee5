#pragma once

#include <QCache>
#include <QHash>
#include <QIcon>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <optional>

// Icons of file items: one per lower-cased extension, one shared folder icon, and the
// icons of ".app" entries remembered per path. Safe to use from any thread.
class IconCacheManager
{
public:
    static IconCacheManager &shared();

    // The 61 extensions fetched in the background at construction.
    static const QStringList &commonExtensions();

    IconCacheManager();
    ~IconCacheManager();

    IconCacheManager(const IconCacheManager &) = delete;
    IconCacheManager &operator=(const IconCacheManager &) = delete;

    QIcon icon(const QUrl &url, bool isDirectory, const std::optional<QString> &extensionOverride = std::nullopt);
    // The same for a local path.
    QIcon iconForPath(const QString &path, bool isDirectory,
                      const std::optional<QString> &extensionOverride = std::nullopt);

    // Fills the extension cache in the background; returns at once.
    void precacheIcons(const QStringList &extensions);
    // Blocks until background pre-caching has finished (tests and shutdown).
    void waitForPrecaching();
    // Drops the pre-caching still to do and waits for the icon in progress. Runs when the
    // application object goes, before the GUI is taken down: icon lookups need it.
    void stopPrecaching();

    QIcon folderIcon() const { return m_folderIcon; }
    // Whether `extension` (lower-cased) has an icon in the extension cache.
    bool hasCachedExtension(const QString &extension) const;

    // The cache key of a path: its lower-cased extension, empty when there is none.
    static QString extensionKey(const QString &path);

private:
    QHash<QString, QIcon> m_extensionCache; // guarded by m_cacheLock
    QCache<QString, QIcon> m_pathCache;     // guarded by m_pathCacheLock
    mutable QMutex m_cacheLock;
    QMutex m_pathCacheLock;
    QIcon m_folderIcon;
    QThreadPool m_iconLoadQueue;
    std::atomic<bool> m_closing{false};
};
