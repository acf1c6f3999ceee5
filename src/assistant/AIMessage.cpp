/*
 * Makes chat messages and converts them to and from JSON, with dates stored as seconds from a
 * fixed reference. Both directions share the role table and the reference date, so what toJson
 * writes fromJson can read. A message that fails a check gives nothing, and AIChatSession then
 * refuses the whole session it belongs to.
 */
#include "assistant/AIMessage.h"

#include "platform/EnumText.h"

#include <QTimeZone>

namespace {

// These texts are stored in the session JSON: changing one makes messages already written with it
// unreadable.
constexpr EnumText<AIMessage::Role> roleTexts[] = {
    {AIMessage::Role::User, "user"},
    {AIMessage::Role::Assistant, "assistant"},
    {AIMessage::Role::System, "system"},
    {AIMessage::Role::Tool, "tool"},
};

const QDateTime &referenceDate()
{
    // Fixed in UTC so that a stored number means the same moment in every time zone.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return reference;
}

} // namespace

namespace AIReferenceDate {

// Counts whole milliseconds, then divides: 1.5 seconds after the reference is 1500 ms and gives
// 1.5. Earlier dates give negative numbers.
double secondsFromDate(const QDateTime &date)
{
    return double(referenceDate().msecsTo(date)) / 1000.0;
}

QDateTime dateFromSeconds(double seconds)
{
    // The cast cuts towards zero, so half a millisecond is added away from zero first to round to
    // the nearest. 0.0016 becomes 1.6, then 2.1, and gives 2 ms; -0.0016 gives -2 ms. Without it
    // both would lose a millisecond.
    return referenceDate().addMSecs(qint64(seconds * 1000.0 + (seconds >= 0 ? 0.5 : -0.5))).toLocalTime();
}

} // namespace AIReferenceDate

AIMessage AIMessage::make(Role role, const QString &content)
{
    AIMessage message;
    message.id = QUuid::createUuid();
    message.role = role;
    message.content = content;
    message.timestamp = QDateTime::currentDateTime();
    return message;
}

QString AIMessage::rawValue(Role role)
{
    return textOf(roleTexts, role);
}

std::optional<AIMessage::Role> AIMessage::roleFromRaw(const QString &raw)
{
    return valueOfText(roleTexts, raw);
}

QJsonObject AIMessage::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("role"), rawValue(role)},
        {QStringLiteral("content"), content},
        {QStringLiteral("timestamp"), AIReferenceDate::secondsFromDate(timestamp)},
        {QStringLiteral("isStreaming"), isStreaming},
    };
    // Written only when set, so files stay in the shared form for every other message.
    if (isCanned)
        object.insert(QStringLiteral("isCanned"), true);
    if (isPartial)
        object.insert(QStringLiteral("isPartial"), true);
    return object;
}

std::optional<AIMessage> AIMessage::fromJson(const QJsonObject &object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue role = object.value(QStringLiteral("role"));
    const QJsonValue content = object.value(QStringLiteral("content"));
    const QJsonValue timestamp = object.value(QStringLiteral("timestamp"));
    const QJsonValue streaming = object.value(QStringLiteral("isStreaming"));
    if (!id.isString() || !role.isString() || !content.isString() || !timestamp.isDouble() || !streaming.isBool())
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(id.toString());
    const std::optional<Role> parsedRole = roleFromRaw(role.toString());
    if (uuid.isNull() || !parsedRole)
        return std::nullopt;
    AIMessage message;
    message.id = uuid;
    message.role = *parsedRole;
    message.content = content.toString();
    message.timestamp = AIReferenceDate::dateFromSeconds(timestamp.toDouble());
    message.isStreaming = streaming.toBool();
    // Unlike the keys above, these two may be missing, as toJson leaves them out when false; a
    // value that isn't a boolean also reads as false.
    message.isCanned = object.value(QStringLiteral("isCanned")).toBool(false);
    message.isPartial = object.value(QStringLiteral("isPartial")).toBool(false);
    return message;
}
