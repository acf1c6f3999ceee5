/*
 * Takes log messages with a level and a category and passes each one on to a bounded in-memory
 * list, a daily file, the system log and the registered observers. The level threshold is checked
 * first, and a message below it reaches none of them. The reading functions copy the in-memory
 * list under its mutex and turn it into entries, lines, a report or an exported file. Entries and
 * observers have separate mutexes, and neither is held during the file write. When no daily file
 * can be opened, the other destinations still work.
 */
#include "logging/AppLogger.h"

#include "platform/AppPaths.h"
#include "platform/FileTimes.h"
#include "platform/MainThread.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Age in calendar days past which other log files in the folder are deleted when a run opens its
// own.
constexpr int kLogRetentionDays = 7;
// The most errors a report lists; when there are more, the earliest ones are left out.
constexpr int kReportErrorCount = 10;

QString lastPathComponent(const QString &path)
{
    // A path without a slash is returned whole: "a/b.cpp" and "b.cpp" both give "b.cpp".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString separatorLine() { return QString(60, QLatin1Char('=')); }

// The report's and the export's "Generated:" form.
QString utcStamp(const QDateTime &moment)
{
    // The offset is fixed text, which is right only because the moment is converted to UTC first.
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

// The stores' convention for their own low-level failures: one line on standard output.
void printSetupFailure(const QString &description)
{
    // Printed directly because this can run while shared() is still building its instance; calling
    // shared() from here would re-enter that initialization.
    std::fprintf(stdout, "Failed to setup log file: %s\n", description.toUtf8().constData());
    std::fflush(stdout);
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Creation time of a log file; where the file system records no birth time (tmpfs, some
// network file systems) the modification time stands in for it.
std::optional<QDateTime> fileAge(const QString &path)
{
    if (auto born = FileTimes::creationTime(path))
        return born;
    struct stat info {};
    // lstat() looks at a link itself and not at its target, in step with unlink() in
    // cleanupOldLogs(), which also acts on the link.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // Seconds and nanoseconds are joined into milliseconds: 5 s and 250000000 ns give 5250.
    return QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000);
}

// "log" exactly, as a path extension: "x.log" has one, ".log" (a bare dot-name) has none.
bool hasLogExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the part after the last dot counts, so "x.log.1" has the extension "1" and does not
    // match.
    return dot > 0 && QStringView(name).mid(dot + 1) == QLatin1String("log");
}

} // namespace

// ---- Level and Category ------------------------------------------------------------------

std::optional<AppLogger::Level> AppLogger::levelFromRaw(int raw)
{
    // The cast below checks nothing, so these bounds have to follow the numbering of Level if a
    // level is added.
    if (raw < 0 || raw > 4)
        return std::nullopt;
    return Level(raw);
}

QString AppLogger::displayName(Level level)
{
    // There is no default case, so a compiler that warns about switches can point out a missing
    // level. The return after the switch serves values outside the enumeration.
    switch (level) {
    case Level::Debug: return QStringLiteral("DEBUG");
    case Level::Info: return QStringLiteral("INFO");
    case Level::Warning: return QStringLiteral("WARNING");
    case Level::Error: return QStringLiteral("ERROR");
    case Level::Critical: return QStringLiteral("CRITICAL");
    }
    return QStringLiteral("INFO");
}

QString AppLogger::icon(Level level)
{
    switch (level) {
    case Level::Debug: return QStringLiteral("\U0001F50D");
    // U+FE0F asks for the colored emoji form of a character that may otherwise be drawn as plain
    // text.
    case Level::Info: return QStringLiteral("\u2139\uFE0F");
    case Level::Warning: return QStringLiteral("\u26A0\uFE0F");
    case Level::Error: return QStringLiteral("\u274C");
    case Level::Critical: return QStringLiteral("\U0001F6A8");
    }
    return QStringLiteral("\u2139\uFE0F");
}

SystemLog::Type AppLogger::systemLogType(Level level)
{
    switch (level) {
    case Level::Debug: return SystemLog::Type::Debug;
    case Level::Info: return SystemLog::Type::Info;
    // Warnings and errors share one system log type; there, the icon inside the line is what tells
    // them apart.
    case Level::Warning:
    case Level::Error: return SystemLog::Type::Error;
    case Level::Critical: return SystemLog::Type::Fault;
    }
    return SystemLog::Type::Info;
}

QString AppLogger::rawValue(Category category)
{
    // These strings are stored in entries and in their JSON, and both filter() and
    // categoryFromRaw() compare against them. Changing one makes entries saved with the old text
    // stop matching.
    switch (category) {
    case Category::General: return QStringLiteral("General");
    case Category::Git: return QStringLiteral("Git");
    case Category::FileOperations: return QStringLiteral("File Operations");
    case Category::UI: return QStringLiteral("UI");
    case Category::Network: return QStringLiteral("Network");
    case Category::Crash: return QStringLiteral("Crash");
    }
    return QStringLiteral("General");
}

std::optional<AppLogger::Category> AppLogger::categoryFromRaw(const QString &raw)
{
    // The match is exact, including case: "ui" gives nullopt.
    for (Category category : allCategories) {
        if (rawValue(category) == raw)
            return category;
    }
    return std::nullopt;
}

QString AppLogger::channelName(Category category)
{
    switch (category) {
    case Category::FileOperations: return QStringLiteral("fileops");
    case Category::UI: return QStringLiteral("ui");
    case Category::Network: return QStringLiteral("network");
    // Git and Crash have no channel of their own, so the category in the line itself is what
    // identifies them.
    case Category::General:
    case Category::Git:
    case Category::Crash: return QStringLiteral("general");
    }
    return QStringLiteral("general");
}

// ---- LogEntry ----------------------------------------------------------------------------

AppLogger::Level AppLogger::LogEntry::logLevel() const
{
    // A stored level such as 9 reads as Info, while the integer in the entry stays as it was.
    return levelFromRaw(level).value_or(Level::Info);
}

QString AppLogger::LogEntry::formattedMessage() const
{
    // Local time with milliseconds, for people to read; toJson() writes the same moment in UTC.
    const QString stamp = timestamp.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return QLatin1Char('[') + stamp + QStringLiteral("] ") + icon(logLevel()) + QStringLiteral(" [") + category
           + QStringLiteral("] [") + lastPathComponent(file) + QLatin1Char(':') + QString::number(line)
           + QStringLiteral("] ") + message;
}

QJsonObject AppLogger::LogEntry::toJson() const
{
    // The level goes out as its stored integer and not as a name, so a value outside the known
    // range survives a round trip through fromJson().
    QJsonObject object{
        {QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("timestamp"), timestamp.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("level"), level},
        {QStringLiteral("category"), category},
        {QStringLiteral("message"), message},
        {QStringLiteral("file"), file},
        {QStringLiteral("function"), function},
        {QStringLiteral("line"), line},
    };
    // An unset map leaves the key out, while an empty map writes an empty object. fromJson() keeps
    // the two cases apart.
    if (additionalInfo) {
        QJsonObject info;
        for (auto it = additionalInfo->cbegin(); it != additionalInfo->cend(); ++it)
            info.insert(it.key(), it.value());
        object.insert(QStringLiteral("additionalInfo"), info);
    }
    return object;
}

std::optional<AppLogger::LogEntry> AppLogger::LogEntry::fromJson(const QJsonObject &object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue timestamp = object.value(QStringLiteral("timestamp"));
    const QJsonValue level = object.value(QStringLiteral("level"));
    const QJsonValue line = object.value(QStringLiteral("line"));
    // Parsing is all or nothing: one missing key or one value of the wrong type rejects the entry,
    // so callers never get a half-filled one.
    for (const char *key : {"category", "message", "file", "function"}) {
        if (!object.value(QLatin1String(key)).isString())
            return std::nullopt;
    }
    if (!id.isString() || !timestamp.isString() || !level.isDouble() || !line.isDouble())
        return std::nullopt;

    LogEntry entry;
    entry.id = QUuid::fromString(id.toString());
    entry.timestamp = QDateTime::fromString(timestamp.toString(), Qt::ISODateWithMs);
    // Both parsers report bad text only through a null id or an invalid time, so the check has to
    // follow them. An all-zero id is refused too.
    if (entry.id.isNull() || !entry.timestamp.isValid())
        return std::nullopt;
    // The range is not checked here; logLevel() deals with unknown values when the entry is read.
    entry.level = level.toInt();
    entry.category = object.value(QStringLiteral("category")).toString();
    entry.message = object.value(QStringLiteral("message")).toString();
    entry.file = object.value(QStringLiteral("file")).toString();
    entry.function = object.value(QStringLiteral("function")).toString();
    entry.line = line.toInt();
    const QJsonValue info = object.value(QStringLiteral("additionalInfo"));
    if (info.isObject()) {
        InfoMap map;
        const QJsonObject infoObject = info.toObject();
        for (auto it = infoObject.begin(); it != infoObject.end(); ++it) {
            // The map holds strings only, so one number or nested object inside it rejects the
            // whole entry.
            if (!it.value().isString())
                return std::nullopt;
            map.insert(it.key(), it.value().toString());
        }
        // A missing key and an explicit null both mean no additional info; any other type is an
        // error.
        entry.additionalInfo = map;
    } else if (!info.isUndefined() && !info.isNull()) {
        return std::nullopt;
    }
    return entry;
}

// ---- Creation and the daily file ---------------------------------------------------------

void AppLogger::captureSettingsWriteFailures()
{
    // Sends the settings store's write failures to the log as General errors. The callback
    // captures nothing, so it depends on no object's lifetime.
    SettingsStore::setWriteFailureReporter(
        [](const QString &line) { VLOG_ERROR(AppLogger::Category::General, line); });
}

AppLogger &AppLogger::shared()
{
    // A function-local static: created once, whichever thread logs first.
    static AppLogger instance([] {
        if (AppPaths::dataHome().isEmpty())
            return QString(); // no data folder: the run has no log file, and nothing is said
        QString error;
        const QString folder = AppPaths::ensureDataFolder(QStringLiteral("Logs"), &error);
        // The failure is printed here once. The empty folder then makes setupLogFile() return
        // without a second message.
        if (folder.isEmpty())
            printSetupFailure(error);
        return folder;
    }());
    return instance;
}

AppLogger::AppLogger(const QString &logFolder, Clock clock)
    : m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
    // m_clock is already set at this point, and setupLogFile() relies on it for the date in the
    // file name and for the clean-up cut-off.
    setupLogFile(logFolder);
}

