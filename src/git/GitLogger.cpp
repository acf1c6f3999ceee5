/*
 * Filters log lines by level, keeps the accepted ones in a bounded list and passes them on to the
 * system log. Beside that it follows operations from start to finish: a start adds a running
 * entry, and a completion or failure finds that entry by name, moves it to the bounded list of
 * finished ones and updates the statistics of its name. Two mutexes guard the two halves, and the
 * start and finish methods leave the scope of the operations lock before they call log(), which
 * takes the entries lock. The report is rendered from the operation half alone.
 */
#include "git/GitLogger.h"

#include "git/DescribedError.h"
#include "platform/SystemLog.h"

#include <QFileInfo>
#include <QUuid>

#include <algorithm>

namespace {

QString seconds(double value, int decimals)
{
    // Fixed notation with a set number of decimals: 1.5 with two decimals gives "1.50". The report
    // formats its success percentage with it too.
    return QString::number(value, 'f', decimals);
}

SystemLog::Type systemLogType(GitLogger::Level level)
{
    // Warnings and errors share the system log's Error type; the symbol in the message still tells
    // them apart.
    switch (level) {
    case GitLogger::Level::debug: return SystemLog::Type::Debug;
    case GitLogger::Level::info: return SystemLog::Type::Info;
    case GitLogger::Level::warning:
    case GitLogger::Level::error: return SystemLog::Type::Error;
    }
    return SystemLog::Type::Error;
}

double secondsBetween(const QDateTime &from, const QDateTime &to)
{
    // Millisecond difference as seconds, so 1500 ms gives 1.5. The result is negative when `to`
    // lies before `from`.
    return double(from.msecsTo(to)) / 1000.0;
}

} // namespace

GitLogger::GitLogger(Clock clock) : m_clock(std::move(clock)) {}

GitLogger &GitLogger::shared()
{
    // Never destroyed: worker threads may still use it while the program exits.
    static GitLogger *instance = new GitLogger;
    return *instance;
}

