/*
 * Puts a status badge on an icon by wrapping the icon in an engine that paints the base first and
 * the badge over it. The wrapper is cheap and cached per icon, kind and width; the badge image is
 * fetched only at paint time, when the real size and pixel ratio are known, and has a cache of its
 * own. Each cache has its own mutex, and drawing happens outside the locks. Position and scale are
 * set only during construction, so they are read without a lock, while the on/off switch can
 * change later and has one.
 */
#include "git/GitIconOverlayManager.h"

#include "git/GitLogger.h"
#include "git/GitStatusManager.h"
#include "platform/NotificationHub.h"
#include "platform/SettingsStore.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Draws the base icon, then the badge in its corner, at whatever size the view asks for.
class BadgedIconEngine : public QIconEngine
{
public:
    // The engine holds a plain pointer to the manager and uses it at every paint, so the manager
    // must outlive the icons it hands out.
    BadgedIconEngine(QIcon base, GitOverlayStatus kind, GitIconOverlayManager *manager)
        : m_base(std::move(base)), m_kind(kind), m_manager(manager)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        m_base.paint(painter, rect, Qt::AlignCenter, mode, state);
        const double side = m_manager->overlayScale() * rect.width();
        // The base icon stands alone when the badge would be narrower than one point: at scale 0.4
        // a rect 2 wide gives 0.8 and gets no badge, one 16 wide gives 6.4.
        if (!(side >= 1))
            return;
        // The image is made in device pixels but placed in points, which keeps it sharp on dense
        // screens: a side of 6.4 at ratio 2 asks for 12.8, gets a 12-pixel image and is scaled
        // into the 6.4-point square.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QImage badge = m_manager->overlayImage(m_kind, side * ratio);
        if (badge.isNull())
            return;
        painter->drawImage(GitIconOverlayManager::badgeRect(rect, side, m_manager->overlayPosition()), badge);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap result(size);
        // A new pixmap has undefined content, so it must be cleared before the icon is painted
        // over it.
        result.fill(Qt::transparent);
        QPainter painter(&result);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return result;
    }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_base.actualSize(size, mode, state);
    }

    // QIcon clones its engine when a shared icon is about to be changed; the copy refers to the
    // same manager.
    QIconEngine *clone() const override { return new BadgedIconEngine(m_base, m_kind, m_manager); }

private:
    QIcon m_base;
    GitOverlayStatus m_kind;
    GitIconOverlayManager *m_manager;
};

