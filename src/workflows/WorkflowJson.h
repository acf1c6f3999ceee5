#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <map>
#include <optional>
#include <stdexcept>

// The JSON form shared by workflow and history files: ids as upper-case hyphenated text, dates as
// ISO 8601 in UTC to the whole second ("2024-03-05T14:07:09Z"), keys sorted, pretty-printed.
// Readers throw WorkflowJson::DecodingError naming the key that is wrong.
namespace WorkflowJson {

class DecodingError : public std::runtime_error
{
public:
    explicit DecodingError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

QString uuidText(const QUuid &id);
QString dateText(const QDateTime &date);
QByteArray document(const QJsonObject &object);
QJsonObject parseDocument(const QByteArray &data); // throws

// Required members: a missing key or null throws.
QString requiredString(const QJsonObject &object, const char *key);
bool requiredBool(const QJsonObject &object, const char *key);
qint64 requiredInteger(const QJsonObject &object, const char *key);
QUuid requiredUuid(const QJsonObject &object, const char *key);
QDateTime requiredDate(const QJsonObject &object, const char *key);
QJsonArray requiredArray(const QJsonObject &object, const char *key);
QJsonObject requiredObject(const QJsonObject &object, const char *key);
// Optional members: a missing key or null gives nothing; a value of another kind throws.
std::optional<QString> optionalString(const QJsonObject &object, const char *key);
std::optional<QUuid> optionalUuid(const QJsonObject &object, const char *key);
std::optional<QDateTime> optionalDate(const QJsonObject &object, const char *key);
std::optional<QStringList> optionalStringList(const QJsonObject &object, const char *key);
std::optional<std::map<QString, QString>> optionalStringMap(const QJsonObject &object, const char *key);
std::map<QString, QString> stringMap(const QJsonObject &object, const char *key); // required

QJsonObject stringMapObject(const std::map<QString, QString> &map);

// Reads an enumeration member through `fromText`; any other text throws.
template<typename T, typename FromText>
T requiredEnum(const QJsonObject &object, const char *key, FromText fromText)
{
    const std::optional<T> value = fromText(requiredString(object, key));
    if (!value)
        throw DecodingError(QStringLiteral("\"%1\" holds an unknown value").arg(QLatin1String(key)));
    return *value;
}

} // namespace WorkflowJson
