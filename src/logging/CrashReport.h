#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// What kind of failure a crash report describes; stored by its raw value.
enum class CrashType { Signal, Exception, Unknown, Termination };

// One crash report: written by the crash reporter, read back at the next start and shown in
// the crash report window. Two written forms: pretty-printed JSON and plain text.
struct CrashReport {
    QDateTime timestamp;
    QString appVersion;
    QString osVersion;
    CrashType crashType = CrashType::Unknown;
    std::optional<QString> signal;
    std::optional<QString> exceptionName;
    std::optional<QString> exceptionReason;
    QStringList stackTrace;   // innermost frame first
    QStringList recentLogs;   // oldest first
    QMap<QString, QString> systemInfo;
    // The size of the file the report was read from when that file was larger than
    // maxReadBytes and only its beginning was read. Part of neither written form.
    std::optional<qint64> truncatedFileSize;

    // Reports are read up to this size: a larger file is cut, never read whole.
    static constexpr qint64 maxReadBytes = 1024 * 1024;

    static QString rawValue(CrashType type);
    // None for any string but the four raw values.
    static std::optional<CrashType> crashTypeFromRaw(const QString &raw);

    // Keys as the field names; absent optionals are left out; the timestamp in UTC to the
    // second, as 2024-05-01T09:30:12Z.
    QJsonObject toJson() const;
    QByteArray toJsonBytes() const; // indented, one member per line
    // None when a required key is missing, a field has the wrong type, the crash type is
    // unknown or the timestamp is not ISO 8601 to the second. An element of the stack, the
    // logs or the system info that is not a string is dropped on its own.
    static std::optional<CrashReport> fromJson(const QJsonObject &object);
    static std::optional<CrashReport> fromJsonBytes(const QByteArray &bytes);
    // The report in the first bytes of a larger file: the member or element the cut fell in
    // is dropped (a string value is kept up to the cut, ending in an ellipsis), the open arrays
    // and objects are closed, and required members the cut took away get stand-ins
    // ("Unknown", empty lists, `fallbackTime` for the time stamp). None when not even that
    // gives a report.
    static std::optional<CrashReport> fromTruncatedJsonBytes(const QByteArray &prefix, const QDateTime &fallbackTime);

    // The plain-text form (crash_report.txt, the window's Copy and Save).
    QString text() const;

    // The two ways a report writes a moment, in UTC: "2024-05-01T09:30:12Z" (JSON, system
    // info) and "2024-05-01 09:30:12 +0000" (text form, log lines).
    static QString isoTimestamp(const QDateTime &moment);
    static QString dateDescription(const QDateTime &moment);

    // Text-form helpers shared with the signal handler's writer.
    static constexpr int textLogLineCount = 50;
    static constexpr int separatorWidth = 48;
};