AppLogger::~AppLogger()
{
    // A negative descriptor means that no log file was opened.
    if (m_logFd >= 0)
        ::close(m_logFd);
}

QDateTime AppLogger::now() const { return m_clock(); }

void AppLogger::setupLogFile(const QString &logFolder)
{
    // An empty folder is how a caller asks for a logger without a file.
    if (logFolder.isEmpty())
        return;
    QString error;
    if (!AppPaths::makePrivateFolder(logFolder, &error)) {
        printSetupFailure(error);
        return;
    }
    // The date is taken once: a run that crosses midnight keeps the file of the day it started.
    const QString day = now().toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
    // The path is made absolute and clean because cleanupOldLogs() compares it as text with
    // absoluteFilePath(). A relative path would never match, and the check that spares the current
    // file would fail.
    const QString folder = QDir::cleanPath(QFileInfo(logFolder).absoluteFilePath());
    m_logFilePath = folder + QStringLiteral("/velmora-") + day + QStringLiteral(".log");

    // O_APPEND: every write lands at the current end of the file, so runs of the same day
    // (even two at once) add to it and never overwrite each other's lines.
    const QByteArray native = QFile::encodeName(m_logFilePath);
    int fd;
    // A signal can interrupt open() before it does anything; only that case is tried again.
    do {
        // Mode 0600 gives access to the owner alone and applies only when the file is created.
        // O_CLOEXEC keeps the descriptor from passing to programs this process starts.
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        printSetupFailure(QStringLiteral("Could not open %1: %2").arg(m_logFilePath, errnoText(errno)));
        return;
    }
    m_logFd = fd;
    // Reached only once the new file is open, so a run that cannot write its own log deletes no
    // older ones.
    cleanupOldLogs(folder, kLogRetentionDays);
}

