#pragma once

#include "filesystem/FileItem.h"
#include "filesystem/FileKind.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

// The texts of a file pane's cells.
class PaneCellText
{
public:
    // "Folder", "Document", ...; an unknown kind is "File" or its upper-cased extension + " File".
    static QString kindText(const FileKind &kind);
    // A file size in KB to TB, counted in thousands.
    static QString sizeText(qint64 bytes);
    // Medium date and short time, in local time.
    static QString dateText(const QDateTime &date);
    // An item's name as a row shows it: taken from the bytes its URL keeps, so that a byte that
    // is not UTF-8 shows as "\xFF" and a line break as "↵" instead of looking like another
    // name or breaking the row. Display only: actions keep using the item's URL.
    static QString nameText(const FileItem &item);
    // The last component of a local URL shown the same way; "/" for the root, the path's own
    // last component for other URLs.
    static QString nameText(const QUrl &url);

    static inline const QString calculatingText = QStringLiteral("calculating...");
    static inline const QString noSizeText = QStringLiteral("--");
};
