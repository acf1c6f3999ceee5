#pragma once

#include "sftp/SFTPAuthMethod.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// One saved server. Its password is never part of it: the secret store keeps that under the
// id's text form.
struct SFTPConnection {
    QUuid id;
    QString name;
    QString host;
    qint64 port = 22;
    QString username;
    SFTPAuthMethod authMethod;
    std::optional<QString> defaultPath;
    QDateTime dateCreated;
    std::optional<QDateTime> dateLastUsed;
    bool autoConnect = false;
    std::optional<QString> group;
    std::optional<QString> colorTag;

    // A new connection: fresh id, created now, never used, no auto-connect.
    static SFTPConnection make(const QString &name, const QString &host, qint64 port, const QString &username,
                               const SFTPAuthMethod &authMethod);

    // The id's stored form: upper-case, 36 characters.
    QString idText() const { return uuidText(id); }
    static QString uuidText(const QUuid &id);

    // Dates in the stored form: UTC, whole seconds, "YYYY-MM-DDThh:mm:ssZ".
    static QString dateText(const QDateTime &date);
    static std::optional<QDateTime> parseDate(const QString &text);

    // Absent optional fields are left out, never written as null.
    QJsonObject toJson() const;
    // Members are read in field order; the first missing or mistyped one fails the whole value
    // with a description in `error`. A null optional member reads as absent.
    static std::optional<SFTPConnection> fromJson(const QJsonObject &object, QString *error = nullptr);

    bool operator==(const SFTPConnection &other) const = default;
};
