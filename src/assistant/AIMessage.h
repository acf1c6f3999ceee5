#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// One message of a chat. Its text never changes once made; a reply that grows while it streams
// is shown by the windows and stored as a new message when it is complete.
struct AIMessage {
    enum class Role { User, Assistant, System, Tool };

    QUuid id;
    Role role = Role::User;
    QString content;
    QDateTime timestamp;
    bool isStreaming = false;
    // The reply came from the canned provider: its figures are examples, not read from any
    // repository, and the windows say so.
    bool isCanned = false;
    // The reply was stopped before it was complete; `content` holds what had arrived.
    bool isPartial = false;

    // A new message with a fresh id, made now.
    static AIMessage make(Role role, const QString &content);

    static QString rawValue(Role role);
    static std::optional<Role> roleFromRaw(const QString &raw);

    QJsonObject toJson() const;
    // Nothing when a required key is missing or of the wrong kind, the id is malformed or the
    // role is none of the four.
    static std::optional<AIMessage> fromJson(const QJsonObject &object);

    bool operator==(const AIMessage &other) const = default;
};

// Dates are stored as seconds since 2001-01-01 00:00:00 UTC, with fraction.
namespace AIReferenceDate {
double secondsFromDate(const QDateTime &date);
QDateTime dateFromSeconds(double seconds);
} // namespace AIReferenceDate
