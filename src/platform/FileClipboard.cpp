#include "platform/FileClipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

namespace {

QByteArray processMarker()
{
    return QByteArray::number(QCoreApplication::applicationPid());
}

QList<QUrl> localFiles(const QList<QUrl> &urls)
{
    QList<QUrl> files;
    for (const QUrl &url : urls) {
        if (url.isValid() && url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.append(url);
    }
    return files;
}

// "cut" or "copy" on the first line, then one URL a line.
bool parseGnome(const QByteArray &data, QList<QUrl> &urls, bool &cut)
{
    const QList<QByteArray> lines = data.split('\n');
    if (lines.isEmpty())
        return false;
    const QByteArray mode = lines.first().trimmed();
    if (mode != "cut" && mode != "copy")
        return false;
    cut = mode == "cut";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (!line.isEmpty())
            urls.append(QUrl::fromEncoded(line, QUrl::StrictMode));
    }
    return true;
}

} // namespace

std::unique_ptr<QMimeData> FileClipboard::mimeData(const QList<QUrl> &urls, bool cut)
{
    auto mime = std::make_unique<QMimeData>();
    mime->setUrls(urls);

    QByteArray gnome = cut ? QByteArrayLiteral("cut") : QByteArrayLiteral("copy");
    QStringList paths;
    for (const QUrl &url : urls) {
        gnome += '\n';
        gnome += url.toEncoded();
        paths.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
    }
    mime->setData(gnomeCopiedFilesType, gnome);
    if (cut)
        mime->setData(kdeCutSelectionType, QByteArrayLiteral("1"));
    mime->setText(paths.join(QLatin1Char('\n')));
    mime->setData(ownerType, processMarker());
    return mime;
}

FileClipboard::Contents FileClipboard::parse(const QMimeData *mime)
{
    Contents contents;
    if (!mime)
        return contents;
    contents.ownedByThisProcess = mime->hasFormat(ownerType) && mime->data(ownerType) == processMarker();

    QList<QUrl> urls;
    bool cut = false;
    if (mime->hasFormat(gnomeCopiedFilesType) && parseGnome(mime->data(gnomeCopiedFilesType), urls, cut)) {
        contents.urls = localFiles(urls);
        contents.cut = cut;
        return contents;
    }
    if (mime->hasUrls()) {
        contents.urls = localFiles(mime->urls());
        contents.cut = mime->hasFormat(kdeCutSelectionType) && mime->data(kdeCutSelectionType).trimmed() == "1";
    }
    return contents;
}

void FileClipboard::write(const QList<QUrl> &urls, bool cut)
{
    QGuiApplication::clipboard()->setMimeData(mimeData(urls, cut).release());
}

void FileClipboard::clear()
{
    QGuiApplication::clipboard()->clear();
}

FileClipboard::Contents FileClipboard::read()
{
    return parse(QGuiApplication::clipboard()->mimeData());
}

bool FileClipboard::hasFiles()
{
    return !read().urls.isEmpty();
}
