#include "logging/CrashReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

namespace {

const QString kTimestamp = QStringLiteral("timestamp");
const QString kAppVersion = QStringLiteral("appVersion");
const QString kOsVersion = QStringLiteral("osVersion");
const QString kCrashType = QStringLiteral("crashType");
const QString kSignal = QStringLiteral("signal");
const QString kExceptionName = QStringLiteral("exceptionName");
const QString kExceptionReason = QStringLiteral("exceptionReason");
const QString kStackTrace = QStringLiteral("stackTrace");
const QString kRecentLogs = QStringLiteral("recentLogs");
const QString kSystemInfo = QStringLiteral("systemInfo");

QString isoStamp(const QDateTime &moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

// ISO 8601 with whole seconds and a zone: "Z" or an offset such as +02:00.
std::optional<QDateTime> parseIsoStamp(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})(Z|([+-])(\\d{2}):?(\\d{2}))$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QDateTime moment = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!moment.isValid())
        return std::nullopt;
    moment.setTimeSpec(Qt::UTC);
    int offset = 0;
    if (match.captured(2) != QLatin1String("Z")) {
        offset = match.captured(4).toInt() * 3600 + match.captured(5).toInt() * 60;
        if (match.captured(3) == QLatin1String("-"))
            offset = -offset;
    }
    return moment.addSecs(-offset);
}

std::optional<QString> optionalString(const QJsonObject &object, const QString &key, bool *ok)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isString()) {
        *ok = false;
        return std::nullopt;
    }
    return value.toString();
}

// Strings of an array; other elements are skipped.
std::optional<QStringList> stringList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &element : value.toArray()) {
        if (element.isString())
            list.append(element.toString());
    }
    return list;
}

QJsonArray toArray(const QStringList &list)
{
    QJsonArray array;
    for (const QString &item : list)
        array.append(item);
    return array;
}

} // namespace

QString CrashReport::rawValue(CrashType type)
{
    switch (type) {
    case CrashType::Signal: return QStringLiteral("Signal");
    case CrashType::Exception: return QStringLiteral("Exception");
    case CrashType::Unknown: return QStringLiteral("Unknown");
    case CrashType::Termination: return QStringLiteral("Abnormal Termination");
    }
    return QStringLiteral("Unknown");
}

std::optional<CrashType> CrashReport::crashTypeFromRaw(const QString &raw)
{
    for (CrashType type : {CrashType::Signal, CrashType::Exception, CrashType::Unknown, CrashType::Termination}) {
        if (rawValue(type) == raw)
            return type;
    }
    return std::nullopt;
}

QJsonObject CrashReport::toJson() const
{
    QJsonObject object{
        {kTimestamp, isoStamp(timestamp)},
        {kAppVersion, appVersion},
        {kOsVersion, osVersion},
        {kCrashType, rawValue(crashType)},
        {kStackTrace, toArray(stackTrace)},
        {kRecentLogs, toArray(recentLogs)},
    };
    if (signal)
        object.insert(kSignal, *signal);
    if (exceptionName)
        object.insert(kExceptionName, *exceptionName);
    if (exceptionReason)
        object.insert(kExceptionReason, *exceptionReason);
    QJsonObject info;
    for (auto it = systemInfo.cbegin(); it != systemInfo.cend(); ++it)
        info.insert(it.key(), it.value());
    object.insert(kSystemInfo, info);
    return object;
}

QByteArray CrashReport::toJsonBytes() const { return QJsonDocument(toJson()).toJson(QJsonDocument::Indented); }

std::optional<CrashReport> CrashReport::fromJson(const QJsonObject &object)
{
    CrashReport report;
    const QJsonValue timestamp = object.value(kTimestamp);
    if (!timestamp.isString())
        return std::nullopt;
    const std::optional<QDateTime> moment = parseIsoStamp(timestamp.toString());
    if (!moment)
        return std::nullopt;
    report.timestamp = *moment;

    const QJsonValue appVersion = object.value(kAppVersion);
    const QJsonValue osVersion = object.value(kOsVersion);
    const QJsonValue crashType = object.value(kCrashType);
    if (!appVersion.isString() || !osVersion.isString() || !crashType.isString())
        return std::nullopt;
    report.appVersion = appVersion.toString();
    report.osVersion = osVersion.toString();
    const std::optional<CrashType> type = crashTypeFromRaw(crashType.toString());
    if (!type)
        return std::nullopt;
    report.crashType = *type;

    bool ok = true;
    report.signal = optionalString(object, kSignal, &ok);
    report.exceptionName = optionalString(object, kExceptionName, &ok);
    report.exceptionReason = optionalString(object, kExceptionReason, &ok);
    if (!ok)
        return std::nullopt;

    const std::optional<QStringList> stack = stringList(object.value(kStackTrace));
    const std::optional<QStringList> logs = stringList(object.value(kRecentLogs));
    if (!stack || !logs)
        return std::nullopt;
    report.stackTrace = *stack;
    report.recentLogs = *logs;

    const QJsonValue info = object.value(kSystemInfo);
    if (!info.isObject())
        return std::nullopt;
    const QJsonObject infoObject = info.toObject();
    for (auto it = infoObject.begin(); it != infoObject.end(); ++it) {
        if (it.value().isString())
            report.systemInfo.insert(it.key(), it.value().toString());
    }
    return report;
}

std::optional<CrashReport> CrashReport::fromJsonBytes(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}

QString CrashReport::text() const
{
    const QString rule(separatorWidth, QLatin1Char('='));
    QString out;
    auto line = [&out](const QString &text) {
        out += text;
        out += QLatin1Char('\n');
    };
    line(rule);
    line(QStringLiteral("Velmora Crash Report"));
    line(rule);
    line(QString());
    line(QStringLiteral("Timestamp: ") + timestamp.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
         + QStringLiteral(" +0000"));
    line(QStringLiteral("App Version: ") + appVersion);
    line(QStringLiteral("OS Version: ") + osVersion);
    line(QStringLiteral("Crash Type: ") + rawValue(crashType));
    if (signal)
        line(QStringLiteral("Signal: ") + *signal);
    if (exceptionName)
        line(QStringLiteral("Exception: ") + *exceptionName);
    if (exceptionReason)
        line(QStringLiteral("Reason: ") + *exceptionReason);
    line(QString());
    line(QStringLiteral("--- System Info ---"));
    // QMap iterates in ascending key order, compared as strings.
    for (auto it = systemInfo.cbegin(); it != systemInfo.cend(); ++it)
        line(it.key() + QStringLiteral(": ") + it.value());
    if (!stackTrace.isEmpty()) {
        line(QString());
        line(QStringLiteral("--- Stack Trace ---"));
        for (const QString &frame : stackTrace)
            line(frame);
    }
    if (!recentLogs.isEmpty()) {
        line(QString());
        line(QStringLiteral("--- Recent Logs ---"));
        for (qsizetype i = qMax<qsizetype>(0, recentLogs.size() - textLogLineCount); i < recentLogs.size(); ++i)
            line(recentLogs.at(i));
    }
    line(QString());
    line(rule);
    return out;
}