QDateTime GitLogger::now() const
{
    // An empty clock means system time. Some callers hold m_operationsLock here, so a supplied
    // clock must not call back into methods that take this lock: std::mutex is not recursive.
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

std::optional<GitLogger::Level> GitLogger::levelFromRaw(int raw)
{
    // The cast itself checks nothing, so the range is tested first: 3 becomes error, 4 gives none.
    // The bounds must follow the enum when a level is added.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return Level(raw);
}

QString GitLogger::symbol(Level level)
{
    switch (level) {
    case Level::debug: return QString::fromUtf8("\U0001F50D");
    case Level::info: return QString::fromUtf8("\u2139\uFE0F");
    case Level::warning: return QString::fromUtf8("\u26A0\uFE0F");
    case Level::error: return QString::fromUtf8("\u274C");
    }
    return {};
}

QString GitLogger::LogEntry::formattedMessage() const
{
    QString text = QLatin1Char('[') + timestamp.toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz"))
        + QLatin1String("] ") + symbol(level) + QLatin1Char(' ');
    if (operationId)
        text += QLatin1Char('[') + *operationId + QLatin1String("] ");
    // Only the last path component is shown, so "src/git/GitLogger.cpp" becomes "GitLogger.cpp". A
    // call that leaves the location at its defaults shows "[:0]".
    text += QLatin1Char('[') + QFileInfo(file).fileName() + QLatin1Char(':') + QString::number(line)
        + QLatin1String("] ") + message;
    return text;
}

void GitLogger::debug(const QString &message, const char *file, const char *function, qint64 line)
{
    log(Level::debug, message, QString::fromUtf8(file), QString::fromUtf8(function), line);
}

void GitLogger::info(const QString &message, const char *file, const char *function, qint64 line)
{
    log(Level::info, message, QString::fromUtf8(file), QString::fromUtf8(function), line);
}

void GitLogger::warning(const QString &message, const char *file, const char *function, qint64 line)
{
    log(Level::warning, message, QString::fromUtf8(file), QString::fromUtf8(function), line);
}

void GitLogger::error(const QString &message, const char *file, const char *function, qint64 line)
{
    log(Level::error, message, QString::fromUtf8(file), QString::fromUtf8(function), line);
}

void GitLogger::log(Level level, const QString &message, const QString &file, const QString &function, qint64 line)
{
    // Levels compare by their numbers. With the minimum at info (1), a debug line (0) is dropped
    // here and reaches neither the list nor the system log.
    if (int(m_minimumLevel) > int(level))
        return;
    LogEntry entry{now(), level, message, file, function, line, std::nullopt};
    {
        // The lock covers the list only. The system log is written after its release, so a slow
        // write does not hold up other threads, but lines of parallel threads may reach it in
        // another order than the list has.
        std::lock_guard lock(m_entriesLock);
        // Making room before appending keeps the list at maxRecentEntries at most, with the oldest
        // entry going first.
        if (m_recentEntries.size() >= maxRecentEntries)
            m_recentEntries.removeFirst();
        m_recentEntries.append(entry);
    }
    SystemLog::write(subsystem, QStringLiteral("git"), systemLogType(level), entry.formattedMessage());
}

QString GitLogger::operationStarted(const QString &name, const std::optional<QString> &details)
{
    // The first 8 characters of a UUID are the digits before its first hyphen. Without
    // WithoutBraces the opening brace would take one of those places.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
    {
        std::lock_guard lock(m_operationsLock);
        m_activeOperations.append(OperationContext{id, name, now(), details, {}, {}});
    }
    QString message = QStringLiteral("Started: ") + name;
    if (details)
        message += QLatin1String(" - ") + *details;
    log(Level::info, message, QStringLiteral(__FILE__), QStringLiteral("operationStarted(_:details:)"), __LINE__);
    return id;
}

std::optional<GitLogger::OperationContext> GitLogger::takeOperation(const QString &name)
{
    // Searches from the front, so of two running operations with the same name the one opened
    // first is taken. The id plays no part in the match.
    auto take = [this](const QString &wanted) -> std::optional<OperationContext> {
        for (qsizetype i = 0; i < m_activeOperations.size(); ++i) {
            if (m_activeOperations.at(i).name == wanted)
                return m_activeOperations.takeAt(i);
        }
        return std::nullopt;
    };
    // The full name goes first, so an operation that was itself opened under a name ending in
    // parentheses is found as such.
    if (auto exact = take(name))
        return exact;
    // For "Merge branch (with conflicts)" the last " (" is at index 12, and the 12 characters
    // before it give "Merge branch". Only one suffix is cut off, and a name that starts with " ("
    // is not shortened.
    const qsizetype open = name.lastIndexOf(QLatin1String(" ("));
    if (open > 0 && name.endsWith(QLatin1Char(')')))
        return take(name.left(open));
    return std::nullopt;
}

// Caller holds m_operationsLock. The statistics are not trimmed with the list, so their counts go
// on beyond maxCompletedOperations.
void GitLogger::record(CompletedOperation operation, double duration)
{
    if (m_completedOperations.size() >= maxCompletedOperations)
        m_completedOperations.removeFirst();
    // Name and success are copied out because the operation is moved into the list before the
    // statistics need them.
    const QString name = operation.name;
    const bool success = operation.success;
    m_completedOperations.append(std::move(operation));
    updateStatistics(name, success, duration);
}

void GitLogger::operationCompleted(const QString &name, std::optional<double> duration)
{
    {
        std::lock_guard lock(m_operationsLock);
        // Without a matching running operation nothing is recorded, but the line below is still
        // logged.
        if (std::optional<OperationContext> context = takeOperation(name)) {
            const QDateTime end = now();
            // A duration given by the caller replaces the measured one in the statistics; the
            // recent list of the report still shows end minus start.
            const double elapsed = duration.value_or(secondsBetween(context->startTime, end));
            // Recorded under the name given here, not the one it was opened with, so a variant
            // such as "Get repository status (cached)" gets statistics of its own.
            record(CompletedOperation{context->id, name, context->startTime, end, true, std::nullopt, context->details},
                   elapsed);
        }
    }
    QString message = QStringLiteral("Completed: ") + name;
    if (duration)
        message += QLatin1String(" in ") + seconds(*duration, 2) + QLatin1Char('s');
    log(Level::info, message, QStringLiteral(__FILE__), QStringLiteral("operationCompleted(_:duration:)"), __LINE__);
}

void GitLogger::operationFailed(const QString &name, const QString &errorDescription)
{
    {
        std::lock_guard lock(m_operationsLock);
        // As with a completion, an unmatched name is logged without being recorded.
        if (std::optional<OperationContext> context = takeOperation(name)) {
            const QDateTime end = now();
            record(CompletedOperation{context->id, name, context->startTime, end, false, errorDescription,
                                      context->details},
                   secondsBetween(context->startTime, now()));
        }
    }
    log(Level::error, QStringLiteral("Failed: ") + name + QLatin1String(" - ") + errorDescription,
        QStringLiteral(__FILE__), QStringLiteral("operationFailed(_:error:)"), __LINE__);
}

void GitLogger::operationFailed(const QString &name, const std::exception &error)
{
    operationFailed(name, describeError(error));
}

void GitLogger::updateStatistics(const QString &name, bool success, double duration)
{
    // The first use of a name creates its entry, whose minimum is infinity, so the first duration
    // always replaces it. Durations 2.0 and 0.5 end as total 2.5, minimum 0.5 and maximum 2.0.
    OperationStats &stats = m_operationStats[name];
    ++stats.totalCount;
    if (success)
        ++stats.successCount;
    else
        ++stats.failureCount;
    stats.totalDuration += duration;
    stats.minDuration = std::min(stats.minDuration, duration);
    stats.maxDuration = std::max(stats.maxDuration, duration);
}

QString GitLogger::generateReport() const
{
    // Held for the whole rendering, so the three sections describe the same moment.
    std::lock_guard lock(m_operationsLock);
    const QDateTime reportTime = now();
    QString text = QStringLiteral("Git Operations Report\n") + QString(21, QLatin1Char('=')) + QLatin1String("\n\n");

    text += QStringLiteral("Active Operations: %1\n").arg(m_activeOperations.size());
    // Both values go in through one arg() call, so a "%2" inside an operation name is not taken
    // for a placeholder.
    for (const OperationContext &operation : m_activeOperations)
        text += QStringLiteral("  - %1: running for %2s\n")
                    .arg(operation.name, seconds(secondsBetween(operation.startTime, reportTime), 2));
    text += QLatin1Char('\n');

    const qsizetype shown = std::min<qsizetype>(10, m_completedOperations.size());
    text += QStringLiteral("Recent Operations (last %1):\n").arg(shown);
    // Starts at the tenth from the end and runs oldest to newest: with 50 finished operations it
    // shows indexes 40 to 49, with 3 it shows 0 to 2.
    for (qsizetype i = m_completedOperations.size() - shown; i < m_completedOperations.size(); ++i) {
        const CompletedOperation &operation = m_completedOperations.at(i);
        text += QLatin1String("  ") + (operation.success ? QStringLiteral("\u2713") : QStringLiteral("\u2717"))
            + QLatin1Char(' ') + operation.name + QLatin1String(": ")
            + seconds(secondsBetween(operation.startTime, operation.endTime), 2) + QLatin1Char('s');
        if (operation.errorMessage)
            text += QLatin1String(" - ") + *operation.errorMessage;
        text += QLatin1Char('\n');
    }
    text += QLatin1Char('\n');

    text += QLatin1String("Operation Statistics:\n");
    QList<QPair<QString, OperationStats>> stats;
    for (auto it = m_operationStats.cbegin(); it != m_operationStats.cend(); ++it)
        stats.append({it.key(), it.value()});
    // The map delivers names in key order and the stable sort keeps that order among equal counts,
    // so the report's order is predictable.
    std::stable_sort(stats.begin(), stats.end(),
                     [](const auto &a, const auto &b) { return a.second.totalCount > b.second.totalCount; });
    for (const auto &[name, entry] : stats) {
        // 3 successes out of 4 give 75.0. The zero test avoids a division by zero.
        const double rate = entry.totalCount ? double(entry.successCount) / double(entry.totalCount) * 100.0 : 0.0;
        const double average = entry.totalCount ? entry.totalDuration / double(entry.totalCount) : 0.0;
        text += QStringLiteral("  %1:\n").arg(name);
        text += QStringLiteral("    Total: %1, Success: %2, Failed: %3\n")
                    .arg(entry.totalCount)
                    .arg(entry.successCount)
                    .arg(entry.failureCount);
        text += QStringLiteral("    Success Rate: %1%\n").arg(seconds(rate, 1));
        text += QStringLiteral("    Avg Duration: %1s\n").arg(seconds(average, 2));
    }
    return text;
}

QList<GitLogger::LogEntry> GitLogger::recentEntries() const
{
    // The copy is made under the lock, so the caller can read it while other threads go on
    // logging.
    std::lock_guard lock(m_entriesLock);
    return m_recentEntries;
}

QList<GitLogger::OperationContext> GitLogger::activeOperations() const
{
    std::lock_guard lock(m_operationsLock);
    return m_activeOperations;
}

QList<GitLogger::CompletedOperation> GitLogger::completedOperations() const
{
    std::lock_guard lock(m_operationsLock);
    return m_completedOperations;
}

QMap<QString, GitLogger::OperationStats> GitLogger::operationStats() const
{
    std::lock_guard lock(m_operationsLock);
    return m_operationStats;
}