void AppLogger::cleanupOldLogs(const QString &folder, int days) const
{
    // Calendar days in local time, so a daylight-saving change does not shift the cut-off.
    const QDateTime cutoff = now().toLocalTime().addDays(-days);
    // Hidden entries are listed too, and QDir::System brings in links whose target is gone. The
    // list is complete before the first deletion, so removing files does not disturb the loop.
    const QFileInfoList items =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &item : items) {
        // Case-sensitive on purpose: "x.LOG" is not one of ours and stays.
        if (!hasLogExtension(item.fileName()))
            continue;
        // The file this run writes to was made today and stays; compared outright so that a
        // clock running ahead of the file system's (as in tests) cannot take it away.
        if (item.absoluteFilePath() == m_logFilePath)
            continue;
        // A folder that happens to end in ".log" is not a log file; never delete a tree.
        if (item.isDir() && !item.isSymLink())
            continue;
        const std::optional<QDateTime> created = fileAge(item.absoluteFilePath());
        // A file of unknown age is kept, and so is one exactly at the cut-off. If now is 15:00 on
        // the 10th, the cut-off is 15:00 on the 3rd: a file from 14:59 that day goes, one from
        // 15:00 stays.
        if (!created || *created >= cutoff)
            continue;
        ::unlink(QFile::encodeName(item.absoluteFilePath()).constData()); // failures are skipped silently
    }
}

