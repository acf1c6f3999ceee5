#pragma once

#include "assistant/AIMessage.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// One conversation, the system message first. A plain value: each holder has its own copy.
struct AIChatSession {
    static inline const QString newChatTitle = QStringLiteral("New Chat");

    QUuid id;
    QString title = newChatTitle;
    QList<AIMessage> messages;
    QDateTime createdAt;
    QDateTime lastUpdatedAt;
    std::optional<QString> repositoryPath;

    // A session with a new id, titled "New Chat", made now.
    static AIChatSession make(const std::optional<QString> &repositoryPath = std::nullopt);

    // Appends `message`, moves `lastUpdatedAt` to now and, while the title is still "New Chat",
    // titles the session after a user message (its first 50 characters, "..." when longer).
    void addMessage(const AIMessage &message);

    // The session's file name: the id in upper-case hyphenated form and ".json".
    QString fileName() const;

    QJsonObject toJson() const;
    QByteArray toJsonData() const; // pretty-printed
    // Nothing when anything required is missing or malformed: no partial session.
    static std::optional<AIChatSession> fromJson(const QJsonObject &object);
    static std::optional<AIChatSession> fromJsonData(const QByteArray &data);

    bool operator==(const AIChatSession &other) const = default;
};
