/*
 * Keeps the evidence of a failed run on disk and takes it up at the next start. install() runs
 * startSession(), which reads the previous run's files before marking this run as running, and
 * then hands CrashSignalHandler ready-made strings, so that the signal path needs nothing from Qt.
 * Signals are written by that handler itself; uncaught exceptions come back through g_owner into
 * handleException(), which builds a CrashReport and saves it under the same names. Meanwhile
 * bursts of log entries post refreshRecentLogs(), which copies the newest lines to the handler.
 * applicationWillTerminate() takes the running marker away again.
 */
#include "logging/CrashReporter.h"

#include "logging/AppLogger.h"
#include "logging/CrashSignalHandler.h"
#include "platform/AppPaths.h"
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QVariant>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <execinfo.h>
#include <string_view>
#include <typeinfo>
#include <unistd.h>

namespace {

// A deeper stack loses its outermost frames, because backtrace() fills the array from the
// innermost one outwards.
constexpr int kMaxFrames = 128;

// The reporter that set the handlers; the terminate handler reports through it.
std::atomic<CrashReporter *> g_owner{nullptr};

// A plain function has no object of its own, so it finds the reporter through g_owner. Once the
// owner is destroyed the pointer is null and the exception is passed over.
void reportUncaughtException(std::exception_ptr exception)
{
    if (CrashReporter *owner = g_owner.load())
        owner->handleException(exception);
}

// Turns a type name such as St13runtime_error into std::runtime_error. The demangler allocates its
// result with malloc, hence the free(), which also accepts null; a name it rejects is returned as
// it came.
QString demangled(const char *name)
{
    int status = 0;
    char *readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString result = QString::fromUtf8(status == 0 && readable ? readable : name);
    std::free(readable);
    return result;
}

// Returns whether the file was replaced. `error` may be null and is set only on failure, so one
// string can serve several calls in a row.
bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    const int failure = CrashSignalHandler::writeFileAtomically(QFile::encodeName(path).constData(),
                                                                bytes.constData(), std::size_t(bytes.size()));
    if (failure != 0 && error)
        *error = QString::fromUtf8(strerrordesc_np(failure));
    return failure == 0;
}

// sysconf() answers -1 for a value it does not know; that becomes "0", so the entry is still
// present in the report.
QString sysconfText(int name)
{
    const long value = ::sysconf(name);
    return QString::number(value > 0 ? value : 0);
}

unsigned long long physicalMemoryBytes()
{
    // Both factors are widened before the multiplication, which keeps a 32-bit long from
    // overflowing: 4194304 pages of 4096 bytes give 17179869184. If either is unknown the result
    // is 0.
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? (unsigned long long)pages * (unsigned long long)pageSize : 0;
}

std::optional<QString> appShortVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? std::nullopt : std::optional<QString>(version);
}