// ---- Logging -----------------------------------------------------------------------------

void AppLogger::log(Level level, Category category, const QString &message, const char *file,
                    const char *function, int line, const std::optional<InfoMap> &additionalInfo)
{
    // Tested before anything is built, so a suppressed message costs no id, no formatting and no
    // lock on the entries.
    if (int(level) < int(minimumLevel()))
        return;

    LogEntry entry;
    entry.id = QUuid::createUuid();
    entry.timestamp = now();
    entry.level = int(level);
    entry.category = rawValue(category);
    entry.message = message;
    // The characters are copied into the entry, which outlives this call in the list and in the
    // task posted for the observers.
    entry.file = QString::fromUtf8(file);
    entry.function = QString::fromUtf8(function);
    entry.line = line;
    entry.additionalInfo = additionalInfo;

    {
        // The lock covers the list alone, so a slow disk does not hold up readers. As a result,
        // two threads logging at once may appear in the file in a different order than in the
        // list.
        QMutexLocker lock(&m_entriesLock);
        m_recentEntries.push_back(entry);
        // Each call adds one entry, so removing one is enough to stay within the limit.
        if (m_recentEntries.size() > std::size_t(maxRecentEntries))
            m_recentEntries.pop_front();
    }

    // Formatted once, so the file and the system log carry the same text.
    const QString text = entry.formattedMessage();
    if (m_logFd >= 0) {
        // One write() per line: with O_APPEND the kernel places each whole line at the end,
        // so lines of concurrent threads or processes never interleave. A failed or short
        // write drops (the rest of) the line rather than disturbing the caller.
        QByteArray bytes = text.toUtf8();
        bytes.append('\n');
        ssize_t written;
        do {
            written = ::write(m_logFd, bytes.constData(), std::size_t(bytes.size()));
        } while (written < 0 && errno == EINTR);
    }

    // Runs whether or not a log file is open or its write succeeded.
    SystemLog::write(QString::fromLatin1(subsystem), channelName(category), systemLogType(level), text);
    notifyObservers(entry);
}

void AppLogger::logError(const PlatformError &error, const QString &context, Category category, const char *file,
                         const char *function, int line)
{
    InfoMap info{
        {QStringLiteral("errorDomain"), error.domain},
        {QStringLiteral("errorCode"), QString::number(error.code)},
        {QStringLiteral("context"), context},
    };
    // The key is present only when the error has a reason, so readers must expect it to be
    // missing.
    if (error.failureReason)
        info.insert(QStringLiteral("reason"), *error.failureReason);
    // Context "Save" with description "disk full" gives the message "Save: disk full"; the context
    // is also kept by itself in the info map.
    log(Level::Error, category, context + QStringLiteral(": ") + error.localizedDescription, file, function, line,
        info);
}

