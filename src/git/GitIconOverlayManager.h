#pragma once

#include "git/GitOverlayStatus.h"

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QString>

#include <mutex>
#include <optional>

// Draws Git status badges on file icons: the kind's badge in its colour, a fraction of the icon's
// size, flush in one corner. The badges (per kind and side) and the badged icons (per icon,
// kind and width) are cached, each cache bounded to 500 entries. The switch
// "Velmora.Git.OverlaysEnabled" is read at creation and written by setOverlaysEnabled, which
// posts "GitIconOverlayManager.settingsChanged" ("overlaysEnabled"). A status change
// ("GitStatusManager.statusChanged") empties the badged icons.
class GitIconOverlayManager
{
public:
    enum class OverlayPosition { bottomRight, bottomLeft, topRight, topLeft };

    static inline const QString settingsChangedNotification = QStringLiteral("GitIconOverlayManager.settingsChanged");
    static inline const QString overlaysEnabledKey = QStringLiteral("Velmora.Git.OverlaysEnabled");
    static inline const QString overlayPositionKey = QStringLiteral("Velmora.Git.OverlayPosition");
    static inline const QString overlayScaleKey = QStringLiteral("Velmora.Git.OverlayScale");
    static constexpr int maxCacheSize = 500;

    GitIconOverlayManager();
    ~GitIconOverlayManager();
    GitIconOverlayManager(const GitIconOverlayManager &) = delete;
    GitIconOverlayManager &operator=(const GitIconOverlayManager &) = delete;
    static GitIconOverlayManager &shared();

    static std::optional<OverlayPosition> positionFromName(const QString &name);

    bool overlaysEnabled() const;
    OverlayPosition overlayPosition() const { return m_position; }
    double overlayScale() const { return m_scale; }

    // The icon with the kind's badge; the icon itself while badges are off. `width` is the size
    // the caller draws at (points); the result draws its badge at every size it is asked for.
    QIcon iconWithOverlay(const QIcon &icon, GitOverlayStatus kind, int width = 16);
    // The badge of a kind at a side length (whole device pixels), cached under "<key>_<side>".
    QImage overlayImage(GitOverlayStatus kind, double side);
    void setOverlaysEnabled(bool enabled);
    void clearCache();

    qsizetype overlayCacheSize() const;
    qsizetype compositedCacheSize() const;

    // Where the badge of side `side` sits in `rect` (top-left origin).
    static QRectF badgeRect(const QRectF &rect, double side, OverlayPosition position);

private:
    template<typename Map>
    static void trimCache(Map &cache);

    mutable std::mutex m_stateLock; // guards m_enabled
    bool m_enabled = true;
    OverlayPosition m_position = OverlayPosition::bottomRight;
    double m_scale = 0.4;
    mutable std::mutex m_cacheLock; // guards m_overlayCache
    QHash<QString, QImage> m_overlayCache;
    mutable std::mutex m_compositedCacheLock; // guards m_compositedCache; never held with m_cacheLock
    QHash<QString, QIcon> m_compositedCache;
    quint64 m_observer = 0;
};