// The badge itself: a disc (a triangle for conflicts) in the kind's colour with a white mark.
QImage drawBadge(GitOverlayStatus kind, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Every coordinate below is a fraction of the side, so one set of numbers serves all sizes.
    const double s = side;
    const QColor color = kind.color();
    // The stroke never gets thinner than one pixel: side 6 would give 0.72 and uses 1, side 12
    // gives 1.44.
    QPen mark(Qt::white, std::max(1.0, s * 0.12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (kind == GitOverlayStatus::conflicted) {
        QPainterPath triangle;
        triangle.moveTo(s / 2, 0);
        triangle.lineTo(s, s);
        triangle.lineTo(0, s);
        triangle.closeSubpath();
        painter.fillPath(triangle, color);
        // The exclamation mark is black, unlike the white marks of the other kinds.
        painter.setPen(QPen(Qt::black, std::max(1.0, s * 0.1), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(s / 2, s * 0.35), QPointF(s / 2, s * 0.68));
        // A single point drawn with a round cap becomes a dot as wide as the pen.
        painter.drawPoint(QPointF(s / 2, s * 0.84));
        return image;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    if (kind == GitOverlayStatus::submodule)
        painter.drawRoundedRect(QRectF(0, 0, s, s), s * 0.2, s * 0.2);
    else
        painter.drawEllipse(QRectF(0, 0, s, s));
    // The mark's pen is set only now, because the shape behind it is filled without an outline.
    painter.setPen(mark);
    painter.setBrush(Qt::NoBrush);
    switch (kind.kind()) {
    case GitOverlayStatus::normal:
        painter.drawPolyline(QPolygonF{QPointF(s * 0.28, s * 0.52), QPointF(s * 0.44, s * 0.68), QPointF(s * 0.72, s * 0.34)});
        break;
    case GitOverlayStatus::modified:
        painter.drawLine(QPointF(s * 0.32, s * 0.68), QPointF(s * 0.68, s * 0.32));
        break;
    case GitOverlayStatus::added:
        painter.drawLine(QPointF(s * 0.5, s * 0.28), QPointF(s * 0.5, s * 0.72));
        painter.drawLine(QPointF(s * 0.28, s * 0.5), QPointF(s * 0.72, s * 0.5));
        break;
    case GitOverlayStatus::deleted:
        painter.drawLine(QPointF(s * 0.28, s * 0.5), QPointF(s * 0.72, s * 0.5));
        break;
    case GitOverlayStatus::ignored:
        // This is the same stroke as for modified, so only the colour can tell the two badges
        // apart.
        painter.drawLine(QPointF(s * 0.32, s * 0.68), QPointF(s * 0.68, s * 0.32));
        break;
    case GitOverlayStatus::untracked:
        // Qt counts arc angles in sixteenths of a degree, from three o'clock counter-clockwise:
        // this is the upper half circle. Its right end, at (0.66, 0.35), is where the next line
        // starts.
        painter.drawArc(QRectF(s * 0.34, s * 0.2, s * 0.32, s * 0.3), 0, 180 * 16);
        painter.drawLine(QPointF(s * 0.66, s * 0.35), QPointF(s * 0.5, s * 0.55));
        painter.drawPoint(QPointF(s * 0.5, s * 0.76));
        break;
    case GitOverlayStatus::staged:
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(s * 0.3, s * 0.3, s * 0.4, s * 0.4));
        break;
    case GitOverlayStatus::renamed:
        painter.drawLine(QPointF(s * 0.26, s * 0.5), QPointF(s * 0.72, s * 0.5));
        painter.drawPolyline(QPolygonF{QPointF(s * 0.54, s * 0.32), QPointF(s * 0.72, s * 0.5), QPointF(s * 0.54, s * 0.68)});
        break;
    case GitOverlayStatus::submodule:
        painter.drawRect(QRectF(s * 0.32, s * 0.32, s * 0.36, s * 0.36));
        break;
    case GitOverlayStatus::conflicted:
        // Already drawn and returned above.
        break;
    }
    return image;
}

} // namespace

GitIconOverlayManager::GitIconOverlayManager()
{
    if (SettingsStore::contains(overlaysEnabledKey))
        m_enabled = SettingsStore::boolValue(overlaysEnabledKey, true);
    // An unknown name leaves the default corner, bottom right.
    if (auto position = positionFromName(SettingsStore::value(overlayPositionKey).toString()))
        m_position = *position;
    if (SettingsStore::contains(overlayScaleKey)) {
        const double scale = SettingsStore::doubleValue(overlayScaleKey, 0.4);
        // A badge side must be a finite number of points; anything else keeps the default.
        if (std::isfinite(scale))
            m_scale = scale;
    }
    // Only the badged icons are dropped on a status change. The badge images depend on nothing but
    // kind and side, so they stay valid.
    m_observer = NotificationHub::shared().observe(GitStatusManager::statusChangedNotification, nullptr,
                                                   [this](const NotificationHub::Notification &) {
                                                       std::lock_guard lock(m_compositedCacheLock);
                                                       m_compositedCache.clear();
                                                   });
}

GitIconOverlayManager::~GitIconOverlayManager()
{
    // The callback captures this manager, so it is unregistered before the mutex and cache it uses
    // are destroyed.
    NotificationHub::shared().remove(m_observer);
}

GitIconOverlayManager &GitIconOverlayManager::shared()
{
    // Never destroyed: worker threads may still use it while the program exits.
    static GitIconOverlayManager *instance = new GitIconOverlayManager;
    return *instance;
}

// Names are matched exactly, case included.
std::optional<GitIconOverlayManager::OverlayPosition> GitIconOverlayManager::positionFromName(const QString &name)
{
    if (name == QLatin1String("bottomRight"))
        return OverlayPosition::bottomRight;
    if (name == QLatin1String("bottomLeft"))
        return OverlayPosition::bottomLeft;
    if (name == QLatin1String("topRight"))
        return OverlayPosition::topRight;
    if (name == QLatin1String("topLeft"))
        return OverlayPosition::topLeft;
    return std::nullopt;
}

bool GitIconOverlayManager::overlaysEnabled() const
{
    std::lock_guard lock(m_stateLock);
    return m_enabled;
}

QRectF GitIconOverlayManager::badgeRect(const QRectF &rect, double side, OverlayPosition position)
{
    const bool right = position == OverlayPosition::bottomRight || position == OverlayPosition::topRight;
    const bool top = position == OverlayPosition::topRight || position == OverlayPosition::topLeft;
    const double x = right ? rect.right() + 1 - side : rect.left();
    const double y = top ? rect.top() : rect.bottom() + 1 - side;
    return QRectF(x, y, side, side);
}

// The caller must hold the lock of the cache it passes. Nothing goes until the limit is exceeded;
// then a fifth is removed at once, so 501 entries become 401 and the next inserts need no
// trimming. A QHash has no useful order, so the victims are arbitrary, not the oldest, and may
// include the entry just inserted.
template<typename Map>
void GitIconOverlayManager::trimCache(Map &cache)
{
    if (cache.size() <= maxCacheSize)
        return;
    qsizetype remove = cache.size() / 5;
    for (auto it = cache.begin(); it != cache.end() && remove > 0; --remove)
        it = cache.erase(it);
}

QImage GitIconOverlayManager::overlayImage(GitOverlayStatus kind, double side)
{
    // The fraction is cut off, so 12.8 and 12.1 share the 12-pixel badge. Below one pixel the
    // result is a null image, which paint() checks for.
    const int whole = int(side);
    if (whole < 1)
        return {};
    const QString key = kind.keyName() + QLatin1Char('_') + QString::number(whole);
    {
        std::lock_guard lock(m_cacheLock);
        const auto found = m_overlayCache.constFind(key);
        if (found != m_overlayCache.cend())
            return *found;
    }
    // Drawn without the lock, so a slow drawing holds up no other thread. Two threads may draw the
    // same badge; the second insert then replaces an equal image.
    const QImage badge = drawBadge(kind, whole);
    std::lock_guard lock(m_cacheLock);
    m_overlayCache.insert(key, badge);
    trimCache(m_overlayCache);
    return badge;
}

QIcon GitIconOverlayManager::iconWithOverlay(const QIcon &icon, GitOverlayStatus kind, int width)
{
    if (!overlaysEnabled() || icon.isNull())
        return icon;
    // The width only separates cache entries; the engine never receives it and paints at the size
    // it is asked for.
    const QString key = QString::number(icon.cacheKey()) + QLatin1Char('_') + kind.keyName() + QLatin1Char('_')
        + QString::number(width);
    {
        std::lock_guard lock(m_compositedCacheLock);
        const auto found = m_compositedCache.constFind(key);
        if (found != m_compositedCache.cend())
            return *found;
    }
    // The QIcon takes ownership of the engine.
    const QIcon badged(new BadgedIconEngine(icon, kind, this));
    std::lock_guard lock(m_compositedCacheLock);
    m_compositedCache.insert(key, badged);
    trimCache(m_compositedCache);
    return badged;
}

// The state lock is released before anything else runs, so a listener may call overlaysEnabled()
// without deadlock. The caches are emptied before the post, so listeners that ask again get fresh
// icons. Icons handed out earlier keep their badge, because the engine does not look at the
// switch.
void GitIconOverlayManager::setOverlaysEnabled(bool enabled)
{
    {
        std::lock_guard lock(m_stateLock);
        m_enabled = enabled;
    }
    SettingsStore::setValue(overlaysEnabledKey, enabled);
    clearCache();
    NotificationHub::shared().post(settingsChangedNotification, this, {{QStringLiteral("overlaysEnabled"), enabled}});
    GitLogger::shared().info(QStringLiteral("Git icon overlays ") + (enabled ? QLatin1String("enabled")
                                                                          : QLatin1String("disabled")),
                             __FILE__, __func__, __LINE__);
}

void GitIconOverlayManager::clearCache()
{
    {
        // The two locks are taken one after the other, never nested, so no lock order can go
        // wrong.
        std::lock_guard lock(m_cacheLock);
        m_overlayCache.clear();
    }
    {
        std::lock_guard lock(m_compositedCacheLock);
        m_compositedCache.clear();
    }
    GitLogger::shared().debug(QStringLiteral("Cleared icon overlay caches"), __FILE__, __func__, __LINE__);
}

qsizetype GitIconOverlayManager::overlayCacheSize() const
{
    std::lock_guard lock(m_cacheLock);
    return m_overlayCache.size();
}

qsizetype GitIconOverlayManager::compositedCacheSize() const
{
    std::lock_guard lock(m_compositedCacheLock);
    return m_compositedCache.size();
}