// ---- Reading the ring --------------------------------------------------------------------

QList<AppLogger::LogEntry> AppLogger::filter(const QList<LogEntry> &entries, std::optional<int> limit,
                                             Level minimumLevel, std::optional<Category> category)
{
    // Entries hold the category as text, so the wanted one is converted once, before the loop.
    const QString categoryRaw = category ? rawValue(*category) : QString();
    QList<LogEntry> matching;
    for (const LogEntry &entry : entries) {
        // An entry with an unknown level counts as Info here, so it passes a minimum of Info and
        // fails one of Warning.
        if (int(entry.logLevel()) < int(minimumLevel))
            continue;
        // An entry whose category text belongs to no known category is returned only when no
        // category is asked for.
        if (category && entry.category != categoryRaw)
            continue;
        matching.append(entry);
    }
    // The limit applies after filtering and keeps the end of the list: five matches with a limit
    // of 2 lose the first three. A negative limit counts as 0 and returns nothing, while no limit
    // returns every match.
    if (limit) {
        const qsizetype keep = qMax(0, *limit);
        if (keep < matching.size())
            matching.remove(0, matching.size() - keep);
    }
    return matching;
}

QList<AppLogger::LogEntry> AppLogger::filteredEntries(std::optional<int> limit, Level minimumLevel,
                                                      std::optional<Category> category) const
{
    // Held until the result is built, so the copy is one consistent state of the list.
    QMutexLocker lock(&m_entriesLock);
    return filter(QList<LogEntry>(m_recentEntries.cbegin(), m_recentEntries.cend()), limit, minimumLevel,
                  category);
}

QStringList AppLogger::recentLogLines(std::optional<int> limit, Level minimumLevel,
                                      std::optional<Category> category) const
{
    QStringList lines;
    // filteredEntries() has released the lock by the time it returns, so the formatting does not
    // block logging.
    for (const LogEntry &entry : filteredEntries(limit, minimumLevel, category))
        lines.append(entry.formattedMessage());
    return lines;
}

void AppLogger::clearRecentEntries()
{
    QMutexLocker lock(&m_entriesLock);
    // Empties the memory list only; lines already in the file stay.
    m_recentEntries.clear();
}

// ---- Report and export ------------------------------------------------------------------

QString AppLogger::reportText(const QList<LogEntry> &entries, const QDateTime &now)
{
    QString out;
    out += QStringLiteral("Velmora Log Report\n");
    out += QStringLiteral("Generated: ") + utcStamp(now) + QLatin1Char('\n');
    out += separatorLine() + QStringLiteral("\n\n");

    out += QStringLiteral("Entries by Level:\n");
    for (Level level : allLevels) {
        // Counts by logLevel(), so entries with an unknown level are added to the Info line.
        const auto count = std::count_if(entries.cbegin(), entries.cend(),
                                         [level](const LogEntry &e) { return e.logLevel() == level; });
        out += QStringLiteral("  ") + icon(level) + QLatin1Char(' ') + displayName(level) + QStringLiteral(": ")
               + QString::number(count) + QLatin1Char('\n');
    }

    out += QStringLiteral("\nEntries by Category:\n");
    for (Category category : allCategories) {
        const QString raw = rawValue(category);
        // An entry with an unrecognized category text is counted on none of these lines, so they
        // may add up to less than the number of entries.
        const auto count = std::count_if(entries.cbegin(), entries.cend(),
                                         [&raw](const LogEntry &e) { return e.category == raw; });
        out += QStringLiteral("  ") + raw + QStringLiteral(": ") + QString::number(count) + QLatin1Char('\n');
    }
    out += QLatin1Char('\n');

    // The stored integers, not logLevel: an out-of-range level reads as info and is no error.
    QList<LogEntry> errors;
    for (const LogEntry &entry : entries) {
        if (entry.level == int(Level::Error) || entry.level == int(Level::Critical))
            errors.append(entry);
    }
    // Without errors the report ends here, with no heading for an empty section.
    if (errors.isEmpty())
        return out;
    // With 14 errors the first 4 are dropped, and the heading below shows 10: the number listed,
    // not the number found.
    if (errors.size() > kReportErrorCount)
        errors.remove(0, errors.size() - kReportErrorCount);
    out += QStringLiteral("Recent Errors/Critical (") + QString::number(errors.size()) + QStringLiteral("):\n");
    for (const LogEntry &entry : errors) {
        out += QStringLiteral("  ") + entry.timestamp.toLocalTime().toString(QStringLiteral("HH:mm:ss"))
               + QLatin1Char(' ') + icon(entry.logLevel()) + QLatin1Char(' ') + entry.message + QLatin1Char('\n');
    }
    return out;
}

