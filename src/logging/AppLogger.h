#pragma once

#include "platform/PlatformError.h"

#include "platform/SystemLog.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <optional>

// The application-wide logger: every accepted message goes, in this
// order, into a ring of the newest 1000 entries, into the daily log file, into the system log
// and to the observers on the main thread.
//
// Callers log through the VLOG_* macros at the end of this file, which supply the caller's
// source location.
class AppLogger
{
public:
    enum class Level : int { Debug = 0, Info = 1, Warning = 2, Error = 3, Critical = 4 };
    static constexpr std::array<Level, 5> allLevels{Level::Debug, Level::Info, Level::Warning, Level::Error,
                                                    Level::Critical};
    // None for a raw value outside 0 to 4.
    static std::optional<Level> levelFromRaw(int raw);
    static QString displayName(Level level);
    static QString icon(Level level);
    // Warning and error share the error type.
    static SystemLog::Type systemLogType(Level level);

    enum class Category { General, Git, FileOperations, UI, Network, Crash };
    static constexpr std::array<Category, 6> allCategories{Category::General,        Category::Git,
                                                           Category::FileOperations, Category::UI,
                                                           Category::Network,        Category::Crash};
    static QString rawValue(Category category);
    // None for any string but one of the raw values (compared exactly).
    static std::optional<Category> categoryFromRaw(const QString &raw);
    // Git and Crash share the "general" channel.
    static QString channelName(Category category);

    using InfoMap = QMap<QString, QString>;

    struct LogEntry {
        QUuid id;
        QDateTime timestamp;
        int level = 1;        // raw value of an AppLogger::Level; anything else reads as info
        QString category;     // raw value of an AppLogger::Category
        QString message;
        QString file;         // the caller's whole source path
        QString function;
        int line = 0;
        std::optional<InfoMap> additionalInfo;

        Level logLevel() const;
        // "[yyyy-MM-dd HH:mm:ss.zzz] <icon> [<category>] [<file name>:<line>] <message>", local time.
        QString formattedMessage() const;

        // Keyed record with the field names as keys; "additionalInfo" only when present.
        QJsonObject toJson() const;
        static std::optional<LogEntry> fromJson(const QJsonObject &object);
    };

    using Clock = std::function<QDateTime()>;
    using Observer = std::function<void(const LogEntry &)>;

    // The one instance of the run, created on first use from any thread; its log folder is
    // $XDG_DATA_HOME/Velmora/Logs.
    static AppLogger &shared();

    // A logger writing its daily file into `logFolder` (created 0700 when missing; empty: no
    // file) and taking every time from `clock` (empty: the system clock). The clock may be
    // called from any thread. The shared instance is one of these; tests make their own.
    explicit AppLogger(const QString &logFolder, Clock clock = {});
    ~AppLogger();

    AppLogger(const AppLogger &) = delete;
    AppLogger &operator=(const AppLogger &) = delete;

    static constexpr const char *subsystem = "com.velmora.app";
    static constexpr int maxRecentEntries = 1000;
    Level minimumLevel() const { return Level::Info; }

    // The day's log file; empty when there is none (no data folder, or the folder could not be made).
    QString logFileURL() const { return m_logFilePath; }

    // Callable from any thread; never fails towards the caller.
    void log(Level level, Category category, const QString &message, const char *file, const char *function,
             int line, const std::optional<InfoMap> &additionalInfo = std::nullopt);
    // Level error; the message is "<context>: <description>".
    void logError(const PlatformError &error, const QString &context, Category category, const char *file,
                  const char *function, int line);

    // Ring entries at `minimumLevel` or above, of `category` when given, the newest `limit` of
    // them when given; oldest first.
    QList<LogEntry> filteredEntries(std::optional<int> limit = std::nullopt, Level minimumLevel = Level::Debug,
                                    std::optional<Category> category = std::nullopt) const;
    QStringList recentLogLines(std::optional<int> limit = std::nullopt, Level minimumLevel = Level::Debug,
                               std::optional<Category> category = std::nullopt) const;
    void clearRecentEntries();

    // The summary report (built under the ring's lock) and the export file.
    QString generateReport() const;
    // Writes the export text of the entries at `minimumLevel` or above to `path` atomically,
    // replacing any file there. On failure returns false, leaves an earlier file as it was
    // and sets `error` to the file system's reason; nothing is logged.
    bool exportText(const QString &path, Level minimumLevel, QString *error = nullptr) const;

    // Observers run on the main thread, one posted task per entry.
    QUuid addObserver(Observer observer);
    void removeObserver(const QUuid &token);

    // From now on a settings write that does not reach the file is also logged through the
    // shared logger (level error, category General), besides its line on standard output.
    static void captureSettingsWriteFailures();

    // The pure parts of the above, for tests and for the crash reporter's own use.
    static QList<LogEntry> filter(const QList<LogEntry> &entries, std::optional<int> limit, Level minimumLevel,
                                  std::optional<Category> category);
    static QString reportText(const QList<LogEntry> &entries, const QDateTime &now);
    static QString exportTextContent(const QList<LogEntry> &entries, const QDateTime &now);

private:
    QDateTime now() const;
    void setupLogFile(const QString &logFolder);
    void cleanupOldLogs(const QString &folder, int days) const;
    void notifyObservers(const LogEntry &entry);

    Clock m_clock;
    QString m_logFilePath;
    int m_logFd = -1;

    mutable QMutex m_entriesLock; // guards m_recentEntries
    std::deque<LogEntry> m_recentEntries;

    QMutex m_observersLock; // guards m_observers; never held together with m_entriesLock
    std::map<QUuid, Observer> m_observers;
};

// Logging with the caller's own source location.
#define VLOG(level, category, message) \
    ::AppLogger::shared().log((level), (category), (message), __FILE__, __func__, __LINE__)
#define VLOG_DEBUG(category, message) VLOG(::AppLogger::Level::Debug, (category), (message))
#define VLOG_INFO(category, message) VLOG(::AppLogger::Level::Info, (category), (message))
#define VLOG_WARNING(category, message) VLOG(::AppLogger::Level::Warning, (category), (message))
#define VLOG_ERROR(category, message) VLOG(::AppLogger::Level::Error, (category), (message))
#define VLOG_CRITICAL(category, message) VLOG(::AppLogger::Level::Critical, (category), (message))
// AppLogger::logError: `error` is a PlatformError.
#define VLOG_FAILURE(error, context, category) \
    ::AppLogger::shared().logError((error), (context), (category), __FILE__, __func__, __LINE__)
