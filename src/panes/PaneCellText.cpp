#include "panes/PaneCellText.h"

#include "filesystem/ui/ProgressView.h"
#include "platform/NativePath.h"
#include "platform/VisibleName.h"

#include <QLocale>

QString PaneCellText::kindText(const FileKind &kind)
{
    switch (kind.kindCase()) {
    case FileKind::Case::Folder: return QStringLiteral("Folder");
    case FileKind::Case::Document: return QStringLiteral("Document");
    case FileKind::Case::Image: return QStringLiteral("Image");
    case FileKind::Case::Video: return QStringLiteral("Video");
    case FileKind::Case::Audio: return QStringLiteral("Audio");
    case FileKind::Case::Archive: return QStringLiteral("Archive");
    case FileKind::Case::Application: return QStringLiteral("Application");
    case FileKind::Case::Other: break;
    }
    if (kind.extension().isEmpty())
        return QStringLiteral("File");
    return kind.extension().toUpper() + QStringLiteral(" File");
}

QString PaneCellText::sizeText(qint64 bytes)
{
    return ProgressView::byteCountText(bytes);
}

QString PaneCellText::dateText(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    const QDateTime local = date.toLocalTime();
    const QLocale locale;
    // Hours and minutes in the locale's own form.
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    timeFormat.remove(QStringLiteral(":ss"));
    return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ")
        + locale.toString(local.time(), timeFormat);
}

namespace {

// Whether a decoded name shows as it is: no byte was replaced and no character needs a mark.
bool showsAsDecoded(const QString &name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name.at(i).unicode();
        if (c >= 0x20 && c < 0x7F)
            continue;
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), name.at(++i).unicode());
        if (c == 0xFFFD || VisibleName::isHidden(c))
            return false;
    }
    return true;
}

} // namespace

QString PaneCellText::nameText(const FileItem &item)
{
    if (showsAsDecoded(item.name))
        return item.name;
    return nameText(item.url());
}

QString PaneCellText::nameText(const QUrl &url)
{
    if (!url.isLocalFile()) {
        QString path = url.path();
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        return path == QLatin1String("/") ? path : path.section(QLatin1Char('/'), -1);
    }
    const QByteArray path = NativePath::fromUrl(url);
    if (path == "/")
        return QStringLiteral("/");
    return NativePath::visibleName(NativePath::fileName(path));
}
