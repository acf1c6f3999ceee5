#include "platform/MimeIcons.h"

#include <QAbstractFileIconProvider>
#include <QFileInfo>
#include <QIconEngine>
#include <QMimeDatabase>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <memory>

namespace {

// Guards the first lookup of each lazy icon, should one ever be drawn or measured off the GUI thread.
QMutex &themeMutex()
{
    static QMutex mutex;
    return mutex;
}

QIcon themedIcon(const QStringList &names)
{
    for (const QString &name : names) {
        if (name.isEmpty())
            continue;
        const QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull() && !icon.availableSizes().isEmpty())
            return icon;
    }
    return {};
}

// A theme icon looked up on first use rather than when made. Icons are made on listing and
// pre-caching threads, but Qt's theme lookup keeps process-wide caches that the GUI thread
// uses unlocked and that the application object frees on exit, possibly while such a
// thread is still inside a lookup. Icons are first drawn or measured on the GUI thread, so
// that is where the lookups now happen.
class LazyThemeIcon
{
public:
    enum class Fallback { None, File, Folder };

    LazyThemeIcon(QStringList names, Fallback fallback) : m_names(std::move(names)), m_fallback(fallback) {}

    const QIcon &icon() const
    {
        QMutexLocker lock(&themeMutex());
        if (!m_resolved) {
            m_icon = themedIcon(m_names);
            if (m_icon.isNull() && m_fallback != Fallback::None)
                m_icon = QAbstractFileIconProvider().icon(m_fallback == Fallback::Folder
                                                              ? QAbstractFileIconProvider::Folder
                                                              : QAbstractFileIconProvider::File);
            m_resolved = true;
        }
        return m_icon;
    }

private:
    QStringList m_names;
    Fallback m_fallback;
    mutable QIcon m_icon;
    mutable bool m_resolved = false;
};

// A fresh icon object around a theme icon; draws a plain page or folder when there is none.
class ThemedIconEngine : public QIconEngine
{
public:
    ThemedIconEngine(std::shared_ptr<const LazyThemeIcon> themed, bool folder)
        : m_themed(std::move(themed)), m_folder(folder)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        if (const QIcon &themed = m_themed->icon(); !themed.isNull()) {
            themed.paint(painter, rect, Qt::AlignCenter, mode, state);
            return;
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect).adjusted(rect.width() * 0.15, rect.height() * 0.1, -rect.width() * 0.15,
                                               -rect.height() * 0.1);
        painter->setPen(QPen(QColor(90, 90, 90), 1));
        if (m_folder) {
            painter->setBrush(QColor(120, 160, 220));
            QPainterPath path;
            path.moveTo(r.left(), r.top() + r.height() * 0.2);
            path.lineTo(r.left() + r.width() * 0.4, r.top() + r.height() * 0.2);
            path.lineTo(r.left() + r.width() * 0.5, r.top() + r.height() * 0.32);
            path.lineTo(r.right(), r.top() + r.height() * 0.32);
            path.lineTo(r.right(), r.bottom());
            path.lineTo(r.left(), r.bottom());
            path.closeSubpath();
            painter->drawPath(path);
        } else {
            painter->setBrush(QColor(245, 245, 245));
            painter->drawRect(r);
        }
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        if (const QIcon &themed = m_themed->icon(); !themed.isNull())
            return themed.pixmap(size, mode, state);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        painter.end();
        return QPixmap::fromImage(image);
    }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        const QIcon &themed = m_themed->icon();
        return themed.isNull() ? size : themed.actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        if (const QIcon &themed = m_themed->icon(); !themed.isNull())
            return themed.availableSizes(mode, state);
        return {QSize(16, 16), QSize(32, 32), QSize(64, 64)};
    }

    QString iconName() override { return m_themed->icon().name(); }
    QString key() const override { return QStringLiteral("VelmoraThemedIconEngine"); }
    QIconEngine *clone() const override { return new ThemedIconEngine(m_themed, m_folder); }
    bool isNull() override { return false; }

private:
    std::shared_ptr<const LazyThemeIcon> m_themed;
    bool m_folder;
};

// A base icon with a link emblem painted over its lower left quarter.
class LinkEmblemIconEngine : public QIconEngine
{
public:
    LinkEmblemIconEngine(const QIcon &base, std::shared_ptr<const LazyThemeIcon> emblem)
        : m_base(base), m_emblem(std::move(emblem))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        m_base.paint(painter, rect, Qt::AlignCenter, mode, state);
        const int side = std::max(8, rect.width() / 2);
        const QRect corner(rect.left(), rect.bottom() - side + 1, side, side);
        if (const QIcon &emblem = m_emblem->icon(); !emblem.isNull()) {
            emblem.paint(painter, corner, Qt::AlignCenter, mode, state);
            return;
        }
        // A curved arrow on a white disc, as link emblems usually look.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF disc = QRectF(corner).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->setPen(QPen(QColor(60, 60, 60), 1));
        painter->setBrush(Qt::white);
        painter->drawEllipse(disc);
        QPainterPath arrow;
        arrow.moveTo(disc.left() + disc.width() * 0.3, disc.bottom() - disc.height() * 0.25);
        arrow.quadTo(disc.left() + disc.width() * 0.3, disc.top() + disc.height() * 0.35,
                     disc.right() - disc.width() * 0.3, disc.top() + disc.height() * 0.35);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(QColor(40, 40, 40), std::max(1.0, disc.width() / 10)));
        painter->drawPath(arrow);
        const QPointF tip(disc.right() - disc.width() * 0.22, disc.top() + disc.height() * 0.35);
        painter->setBrush(QColor(40, 40, 40));
        painter->drawPolygon(QPolygonF{tip, tip + QPointF(-disc.width() * 0.18, -disc.height() * 0.14),
                                       tip + QPointF(-disc.width() * 0.18, disc.height() * 0.14)});
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        painter.end();
        return QPixmap::fromImage(image);
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        const QList<QSize> sizes = m_base.availableSizes(mode, state);
        return sizes.isEmpty() ? QList<QSize>{QSize(16, 16), QSize(32, 32), QSize(64, 64)} : sizes;
    }
    QString iconName() override { return m_base.name(); }
    QString key() const override { return QStringLiteral("VelmoraLinkEmblemIconEngine"); }
    QIconEngine *clone() const override { return new LinkEmblemIconEngine(m_base, m_emblem); }
    bool isNull() override { return false; }

private:
    QIcon m_base;
    std::shared_ptr<const LazyThemeIcon> m_emblem;
};

} // namespace

namespace MimeIcons {

QIcon iconForPath(const QString &path)
{
    static const QMimeDatabase database;
    const QMimeType mime = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    auto themed = std::make_shared<const LazyThemeIcon>(
        QStringList{mime.iconName(), mime.genericIconName(), QStringLiteral("text-x-generic")},
        LazyThemeIcon::Fallback::File);
    return QIcon(new ThemedIconEngine(std::move(themed), false));
}

QIcon folderIcon()
{
    auto themed = std::make_shared<const LazyThemeIcon>(
        QStringList{QStringLiteral("folder"), QStringLiteral("inode-directory")}, LazyThemeIcon::Fallback::Folder);
    return QIcon(new ThemedIconEngine(std::move(themed), true));
}

QIcon withLinkEmblem(const QIcon &base)
{
    auto emblem = std::make_shared<const LazyThemeIcon>(QStringList{QStringLiteral("emblem-symbolic-link")},
                                                        LazyThemeIcon::Fallback::None);
    return QIcon(new LinkEmblemIconEngine(base, std::move(emblem)));
}

} // namespace MimeIcons
