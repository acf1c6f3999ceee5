/*
 * Reads typed members out of JSON objects, and writes ids, dates and whole documents in one fixed
 * text form. The required readers fetch through member, which refuses a missing key or null, and
 * then check the JSON kind before converting, because Qt's own conversions would quietly give a
 * default. The optional readers test for absence first and hand the rest to their required
 * counterpart, so a present but wrong value still throws. Ids and dates are read as text and must
 * match a strict pattern before Qt parses them.
 */
#include "workflows/WorkflowJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace WorkflowJson {

namespace {

QJsonValue member(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // QJsonObject gives Undefined for a key it does not hold, so a missing key and a null end in
    // the same message.
    if (value.isUndefined() || value.isNull())
        throw DecodingError(QStringLiteral("\"%1\" is missing").arg(QLatin1String(key)));
    return value;
}

// Never returns: the callers convert the value right after their check, with no else branch.
[[noreturn]] void wrongKind(const char *key, const char *kind)
{
    throw DecodingError(QStringLiteral("\"%1\" is not %2").arg(QLatin1String(key), QLatin1String(kind)));
}

bool absent(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isUndefined() || value.isNull();
}

QUuid parseUuid(const QString &text, const char *key)
{
    // Exactly the 36-character hyphenated form.
    static const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    // QUuid::fromString takes braces as well and answers bad text with a null id, so it is this
    // test that turns such text into an error.
    if (!form.match(text).hasMatch())
        throw DecodingError(QStringLiteral("\"%1\" is not an id").arg(QLatin1String(key)));
    return QUuid::fromString(text);
}

QDateTime parseDate(const QString &text, const char *key)
{
    // Fractions of a second and offsets such as +02:00 are refused, in line with what dateText
    // writes.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    // Stays invalid when the pattern does not match, so a wrong shape and an impossible day such
    // as 2024-02-30T00:00:00Z end in the same error.
    QDateTime date;
    if (form.match(text).hasMatch())
        date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        throw DecodingError(QStringLiteral("\"%1\" is not a date").arg(QLatin1String(key)));
    return date.toUTC();
}

} // namespace

QString uuidText(const QUuid &id)
{
    // QUuid writes lower-case digits. WorkflowStore builds its file names from this text, so
    // another case would name other files on a case-sensitive file system.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString dateText(const QDateTime &date)
{
    // The quoted Z is plain text, so the conversion to UTC must come first to make it true:
    // 16:07:09.500 at +02:00 is written as 14:07:09Z, the fraction dropped.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QByteArray document(const QJsonObject &object)
{
    // QJsonObject keeps its keys sorted, so the text comes out with sorted keys.
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QJsonObject parseDocument(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(error.errorString());
    // A top-level array parses without an error but has no members to read.
    if (!parsed.isObject())
        throw DecodingError(QStringLiteral("the file does not hold a JSON object"));
    return parsed.object();
}

QString requiredString(const QJsonObject &object, const char *key)
{
    const QJsonValue value = member(object, key);
    if (!value.isString())
        wrongKind(key, "a text");
    return value.toString();
}

bool requiredBool(const QJsonObject &object, const char *key)
{
    const QJsonValue value = member(object, key);
    if (!value.isBool())
        wrongKind(key, "true or false");
    return value.toBool();
}

qint64 requiredInteger(const QJsonObject &object, const char *key)
{
    const QJsonValue value = member(object, key);
    const double number = value.toDouble();
    if (!value.isDouble() || std::trunc(number) != number)
        wrongKind(key, "a whole number");
    return value.toInteger();
}

QUuid requiredUuid(const QJsonObject &object, const char *key)
{
    return parseUuid(requiredString(object, key), key);
}

QDateTime requiredDate(const QJsonObject &object, const char *key)
{
    return parseDate(requiredString(object, key), key);
}

QJsonArray requiredArray(const QJsonObject &object, const char *key)
{
    const QJsonValue value = member(object, key);
    if (!value.isArray())
        wrongKind(key, "a list");
    return value.toArray();
}

QJsonObject requiredObject(const QJsonObject &object, const char *key)
{
    const QJsonValue value = member(object, key);
    if (!value.isObject())
        wrongKind(key, "an object");
    return value.toObject();
}

std::optional<QString> optionalString(const QJsonObject &object, const char *key)
{
    if (absent(object, key))
        return std::nullopt;
    return requiredString(object, key);
}

std::optional<QUuid> optionalUuid(const QJsonObject &object, const char *key)
{
    if (absent(object, key))
        return std::nullopt;
    return requiredUuid(object, key);
}

std::optional<QDateTime> optionalDate(const QJsonObject &object, const char *key)
{
    if (absent(object, key))
        return std::nullopt;
    return requiredDate(object, key);
}

std::optional<QStringList> optionalStringList(const QJsonObject &object, const char *key)
{
    if (absent(object, key))
        return std::nullopt;
    QStringList list;
    // One item of another kind refuses the whole list. An empty array gives an empty list, which
    // is not the same as the nothing given for a missing key.
    for (const QJsonValue &item : requiredArray(object, key)) {
        if (!item.isString())
            wrongKind(key, "a list of texts");
        list.append(item.toString());
    }
    return list;
}

std::map<QString, QString> stringMap(const QJsonObject &object, const char *key)
{
    std::map<QString, QString> map;
    // Kept in a local, so that begin and end belong to one object that lives through the loop.
    const QJsonObject members = requiredObject(object, key);
    for (auto it = members.begin(); it != members.end(); ++it) {
        if (!it.value().isString())
            wrongKind(key, "a map of texts");
        map[it.key()] = it.value().toString();
    }
    return map;
}

std::optional<std::map<QString, QString>> optionalStringMap(const QJsonObject &object, const char *key)
{
    if (absent(object, key))
        return std::nullopt;
    return stringMap(object, key);
}

QJsonObject stringMapObject(const std::map<QString, QString> &map)
{
    // An empty map becomes an empty object, which stringMap reads back as an empty map.
    QJsonObject object;
    for (const auto &[key, value] : map)
        object.insert(key, value);
    return object;
}

} // namespace WorkflowJson
