#pragma once

#include "filesystem/FileKind.h"

#include <QDateTime>
#include <QString>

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

    static inline const QString calculatingText = QStringLiteral("calculating...");
    static inline const QString noSizeText = QStringLiteral("--");
};
