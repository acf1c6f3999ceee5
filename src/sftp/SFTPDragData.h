#pragma once

#include "sftp/SFTPConnection.h"
#include "sftp/SFTPFileItem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

class QMimeData;

// The payload of remote entries dragged out of an SFTP browser: four parallel lists, one
// element per entry.
struct SFTPDragData {
    static inline const QString pasteboardType = QStringLiteral("com.velmora.sftp-file");

    QUuid connectionId;
    QList<QString> remotePaths;
    QList<QString> fileNames;
    QList<bool> isDirectory;
    QList<qint64> fileSizes;
    QString connectionName;

    SFTPDragData() = default;
    // The connection's id and name; the items' paths, names, folder flags and sizes in order.
    SFTPDragData(const QList<SFTPFileItem> &items, const SFTPConnection &connection);

    // Compact JSON with all six members.
    QByteArray toJson() const;
    // All six members are required; nothing when `data` is not such JSON.
    static std::optional<SFTPDragData> fromJson(const QByteArray &data);
    // The payload of the drag data type in `mime`, or nothing.
    static std::optional<SFTPDragData> fromMimeData(const QMimeData *mime);

    // The entries as file items with new ids and no dates or permissions, cut to the shortest
    // of the four lists.
    QList<SFTPFileItem> fileItems() const;

    bool operator==(const SFTPDragData &other) const = default;
};
