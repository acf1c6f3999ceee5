#include "platform/NativePath.h"

#include "platform/VisibleName.h"

#include <QDir>
#include <QFile>

#include <algorithm>

QByteArray NativePath::fromUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (bytes.isEmpty())
        return {};
    // Latin-1 holds every byte as one character, so cleaning the path as text loses nothing.
    return QDir::cleanPath(QString::fromLatin1(bytes)).toLatin1();
}

QUrl NativePath::toUrl(const QByteArray &path)
{
    if (isExact(path))
        return QUrl::fromLocalFile(QFile::decodeName(path));
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    url.setPath(QString::fromLatin1(path.toPercentEncoding("/")), QUrl::TolerantMode);
    return url;
}

bool NativePath::isExact(const QByteArray &bytes)
{
    return !bytes.contains('\0') && QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}

QString NativePath::display(const QByteArray &bytes)
{
    return QFile::decodeName(bytes);
}

QString NativePath::visibleName(const QByteArray &bytes)
{
    return VisibleName::of(bytes);
}

QByteArray NativePath::fileName(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray NativePath::parentFolder(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray NativePath::child(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QByteArray NativePath::temporaryName(const QByteArray &name, const QByteArray &suffix)
{
    qsizetype keep = std::max<qsizetype>(0, nameMax - 1 - suffix.size());
    if (keep < name.size()) {
        // Never half a character: step back over continuation bytes to the start of one.
        while (keep > 0 && (uchar(name.at(keep)) & 0xC0) == 0x80)
            --keep;
    } else {
        keep = name.size();
    }
    return '.' + name.left(keep) + suffix;
}
