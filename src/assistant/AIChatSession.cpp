/*
 * Builds chat sessions, adds messages to them and converts them to and from JSON. Writing goes
 * from toJsonData through toJson to each message's own toJson, and reading takes the same path
 * back. Reading is all or nothing: the session is filled in a local value and returned only after
 * every check has passed, so a caller gets a whole session or none.
 */
#include "assistant/AIChatSession.h"

#include "assistant/GraphemeText.h"

#include <QJsonArray>
#include <QJsonDocument>

AIChatSession AIChatSession::make(const std::optional<QString> &repositoryPath)
{
    AIChatSession session;
    session.id = QUuid::createUuid();
    session.createdAt = QDateTime::currentDateTime();
    // Copied rather than read from the clock again, so a new session starts with two equal times.
    session.lastUpdatedAt = session.createdAt;
    session.repositoryPath = repositoryPath;
    return session;
}

void AIChatSession::addMessage(const AIMessage &message)
{
    messages.append(message);
    lastUpdatedAt = QDateTime::currentDateTime();
    // The title's text is itself the mark for "not titled yet": system messages and replies leave
    // it, and the first user message replaces it. A message that reads exactly "New Chat" leaves
    // the mark in place, so the next user message titles the session.
    if (title == newChatTitle && message.role == AIMessage::Role::User)
        title = GraphemeText::truncated(message.content, 50);
}

QString AIChatSession::fileName() const
{
    // The same form toJson writes as "id", so the file's name and its content agree.
    return id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".json");
}

QJsonObject AIChatSession::toJson() const
{
    QJsonArray list;
    for (const AIMessage &message : messages)
        list.append(message.toJson());
    QJsonObject object{
        {QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("title"), title},
        {QStringLiteral("messages"), list},
        {QStringLiteral("createdAt"), AIReferenceDate::secondsFromDate(createdAt)},
        {QStringLiteral("lastUpdatedAt"), AIReferenceDate::secondsFromDate(lastUpdatedAt)},
    };
    if (repositoryPath)
        object.insert(QStringLiteral("repositoryPath"), *repositoryPath);
    return object;
}

QByteArray AIChatSession::toJsonData() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
}

std::optional<AIChatSession> AIChatSession::fromJson(const QJsonObject &object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue title = object.value(QStringLiteral("title"));
    const QJsonValue list = object.value(QStringLiteral("messages"));
    const QJsonValue created = object.value(QStringLiteral("createdAt"));
    const QJsonValue updated = object.value(QStringLiteral("lastUpdatedAt"));
    const QJsonValue path = object.value(QStringLiteral("repositoryPath"));
    if (!id.isString() || !title.isString() || !list.isArray() || !created.isDouble() || !updated.isDouble())
        return std::nullopt;
    // The path alone may be missing or null, and both mean no repository; a number or a list there
    // refuses the session.
    if (!path.isUndefined() && !path.isNull() && !path.isString())
        return std::nullopt;
    AIChatSession session;
    // Malformed text gives a null id, which is refused like a missing one.
    session.id = QUuid::fromString(id.toString());
    if (session.id.isNull())
        return std::nullopt;
    session.title = title.toString();
    for (const QJsonValue &value : list.toArray()) {
        if (!value.isObject())
            return std::nullopt;
        std::optional<AIMessage> message = AIMessage::fromJson(value.toObject());
        if (!message)
            return std::nullopt;
        session.messages.append(*message);
    }
    session.createdAt = AIReferenceDate::dateFromSeconds(created.toDouble());
    session.lastUpdatedAt = AIReferenceDate::dateFromSeconds(updated.toDouble());
    if (path.isString())
        session.repositoryPath = path.toString();
    return session;
}

std::optional<AIChatSession> AIChatSession::fromJsonData(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}