QString AppLogger::generateReport() const
{
    // The lock is held for the whole report so that no entry is added while it is built.
    QMutexLocker lock(&m_entriesLock);
    // Calls reportText() on a direct copy; going through filteredEntries() would take the same
    // lock a second time. The clock is also read while the lock is held.
    return reportText(QList<LogEntry>(m_recentEntries.cbegin(), m_recentEntries.cend()), now());
}

QString AppLogger::exportTextContent(const QList<LogEntry> &entries, const QDateTime &now)
{
    QString out;
    out += QStringLiteral("Velmora Log Export\n");
    out += QStringLiteral("Generated: ") + utcStamp(now) + QLatin1Char('\n');
    // The number of entries passed in, so after exportText() has filtered by level it is the
    // filtered count.
    out += QStringLiteral("Entries: ") + QString::number(entries.size()) + QLatin1Char('\n');
    out += separatorLine() + QStringLiteral("\n\n");
    QStringList lines;
    lines.reserve(entries.size());
    for (const LogEntry &entry : entries)
        lines.append(entry.formattedMessage());
    // Newlines go between the lines only, so the text does not end with one.
    out += lines.join(QLatin1Char('\n'));
    return out;
}

bool AppLogger::exportText(const QString &path, Level minimumLevel, QString *error) const
{
    // Works on a copy taken under the lock, which is free again before the slow file writing
    // starts.
    const QList<LogEntry> entries = filteredEntries(std::nullopt, minimumLevel, std::nullopt);
    const QByteArray bytes = exportTextContent(entries, now()).toUtf8();

    // QSaveFile writes a temporary file beside the target and renames it into place, so a
    // failure leaves any earlier file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // A short write counts as a failure as well, so a truncated export is not put in place.
    if (file.write(bytes) != bytes.size()) {
        // The error text is copied before cancelWriting() touches the file object. `error` may be
        // null when the caller wants only the result.
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    // The target changes only at this step, so success cannot be reported before it.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

// ---- Observers ---------------------------------------------------------------------------

QUuid AppLogger::addObserver(Observer observer)
{
    // A fresh id for each registration, so the same callable can be added twice and each copy
    // removed separately. The token is what removeObserver() needs, so the caller has to keep it.
    const QUuid token = QUuid::createUuid();
    QMutexLocker lock(&m_observersLock);
    m_observers.emplace(token, std::move(observer));
    return token;
}

void AppLogger::removeObserver(const QUuid &token)
{
    QMutexLocker lock(&m_observersLock);
    // An unknown token is ignored. A task posted earlier holds its own copy of the observers, so a
    // removed one may still be called for entries logged before its removal.
    m_observers.erase(token);
}

void AppLogger::notifyObservers(const LogEntry &entry)
{
    std::map<QUuid, Observer> copy;
    {
        QMutexLocker lock(&m_observersLock);
        // Copied so that no observer runs under the lock; one may therefore add or remove
        // observers from inside its callback.
        copy = m_observers;
    }
    // With nobody listening, no task is posted to the main thread.
    if (copy.empty())
        return;
    // The task owns copies of the observers and the entry, so it never reaches back into a
    // logger that may be gone by the time the main thread runs it.
    MainThread::post([observers = std::move(copy), entry] {
        // The map is ordered by random ids, so observers are not called in the order they were
        // added.
        for (const auto &[token, observer] : observers) {
            // addObserver() takes an empty callable without complaint, so it is checked here
            // before the call.
            if (observer)
                observer(entry);
        }
    });
}
