#include "platform/NativePath.h"

#include <QDir>
#include <QFile>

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

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there starts none.
qsizetype validSequence(const QByteArray &bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return uchar(bytes.at(i)); };
    const uchar lead = byte(at);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    uint codePoint = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((length == 3 && codePoint < 0x800) || (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF))
        || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QString NativePath::visibleName(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype length = validSequence(bytes, at);
        const uchar c = uchar(bytes.at(at));
        // A byte outside valid UTF-8, and a control character other than a line break, shows as
        // its escape: the desktop's fonts draw those, where the Control Pictures symbols are boxes.
        if (length == 0 || (length == 1 && c != '\n' && (c < 0x20 || c == 0x7F))) {
            static const char digits[] = "0123456789ABCDEF";
            text += QLatin1String("\\x") + QLatin1Char(digits[c >> 4]) + QLatin1Char(digits[c & 0xF]);
            ++at;
            continue;
        }
        if (length == 1) {
            if (c == '\n')
                text += QChar(0x21B5); // DOWNWARDS ARROW WITH CORNER LEFTWARDS, the Return key's symbol
            else
                text += QLatin1Char(char(c));
        } else {
            text += QString::fromUtf8(bytes.constData() + at, length);
        }
        at += length;
    }
    return text;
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
