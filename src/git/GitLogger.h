#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>

// The Git subsystem's own logger and operation tracker: it keeps the newest log entries, the
// running and the newest finished Git operations and statistics per operation name, sends its
// lines to the system log (subsystem "com.velmora.git", category "git") and renders a report
// for the diagnostic report. It writes no file and never reaches the application logger.
//
// Every Git operation is bracketed: operationStarted(name) before its work, then
// operationCompleted(name) or operationFailed(name, error). A completion under a variant name
// ("Get repository status (cached)", "Merge branch (with conflicts)") closes the operation that
// was opened under the plain name, so variants never leave an operation running forever.
class GitLogger
{
public:
    enum class Level { debug = 0, info = 1, warning = 2, error = 3 };

    struct LogEntry {
        QDateTime timestamp;
        Level level = Level::info;
        QString message;
        QString file;
        QString function;
        qint64 line = 0;
        std::optional<QString> operationId;

        // "[HH:mm:ss.SSS] <symbol> [<id>] [<file name>:<line>] <message>"
        QString formattedMessage() const;
    };

    struct OperationContext {
        QString id;
        QString name;
        QDateTime startTime;
        std::optional<QString> details;
        QStringList nestedOperations;
        QList<LogEntry> logEntries;
    };

    struct CompletedOperation {
        QString id;
        QString name;
        QDateTime startTime;
        QDateTime endTime;
        bool success = false;
        std::optional<QString> errorMessage;
        std::optional<QString> details;
    };

    struct OperationStats {
        qint64 totalCount = 0;
        qint64 successCount = 0;
        qint64 failureCount = 0;
        double totalDuration = 0;
        double minDuration = std::numeric_limits<double>::infinity();
        double maxDuration = 0;
    };

    using Clock = std::function<QDateTime()>;

    static constexpr int maxRecentEntries = 100;
    static constexpr int maxCompletedOperations = 50;
    static inline const QString subsystem = QStringLiteral("com.velmora.git");

    explicit GitLogger(Clock clock = {});
    static GitLogger &shared();

    static std::optional<Level> levelFromRaw(int raw);
    static QString symbol(Level level);

    void debug(const QString &message, const char *file = "", const char *function = "", qint64 line = 0);
    void info(const QString &message, const char *file = "", const char *function = "", qint64 line = 0);
    void warning(const QString &message, const char *file = "", const char *function = "", qint64 line = 0);
    void error(const QString &message, const char *file = "", const char *function = "", qint64 line = 0);
    void log(Level level, const QString &message, const QString &file, const QString &function, qint64 line);

    // Returns the new operation's id: 8 lower-case hexadecimal digits.
    QString operationStarted(const QString &name, const std::optional<QString> &details = std::nullopt);
    void operationCompleted(const QString &name, std::optional<double> duration = std::nullopt);
    void operationFailed(const QString &name, const QString &errorDescription);
    void operationFailed(const QString &name, const std::exception &error);

    QString generateReport() const;

    // Snapshots, for the report's readers and for tests.
    QList<LogEntry> recentEntries() const;
    QList<OperationContext> activeOperations() const;
    QList<CompletedOperation> completedOperations() const;
    QMap<QString, OperationStats> operationStats() const;
    Level minimumLevel() const { return m_minimumLevel; }

private:
    QDateTime now() const;
    // The running operation closed by `name`: one with exactly that name, else one opened under
    // the plain name of a variant "<name> (<outcome>)". Removes it. Caller holds m_operationsLock.
    std::optional<OperationContext> takeOperation(const QString &name);
    void updateStatistics(const QString &name, bool success, double duration);
    void record(CompletedOperation operation, double duration);

    Clock m_clock;
    Level m_minimumLevel = Level::info;
    mutable std::mutex m_entriesLock;
    QList<LogEntry> m_recentEntries;
    // Never held together with m_entriesLock: the bracket releases it before it logs.
    mutable std::mutex m_operationsLock;
    QList<OperationContext> m_activeOperations; // in the order they were opened
    QList<CompletedOperation> m_completedOperations;
    QMap<QString, OperationStats> m_operationStats;
};

// Logs through the shared Git logger with the caller's source location.
#define GIT_LOG_WARNING(message) GitLogger::shared().warning((message), __FILE__, __func__, __LINE__)
#define GIT_LOG_INFO(message) GitLogger::shared().info((message), __FILE__, __func__, __LINE__)
#define GIT_LOG_ERROR(message) GitLogger::shared().error((message), __FILE__, __func__, __LINE__)
#define GIT_LOG_DEBUG(message) GitLogger::shared().debug((message), __FILE__, __func__, __LINE__)
