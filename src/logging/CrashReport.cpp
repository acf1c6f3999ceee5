/*
 * Turns a crash report into JSON and readable text, and reads the JSON back. Reading is strict: a
 * required field that is missing or of the wrong type rejects the whole report, while odd elements
 * inside the lists and the system info are merely dropped. A report whose file was cut short takes
 * a longer path: its bytes are first closed into valid JSON, unusable required fields get
 * replacement values, and the result then goes through the same strict reader.
 */
#include "logging/CrashReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

namespace {

// Writing and reading share these keys, so renaming a required one makes reports already saved
// under the old name unreadable.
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

// ISO 8601 with whole seconds and a zone: "Z" or an offset such as +02:00.
std::optional<QDateTime> parseIsoStamp(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})(Z|([+-])(\\d{2}):?(\\d{2}))$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern checks digits only; a date such as 2024-13-01 passes it and is rejected here as
    // invalid.
    QDateTime moment = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!moment.isValid())
        return std::nullopt;
    // Relabels the parsed digits as UTC without shifting them; the written offset is applied at
    // the end.
    moment.setTimeSpec(Qt::UTC);
    int offset = 0;
    if (match.captured(2) != QLatin1String("Z")) {
        offset = match.captured(4).toInt() * 3600 + match.captured(5).toInt() * 60;
        if (match.captured(3) == QLatin1String("-"))
            offset = -offset;
    }
    // A zone east of UTC is ahead of it, so its offset is subtracted: 12:00:00+02:00 gives 7200
    // seconds and becomes 10:00:00 UTC.
    return moment.addSecs(-offset);
}

// A missing key is fine and leaves `ok` alone; a value of another type, JSON null included, clears
// it. `ok` is never set to true here, so one flag can collect the outcome of several calls.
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
    // A missing key arrives as an undefined value and ends here too, whereas an empty array yields
    // an empty list.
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

// These strings are the stored form as well as the displayed one, and crashTypeFromRaw compares
// against them exactly. Changing one stops reports saved with the old string from being read.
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
    // A new crash type has to be added to this list as well; otherwise it could be written but not
    // read back.
    for (CrashType type : {CrashType::Signal, CrashType::Exception, CrashType::Unknown, CrashType::Termination}) {
        if (rawValue(type) == raw)
            return type;
    }
    return std::nullopt;
}

