#include "filesystem/FileKind.h"

#include <QHash>
#include <QSet>

FileKind FileKind::forName(const QString &fileName, bool isDirectory)
{
    if (isDirectory)
        return folder();

    static const QSet<QString> images{"jpg", "jpeg", "png", "gif", "bmp", "tiff", "heic", "svg", "webp"};
    static const QSet<QString> videos{"mp4", "mov", "avi", "mkv", "m4v", "mpg", "mpeg", "wmv", "flv"};
    static const QSet<QString> audios{"mp3", "m4a", "wav", "aac", "flac", "ogg", "wma", "aiff"};
    static const QSet<QString> archives{"zip", "tar", "gz", "bz2", "rar", "7z", "dmg", "pkg"};
    static const QSet<QString> documents{"pdf", "doc", "docx", "txt", "rtf", "pages",
                                         "xls", "xlsx", "numbers", "ppt", "pptx", "keynote"};

    // The path extension: text after the last dot of the name; a leading dot alone is no extension.
    QString extension;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && dot < fileName.size() - 1)
        extension = fileName.mid(dot + 1).toLower();

    if (images.contains(extension))
        return image();
    if (videos.contains(extension))
        return video();
    if (audios.contains(extension))
        return audio();
    if (archives.contains(extension))
        return archive();
    if (extension == QLatin1String("app"))
        return application();
    if (documents.contains(extension))
        return document();
    // One string per extension and thread: the items of a large folder share it rather than each
    // holding a copy of its own.
    thread_local QHash<QString, QString> shared;
    const auto known = shared.constFind(extension);
    if (known != shared.cend())
        return other(*known);
    if (shared.size() >= 512)
        shared.clear();
    shared.insert(extension, extension);
    return other(extension);
}
