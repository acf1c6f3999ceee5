#include "sftp/SFTPConnection.h"

#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>

namespace {

std::optional<SFTPConnection> fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return std::nullopt;
}

QString missing(const QString &key) { return QStringLiteral("No value for the key \"%1\".").arg(key); }
QString mistyped(const QString &key, const char *expected)
{
    return QStringLiteral("The value of \"%1\" is not %2.").arg(key, QLatin1String(expected));
}

bool isAbsent(const QJsonObject &object, const QString &key)
{
    return !object.contains(key) || object.value(key).isNull();
}

} // namespace

SFTPConnection SFTPConnection::make(const QString &name, const QString &host, qint64 port, const QString &username,
                                    const SFTPAuthMethod &authMethod)
{
    SFTPConnection connection;
    connection.id = QUuid::createUuid();
    connection.name = name;
    connection.host = host;
    connection.port = port;
    connection.username = username;
    connection.authMethod = authMethod;
    connection.dateCreated = QDateTime::currentDateTimeUtc();
    return connection;
}

QString SFTPConnection::uuidText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

QString SFTPConnection::dateText(const QDateTime &date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

std::optional<QDateTime> SFTPConnection::parseDate(const QString &text)
{
    // Internet date and time: whole seconds and a zone designator, nothing looser.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(Z|[+-]\\d{2}:\\d{2})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    const QString zone = match.captured(7);
    if (zone != QLatin1String("Z")) {
        offset = (zone.mid(1, 2).toInt() * 60 + zone.mid(4, 2).toInt()) * 60;
        if (zone.startsWith(QLatin1Char('-')))
            offset = -offset;
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
}

QJsonObject SFTPConnection::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), idText()},
        {QStringLiteral("name"), name},
        {QStringLiteral("host"), host},
        {QStringLiteral("port"), port},
        {QStringLiteral("username"), username},
        {QStringLiteral("authMethod"), authMethod.toJson()},
        {QStringLiteral("dateCreated"), dateText(dateCreated)},
        {QStringLiteral("autoConnect"), autoConnect},
    };
    if (defaultPath)
        object.insert(QStringLiteral("defaultPath"), *defaultPath);
    if (dateLastUsed)
        object.insert(QStringLiteral("dateLastUsed"), dateText(*dateLastUsed));
    if (group)
        object.insert(QStringLiteral("group"), *group);
    if (colorTag)
        object.insert(QStringLiteral("colorTag"), *colorTag);
    return object;
}

std::optional<SFTPConnection> SFTPConnection::fromJson(const QJsonObject &object, QString *error)
{
    SFTPConnection connection;
    auto text = [&](const QString &key, QString &out) -> bool {
        if (!object.contains(key))
            return fail(error, missing(key)), false;
        if (!object.value(key).isString())
            return fail(error, mistyped(key, "text")), false;
        out = object.value(key).toString();
        return true;
    };
    auto optionalText = [&](const QString &key, std::optional<QString> &out) -> bool {
        if (isAbsent(object, key))
            return true;
        if (!object.value(key).isString())
            return fail(error, mistyped(key, "text")), false;
        out = object.value(key).toString();
        return true;
    };
    auto date = [&](const QString &key, QDateTime &out) -> bool {
        QString raw;
        if (!text(key, raw))
            return false;
        const std::optional<QDateTime> parsed = parseDate(raw);
        if (!parsed)
            return fail(error, QStringLiteral("Expected date string to be ISO8601-formatted (\"%1\").").arg(key)), false;
        out = *parsed;
        return true;
    };

    QString idString;
    if (!text(QStringLiteral("id"), idString))
        return std::nullopt;
    connection.id = QUuid::fromString(idString);
    if (connection.id.isNull() || idString.size() != 36)
        return fail(error, QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    if (!text(QStringLiteral("name"), connection.name) || !text(QStringLiteral("host"), connection.host))
        return std::nullopt;

    const QJsonValue port = object.value(QStringLiteral("port"));
    if (port.isUndefined())
        return fail(error, missing(QStringLiteral("port")));
    const double portNumber = port.toDouble(std::nan(""));
    if (!port.isDouble() || std::trunc(portNumber) != portNumber || std::abs(portNumber) > 9.0e15)
        return fail(error, mistyped(QStringLiteral("port"), "an integer"));
    connection.port = static_cast<qint64>(portNumber);

    if (!text(QStringLiteral("username"), connection.username))
        return std::nullopt;
    const QJsonValue auth = object.value(QStringLiteral("authMethod"));
    if (auth.isUndefined())
        return fail(error, missing(QStringLiteral("authMethod")));
    if (!auth.isObject())
        return fail(error, mistyped(QStringLiteral("authMethod"), "an object"));
    const std::optional<SFTPAuthMethod> method = SFTPAuthMethod::fromJson(auth.toObject(), error);
    if (!method)
        return std::nullopt;
    connection.authMethod = *method;

    if (!optionalText(QStringLiteral("defaultPath"), connection.defaultPath))
        return std::nullopt;
    if (!date(QStringLiteral("dateCreated"), connection.dateCreated))
        return std::nullopt;
    if (!isAbsent(object, QStringLiteral("dateLastUsed"))) {
        QDateTime used;
        if (!date(QStringLiteral("dateLastUsed"), used))
            return std::nullopt;
        connection.dateLastUsed = used;
    }
    const QJsonValue autoConnect = object.value(QStringLiteral("autoConnect"));
    if (autoConnect.isUndefined())
        return fail(error, missing(QStringLiteral("autoConnect")));
    if (!autoConnect.isBool())
        return fail(error, mistyped(QStringLiteral("autoConnect"), "true or false"));
    connection.autoConnect = autoConnect.toBool();
    if (!optionalText(QStringLiteral("group"), connection.group)
        || !optionalText(QStringLiteral("colorTag"), connection.colorTag))
        return std::nullopt;
    return connection;
}