QString CrashReport::isoTimestamp(const QDateTime &moment)
{
    // Milliseconds are dropped, so a report read back can be up to a second earlier than the
    // original. The result has the form parseIsoStamp accepts.
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

QString CrashReport::dateDescription(const QDateTime &moment)
{
    // Converting to UTC first is what makes the fixed +0000 suffix true.
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

QJsonObject CrashReport::toJson() const
{
    QJsonObject object{
        {kTimestamp, CrashReport::isoTimestamp(timestamp)},
        {kAppVersion, appVersion},
        {kOsVersion, osVersion},
        {kCrashType, rawValue(crashType)},
        {kStackTrace, toArray(stackTrace)},
        {kRecentLogs, toArray(recentLogs)},
    };
    // Unset optional fields are left out instead of written as null, because the reader rejects a
    // null there.
    if (signal)
        object.insert(kSignal, *signal);
    if (exceptionName)
        object.insert(kExceptionName, *exceptionName);
    if (exceptionReason)
        object.insert(kExceptionReason, *exceptionReason);
    QJsonObject info;
    for (auto it = systemInfo.cbegin(); it != systemInfo.cend(); ++it)
        info.insert(it.key(), it.value());
    // Inserted even when empty, since fromJson requires the object to be present.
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

    // Stays true unless one of the three optional fields is present with a type other than string.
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

namespace {

// Valid JSON made of a JSON text cut off at an arbitrary byte (see fromTruncatedJsonBytes).
QByteArray closeCutJson(const QByteArray &prefix)
{
    struct Cut {
        // Number of leading bytes to keep: just past an opening bracket, or just before a comma,
        // as a trailing comma would be invalid JSON.
        qsizetype position = 0;
        QByteArray open; // the containers open there, outermost first
    };
    Cut lastCut;
    QByteArray open;
    bool inString = false;
    bool escaped = false;
    bool stringIsValue = false;
    char previous = 0; // the last byte outside strings that is not white space
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        const char c = prefix.at(i);
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            // Tells a value from an object key: a string is a value inside an array or after a
            // colon. A cut key can't be kept, because it has no value.
            stringIsValue = !open.isEmpty() && (open.back() == '[' || previous == ':');
            break;
        case '{':
        case '[':
            open.append(c);
            lastCut = {i + 1, open};
            break;
        case '}':
        case ']':
            if (!open.isEmpty())
                open.chop(1);
            break;
        case ',':
            lastCut = {i, open};
            break;
        default:
            break;
        }
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
            previous = c;
    }
    // Nothing is left open, so the text is passed on unchanged and the parser decides; empty input
    // also leaves here.
    if (open.isEmpty() && !inString)
        return prefix;

    const auto closers = [](const QByteArray &containers) {
        QByteArray closing;
        // Innermost container first: open containers `{[` give `]}`.
        for (qsizetype i = containers.size() - 1; i >= 0; --i)
            closing.append(containers.at(i) == '{' ? '}' : ']');
        return closing;
    };
    if (inString && stringIsValue) {
        qsizetype end = prefix.size();
        // No half escape sequence and no half UTF-8 character before the closing quote.
        const qsizetype backslash = prefix.lastIndexOf('\\');
        if (backslash >= 0 && backslash >= end - 6) {
            qsizetype run = 0;
            while (backslash - run >= 0 && prefix.at(backslash - run) == '\\')
                ++run;
            const bool escapes = run % 2 == 1;
            const bool complete = end - backslash >= 2 && (prefix.at(backslash + 1) != 'u' || end - backslash >= 6);
            if (escapes && !complete)
                end = backslash;
        }
        // Steps back over UTF-8 continuation bytes to find the lead byte, whose value gives the
        // character's length. With E2 80 at the end, 2 of 3 bytes are present and both are
        // dropped.
        qsizetype lead = end;
        while (lead > 0 && end - lead < 4 && (uchar(prefix.at(lead - 1)) & 0xC0) == 0x80)
            --lead;
        if (lead > 0 && uchar(prefix.at(lead - 1)) >= 0xC0) {
            const uchar first = uchar(prefix.at(lead - 1));
            const qsizetype length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
            if (end - (lead - 1) < length)
                end = lead - 1;
        }
        return prefix.left(end) + "\xE2\x80\xA6\"" + closers(open); // an ellipsis
    }
    // `{"a":"x","b":12` becomes `{"a":"x"}`: the number may itself be cut, so a member not
    // followed by a comma is given up.
    return prefix.left(lastCut.position) + closers(lastCut.open);
}

} // namespace

std::optional<CrashReport> CrashReport::fromTruncatedJsonBytes(const QByteArray &prefix, const QDateTime &fallbackTime)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(closeCutJson(prefix), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QJsonObject object = document.object();
    // Replaces a field only when it is missing or unusable, so whatever survived the cut is kept.
    const auto standIn = [&object](const QString &key, bool fits, const QJsonValue &value) {
        if (!fits)
            object.insert(key, value);
    };
    const QString unknown = QStringLiteral("Unknown");
    // QJsonObject keeps its keys sorted, which puts the timestamp last in a report written by
    // toJsonBytes and makes it the first field a cut destroys.
    standIn(kTimestamp, parseIsoStamp(object.value(kTimestamp).toString()).has_value(), isoTimestamp(fallbackTime));
    standIn(kAppVersion, object.value(kAppVersion).isString(), unknown);
    standIn(kOsVersion, object.value(kOsVersion).isString(), unknown);
    // A type cut to something like "Sig…" matches no raw value and becomes "Unknown", which
    // crashTypeFromRaw accepts.
    standIn(kCrashType, crashTypeFromRaw(object.value(kCrashType).toString()).has_value(), unknown);
    standIn(kStackTrace, object.value(kStackTrace).isArray(), QJsonArray());
    standIn(kRecentLogs, object.value(kRecentLogs).isArray(), QJsonArray());
    standIn(kSystemInfo, object.value(kSystemInfo).isObject(), QJsonObject());
    // Can still fail when an optional field holds something other than a string, as those get no
    // replacement.
    return fromJson(object);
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
    line(QStringLiteral("Timestamp: ") + dateDescription(timestamp));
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
    // Unlike the system info heading, this one and the one for the logs appear only when there are
    // lines to show.
    if (!stackTrace.isEmpty()) {
        line(QString());
        line(QStringLiteral("--- Stack Trace ---"));
        for (const QString &frame : stackTrace)
            line(frame);
    }
    if (!recentLogs.isEmpty()) {
        line(QString());
        line(QStringLiteral("--- Recent Logs ---"));
        // Shows only the last textLogLineCount lines, whereas the JSON holds them all; qMax keeps
        // the start at 0 when there are fewer.
        for (qsizetype i = qMax<qsizetype>(0, recentLogs.size() - textLogLineCount); i < recentLogs.size(); ++i)
            line(recentLogs.at(i));
    }
    line(QString());
    line(rule);
    return out;
}
