#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// One entry of a remote folder listing. Every listing makes new ids, so an id only names the
// entry within the listing that produced it.
struct SFTPFileItem {
    QUuid id;
    QString name;
    QString path;
    qint64 size = 0;
    bool isDirectory = false;
    std::optional<QDateTime> modificationDate;
    std::optional<quint32> permissions;
    QUuid connectionId;

    // The text after the last dot of the name; none for folders and for names without one.
    std::optional<QString> fileExtension() const;

    bool operator==(const SFTPFileItem &other) const = default;
};
