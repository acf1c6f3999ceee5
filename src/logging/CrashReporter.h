#pragma once

#include "logging/CrashReport.h"
#include "logging/CrashSignalHandler.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>

class AppLogger;

// Turns a fatal signal or an uncaught exception into a crash report on disk, tells at the
// next start whether the previous run ended cleanly, and keeps the previous run's report
// until the crash report window has shown it.
//
// Files, in $XDG_DATA_HOME/Velmora/Crashes (folder 0700, files 0600):
//   pending_crash.json  the newest report (JSON); read and deleted at the next start
//   crash_report.txt    the same report as text; kept until the next report replaces it
//   app_state.json      {"isRunning":true} while a run is going; gone after a clean end
//
// The handlers themselves are CrashSignalHandler: paths, version texts and system facts are
// handed to it by install(), and the newest log lines are copied into its fixed buffer on
// the main thread whenever the logger reports new entries.
class CrashReporter final
{
public:
    using CrashType = ::CrashType;
    using CrashReport = ::CrashReport;

    // The run's instance: files in $XDG_DATA_HOME/Velmora/Crashes, logging through the
    // shared logger. Without a data folder it is disabled (and says so on standard error).
    static CrashReporter &shared();

    // A reporter keeping its files in `crashFolder` and logging through `logger` (null: the
    // shared logger). Tests make their own.
    explicit CrashReporter(const QString &crashFolder, AppLogger *logger = nullptr);
    ~CrashReporter();
    CrashReporter(const CrashReporter &) = delete;
    CrashReporter &operator=(const CrashReporter &) = delete;

    // Called once at the very start of the program: takes up the previous run's report,
    // marks this run as running and sets the signal and uncaught-exception handlers (the
    // first reporter of the process to call it owns them). Returns whether a report of the
    // previous run is pending.
    bool install();
    // The part of install() without handlers: reads the previous run's files and marks this
    // run as running. Returns whether a report is pending.
    bool startSession();
    // Called once at a clean end: the marker is written false and then deleted.
    void applicationWillTerminate();
    void markCleanExit() { applicationWillTerminate(); }

    bool isEnabled = true;

    const std::optional<CrashReport> &pendingCrashReport() const { return m_pendingCrashReport; }
    bool hasPendingCrashReport() const { return m_pendingCrashReport.has_value(); }
    void setPendingCrashReport(std::optional<CrashReport> report) { m_pendingCrashReport = std::move(report); }

    QString crashFolder() const { return m_folder; }
    // Only its stem is used: nothing is written under this name.
    QString crashFileURL() const;
    QString crashTextFileURL() const;
    QString pendingCrashFileURL() const;
    QString stateFileURL() const;

    void loadPendingCrash();
    void setRunningState(bool running);
    // Writes the JSON form, then the text form, each replacing its file whole. At the first
    // failure prints "Failed to save crash report: <reason>" on standard output and stops.
    bool saveCrashReport(const CrashReport &report);

    // Records the exception being thrown (`exception`; null when terminate was called without
    // one does nothing) as the pending report. Called from the terminate handler.
    void handleException(std::exception_ptr exception);

    // Copies the logger's newest lines into the buffer the signal handler writes from.
    // Runs by itself after new entries; call it after clearing the logger's entries.
    void refreshRecentLogs();

    static QMap<QString, QString> systemInfo();
    static QString signalName(int signal);
    // "<short version> (<build>)", each "Unknown" when not set (QCoreApplication's
    // applicationVersion and its "buildNumber" property).
    static QString appVersionString();
    static QString osVersionString();
    static QString crashReportText(const CrashReport &report) { return report.text(); }
    // A byte count in 1024-based units: "512 bytes", "12 KB", "1.5 MB", "15.52 GB".
    static QString memoryText(quint64 bytes);

private:
    AppLogger &logger() const;
    CrashSignalHandler::Setup handlerSetup() const;
    void observeLogger();

    QString m_folder;
    AppLogger *m_logger = nullptr;
    std::optional<CrashReport> m_pendingCrashReport;
    std::optional<QUuid> m_observerToken;
    bool m_refreshQueued = false;
    std::unique_ptr<QObject> m_context; // posted refreshes die with the reporter
};
