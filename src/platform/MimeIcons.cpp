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

namespace {

// QIcon::fromTheme and the icon provider share unguarded caches; one lock for all lookups.
QMutex &themeMutex()
{
    static QMutex mutex;
    return mutex;
}

// A fresh icon object around a theme icon; draws a plain page or folder when there is none.
class ThemedIconEngine : public QIconEngine
{
public:
    ThemedIconEngine(const QIcon &themed, bool folder) : m_themed(themed), m_folder(folder) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        if (!m_themed.isNull()) {
            m_themed.paint(painter, rect, Qt::AlignCenter, mode, state);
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
        if (!m_themed.isNull())
            return m_themed.pixmap(size, mode, state);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        painter.end();
        return QPixmap::fromImage(image);
    }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_themed.isNull() ? size : m_themed.actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        if (!m_themed.isNull())
            return m_themed.availableSizes(mode, state);
        return {QSize(16, 16), QSize(32, 32), QSize(64, 64)};
    }

    QString iconName() override { return m_themed.name(); }
    QString key() const override { return QStringLiteral("VelmoraThemedIconEngine"); }
    QIconEngine *clone() const override { return new ThemedIconEngine(m_themed, m_folder); }
    bool isNull() override { return false; }

private:
    QIcon m_themed;
    bool m_folder;
};

// A base icon with a link emblem painted over its lower left quarter.
class LinkEmblemIconEngine : public QIconEngine
{
public:
    LinkEmblemIconEngine(const QIcon &base, const QIcon &emblem) : m_base(base), m_emblem(emblem) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        m_base.paint(painter, rect, Qt::AlignCenter, mode, state);
        const int side = std::max(8, rect.width() / 2);
        const QRect corner(rect.left(), rect.bottom() - side + 1, side, side);
        if (!m_emblem.isNull()) {
            m_emblem.paint(painter, corner, Qt::AlignCenter, mode, state);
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
    QIcon m_emblem;
};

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

} // namespace

namespace MimeIcons {

QIcon iconForPath(const QString &path)
{
    static const QMimeDatabase database;
    const QMimeType mime = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    QIcon themed;
    {
        QMutexLocker lock(&themeMutex());
        themed = themedIcon({mime.iconName(), mime.genericIconName(), QStringLiteral("text-x-generic")});
        if (themed.isNull())
            themed = QAbstractFileIconProvider().icon(QAbstractFileIconProvider::File);
    }
    return QIcon(new ThemedIconEngine(themed, false));
}

QIcon folderIcon()
{
    QIcon themed;
    {
        QMutexLocker lock(&themeMutex());
        themed = themedIcon({QStringLiteral("folder"), QStringLiteral("inode-directory")});
        if (themed.isNull())
            themed = QAbstractFileIconProvider().icon(QAbstractFileIconProvider::Folder);
    }
    return QIcon(new ThemedIconEngine(themed, true));
}

QIcon withLinkEmblem(const QIcon &base)
{
    QIcon emblem;
    {
        QMutexLocker lock(&themeMutex());
        emblem = themedIcon({QStringLiteral("emblem-symbolic-link")});
    }
    return QIcon(new LinkEmblemIconEngine(base, emblem));
}


} // namespace MimeIcons