std::optional<QString> appBuildNumber()
{
    // The build number is a property of the application object, so that object must exist and
    // carry it before install() copies the texts for the handler.
    if (!QCoreApplication::instance())
        return std::nullopt;
    const QVariant value = QCoreApplication::instance()->property("buildNumber");
    // Only a non-empty string counts. A property set as the number 42 is treated as missing, not
    // converted.
    if (value.metaType().id() != QMetaType::QString || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

} // namespace

CrashReporter &CrashReporter::shared()
{
    // Never destroyed: the handlers may need it until the process has really ended.
    static CrashReporter *instance = [] {
        QString error;
        QString folder;
        // Without a data home `folder` stays empty, and that is what switches the reporter off
        // below.
        if (AppPaths::dataHome().isEmpty())
            std::fprintf(stderr, "Cannot access Application Support directory\n");
        else
            folder = AppPaths::ensureDataFolder(QStringLiteral("Crashes"), &error);
        if (folder.isEmpty() && !AppPaths::dataHome().isEmpty())
            folder = AppPaths::dataHome() + QStringLiteral("/Velmora/Crashes"); // later writes fail and say so
        auto *reporter = new CrashReporter(folder);
        reporter->isEnabled = !folder.isEmpty();
        return reporter;
    }();
    return *instance;
}

CrashReporter::CrashReporter(const QString &crashFolder, AppLogger *logger)
    : m_folder(crashFolder)
    , m_logger(logger)
    , m_context(std::make_unique<QObject>())
{
    if (!m_folder.isEmpty())
        AppPaths::makePrivateFolder(m_folder);
}

CrashReporter::~CrashReporter()
{
    // compare_exchange needs a variable for the expected value. Only the reporter that owns the
    // handlers gets past the test; another one being destroyed leaves them working. g_owner is
    // cleared first, so a later exception no longer finds this object.
    CrashReporter *self = this;
    if (g_owner.compare_exchange_strong(self, nullptr)) {
        CrashSignalHandler::disable();
        // The observer captures `this`, so it has to be gone before the members are.
        if (m_observerToken)
            logger().removeObserver(*m_observerToken);
    }
}

AppLogger &CrashReporter::logger() const { return m_logger ? *m_logger : AppLogger::shared(); }

QString CrashReporter::crashFileURL() const { return m_folder + QStringLiteral("/crash_report.json"); }
QString CrashReporter::crashTextFileURL() const { return m_folder + QStringLiteral("/crash_report.txt"); }
QString CrashReporter::pendingCrashFileURL() const { return m_folder + QStringLiteral("/pending_crash.json"); }
QString CrashReporter::stateFileURL() const { return m_folder + QStringLiteral("/app_state.json"); }

// A macro rather than a function, so that file, function and line are those of the place that
// logs.
#define CRASH_LOG(level, message) \
    logger().log(AppLogger::Level::level, AppLogger::Category::Crash, (message), __FILE__, __func__, __LINE__)

bool CrashReporter::install()
{
    if (!isEnabled)
        return false;
    // Must come before the handlers are set: it deletes pending_crash.json after reading it, and
    // would otherwise delete a report this run had just written.
    startSession();
    CrashReporter *none = nullptr;
    if (g_owner.compare_exchange_strong(none, this)) {
        CrashSignalHandler::install(handlerSetup(), reportUncaughtException);
        observeLogger();
        // The observer only hears of later entries; this call hands over the lines logged before
        // it was added.
        refreshRecentLogs();
    }
    CRASH_LOG(Info, QStringLiteral("Crash reporter installed"));
    return hasPendingCrashReport();
}

bool CrashReporter::startSession()
{
    if (!isEnabled)
        return false;
    // The order matters: app_state.json still holds the previous run's marker here, and the next
    // call overwrites it.
    loadPendingCrash();
    setRunningState(true);
    return hasPendingCrashReport();
}

// Collects the texts as they are now. A version or log file path that changes after install() does
// not reach the handler.
CrashSignalHandler::Setup CrashReporter::handlerSetup() const
{
    const auto bytes = [](const QString &text) { return text.toStdString(); };
    const QMap<QString, QString> info = systemInfo();
    CrashSignalHandler::Setup setup;
    setup.pendingPath = QFile::encodeName(pendingCrashFileURL()).toStdString();
    setup.textPath = QFile::encodeName(crashTextFileURL()).toStdString();
    setup.appVersion = bytes(appVersionString());
    setup.osVersion = bytes(osVersionString());
    setup.physicalMemory = bytes(info.value(QStringLiteral("Physical Memory")));
    setup.processorCount = bytes(info.value(QStringLiteral("Processor Count")));
    setup.activeProcessorCount = bytes(info.value(QStringLiteral("Active Processor Count")));
    // Left unset when unknown, so the handler omits the entry just as systemInfo() does.
    if (const auto version = appShortVersion())
        setup.shortVersion = bytes(*version);
    if (const auto build = appBuildNumber())
        setup.buildNumber = bytes(*build);
    const QString logFile = logger().logFileURL();
    if (!logFile.isEmpty())
        setup.logFile = QFile::encodeName(logFile).toStdString();
    setup.textLogLineCount = CrashReport::textLogLineCount;
    return setup;
}

void CrashReporter::observeLogger()
{
    m_observerToken = logger().addObserver([this](const AppLogger::LogEntry &) {
        // One refresh per burst: it runs after the burst's other observer calls.
        if (m_refreshQueued)
            return;
        // Set before posting and cleared before the refresh runs, so an entry that arrives during
        // the refresh queues another one instead of being missed.
        m_refreshQueued = true;
        MainThread::post([this] {
            m_refreshQueued = false;
            refreshRecentLogs();
        }, m_context.get());
    });
}

void CrashReporter::refreshRecentLogs()
{
    // The handler has one set of lines for the whole process; a reporter that does not own it must
    // not replace them.
    if (g_owner.load() != this)
        return;
    // The handler adds its own line to these.
    const QStringList lines = logger().recentLogLines(CrashSignalHandler::RecentLogLimit - 1);
    // `encoded` owns the bytes and the views only point into them, so it must stay alive and
    // unchanged until publishRecentLines() returns.
    std::vector<QByteArray> encoded;
    encoded.reserve(std::size_t(lines.size()));
    for (const QString &line : lines)
        encoded.push_back(line.toUtf8());
    std::vector<std::string_view> views;
    views.reserve(encoded.size());
    for (const QByteArray &bytes : encoded)
        views.emplace_back(bytes.constData(), std::size_t(bytes.size()));
    // The handler cannot ask for the time zone itself, so the offset goes along with the lines and
    // follows a clock change at the next refresh.
    CrashSignalHandler::publishRecentLines(views, QDateTime::currentDateTime().offsetFromUtc());
}

void CrashReporter::loadPendingCrash()
{
    QFile pending(pendingCrashFileURL());
    if (pending.open(QIODevice::ReadOnly)) {
        // Never read whole: a huge report would hold up the start and the window.
        const qint64 size = pending.size();
        const QByteArray bytes = pending.read(CrashReport::maxReadBytes);
        std::optional<CrashReport> report;
        // A file of exactly 1048576 bytes was read whole and is parsed strictly; one byte more and
        // the lenient parser takes over, with the file's modification time in case the time stamp
        // is lost.
        if (size > CrashReport::maxReadBytes) {
            report = CrashReport::fromTruncatedJsonBytes(bytes, QFileInfo(pending).lastModified());
            if (report)
                report->truncatedFileSize = size;
        } else {
            report = CrashReport::fromJsonBytes(bytes);
        }
        if (report) {
            m_pendingCrashReport = std::move(*report);
            CRASH_LOG(Info, QStringLiteral("Loaded pending crash report from ")
                                + CrashReport::dateDescription(m_pendingCrashReport->timestamp));
            if (m_pendingCrashReport->truncatedFileSize)
                CRASH_LOG(Warning, QStringLiteral("The pending crash report has %1 bytes; only its first %2 were read")
                                       .arg(size)
                                       .arg(CrashReport::maxReadBytes));
        } else {
            CRASH_LOG(Warning, QStringLiteral("Discarded the pending crash report: %1 (%2 bytes) is not a crash "
                                              "report; nothing of it is kept")
                                   .arg(pendingCrashFileURL())
                                   .arg(size));
        }
        pending.close();
    }

    QFile state(stateFileURL());
    if (state.open(QIODevice::ReadOnly)) {
        // A damaged file parses to an empty document, so `running` is no bool and nothing is
        // logged.
        const QJsonDocument document = QJsonDocument::fromJson(state.readAll());
        const QJsonValue running = document.object().value(QStringLiteral("isRunning"));
        if (running.isBool() && running.toBool()) {
            if (m_pendingCrashReport)
                CRASH_LOG(Warning, QStringLiteral("Detected crash from previous session"));
            else
                CRASH_LOG(Info,
                          QStringLiteral("Previous session ended without clean shutdown (force quit or system event)"));
        }
    }

    // Also deletes a file that could not be parsed, so it is not complained about at each start.
    // From here on the report exists only in m_pendingCrashReport and the text file.
    QFile::remove(pendingCrashFileURL());
}

void CrashReporter::setRunningState(bool running)
{
    const QJsonObject state{{QStringLiteral("isRunning"), running}};
    writeFileAtomically(stateFileURL(), QJsonDocument(state).toJson(QJsonDocument::Compact), nullptr);
}

bool CrashReporter::saveCrashReport(const CrashReport &report)
{
    QString error;
    // The JSON form goes first because it is the one the next start reads; a failure there skips
    // the text form.
    if (!writeFileAtomically(pendingCrashFileURL(), report.toJsonBytes(), &error)
        || !writeFileAtomically(crashTextFileURL(), report.text().toUtf8(), &error)) {
        std::fprintf(stdout, "Failed to save crash report: %s\n", error.toUtf8().constData());
        // The process may be about to abort, which need not flush stdio buffers.
        std::fflush(stdout);
        return false;
    }
    return true;
}

void CrashReporter::applicationWillTerminate()
{
    // Written false before the removal: should the removal fail, the next start still reads a
    // clean end.
    setRunningState(false);
    QFile::remove(stateFileURL());
    CRASH_LOG(Info, QStringLiteral("Application terminating cleanly"));
}

void CrashReporter::handleException(std::exception_ptr exception)
{
    if (!exception)
        return;
    QString name;
    std::optional<QString> reason;
    try {
        // Rethrowing is how the type behind an exception_ptr can be examined. The reference keeps
        // the dynamic type, so typeid names std::runtime_error, not std::exception.
        std::rethrow_exception(exception);
    } catch (const std::exception &caught) {
        name = demangled(typeid(caught).name());
        const QString what = QString::fromUtf8(caught.what());
        if (!what.isEmpty())
            reason = what;
    } catch (...) {
        // For types outside std::exception, as with `throw 42`, which gives "int". The runtime
        // knows the current type only inside the catch block, and no reason text is available.
        const std::type_info *type = abi::__cxa_current_exception_type();
        name = type ? demangled(type->name()) : QStringLiteral("unknown exception");
    }

    // Logged before the recent lines are collected below, so the report contains this line too.
    CRASH_LOG(Critical, QStringLiteral("Uncaught exception: ") + name + QStringLiteral(" - ")
                            + reason.value_or(QStringLiteral("No reason")));

    CrashReport report;
    report.timestamp = QDateTime::currentDateTimeUtc();
    report.appVersion = appVersionString();
    report.osVersion = osVersionString();
    report.crashType = CrashType::Exception;
    report.exceptionName = name;
    report.exceptionReason = reason;
    void *frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    // The strings lie in one block with the array, so a single free() releases them. On null the
    // report goes out with an empty stack.
    if (char **symbols = ::backtrace_symbols(frames, count)) {
        for (int i = 1; i < count; ++i) // frame 0 is this function
            report.stackTrace.append(QString::fromUtf8(symbols[i]));
        std::free(symbols);
    }
    report.recentLogs = logger().recentLogLines(CrashSignalHandler::RecentLogLimit);
    report.systemInfo = systemInfo();
    saveCrashReport(report);
}

// QMap keeps its keys sorted, so the entries come out in the same order as those the signal
// handler writes.
QMap<QString, QString> CrashReporter::systemInfo()
{
    QMap<QString, QString> info;
    info.insert(QStringLiteral("OS Version"), osVersionString());
    info.insert(QStringLiteral("Physical Memory"), memoryText(physicalMemoryBytes()));
    info.insert(QStringLiteral("Processor Count"), sysconfText(_SC_NPROCESSORS_CONF));
    info.insert(QStringLiteral("Active Processor Count"), sysconfText(_SC_NPROCESSORS_ONLN));
    if (const auto version = appShortVersion())
        info.insert(QStringLiteral("App Version"), *version);
    if (const auto build = appBuildNumber())
        info.insert(QStringLiteral("Build Number"), *build);
    unsigned long long resident = 0;
    if (CrashSignalHandler::residentBytes(&resident))
        info.insert(QStringLiteral("Resident Memory"), memoryText(resident));
    info.insert(QStringLiteral("Crash Time"), CrashReport::isoTimestamp(QDateTime::currentDateTimeUtc()));
    return info;
}

QString CrashReporter::signalName(int signal)
{
    // The handler's formatters write no terminating NUL; the returned length marks the end of the
    // text.
    char buffer[64];
    return QString::fromLatin1(buffer, qsizetype(CrashSignalHandler::signalName(signal, buffer)));
}

// With version 2.1 and build 345 this gives "2.1 (345)"; with neither set, "Unknown (Unknown)".
QString CrashReporter::appVersionString()
{
    const QString unknown = QStringLiteral("Unknown");
    return appShortVersion().value_or(unknown) + QStringLiteral(" (") + appBuildNumber().value_or(unknown)
           + QLatin1Char(')');
}

QString CrashReporter::osVersionString()
{
    return QSysInfo::prettyProductName() + QStringLiteral(", kernel ") + QSysInfo::kernelVersion();
}

// Rounds to the unit's precision: 1536 bytes are 1.5 KB, but KB has no decimals, so the text is "2
// KB".
QString CrashReporter::memoryText(quint64 bytes)
{
    char buffer[64];
    return QString::fromLatin1(buffer, qsizetype(CrashSignalHandler::memoryText(bytes, buffer)));
}
