// The crash reporter: a helper program installs it and dies in different ways; a fresh
// reporter then plays the next start.
#include "logging/CrashReporter.h"
#include "logging/LoggerTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <csignal>
#include <sys/stat.h>

using namespace logtest;

namespace {

// Gives -1 when the path can't be examined, which equals no real mode, so a missing file fails the
// comparison. The mask keeps the set-user, set-group and sticky bits too; an expected 0600
// therefore also says that these are clear.
int modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

struct HelperRun {
    QProcess::ExitStatus status = QProcess::NormalExit;
    int code = -1; // the exit code, or the signal for a crash
    QString output;
};

// Takes the bare messages, without time or level, in the logger's order, so a test can compare the
// whole log with a fixed list and notice extra lines as well as missing ones.
QStringList messagesOf(const AppLogger &logger)
{
    QStringList messages;
    for (const AppLogger::LogEntry &e : logger.filteredEntries())
        messages.append(e.message);
    return messages;
}

// Tests here have two halves that meet only in the files of folder(). The helper process writes
// them while it runs or dies, and NextStart reads them as the program would when started again.
// Nothing else passes between the halves, so the order is helper first, then nextStart().
class CrashReporterTest : public TempHomeTest
{
protected:
    QString folder() const { return tempHome.dataHome() + QStringLiteral("/Velmora/Crashes"); }
    // Taken up and removed by the next start, so a report is offered once.
    QString pendingPath() const { return folder() + QStringLiteral("/pending_crash.json"); }
    // The readable form, which stays behind after the next start.
    QString textPath() const { return folder() + QStringLiteral("/crash_report.txt"); }
    // The marker of a running session. A clean exit removes it; found set at a start with no
    // report beside it, it means the last run was cut off.
    QString statePath() const { return folder() + QStringLiteral("/app_state.json"); }

    HelperRun runHelper(const QString &mode)
    {
        QProcess process;
        process.start(QStringLiteral(CRASH_HELPER_PATH), {mode});
        // Not an ASSERT, since googletest allows those only in functions that return void. After a
        // timeout the result is still returned, and the caller's checks fail on it.
        EXPECT_TRUE(process.waitForFinished(30000)) << mode.toStdString();
        return {process.exitStatus(), process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
    }

    // The next start, played by a reporter of the test's own.
    struct NextStart {
        // Declared before the reporter, which holds a pointer to it: members are destroyed in
        // reverse order, so the logger outlives its user. Held by pointer, it also keeps its
        // address when the struct is moved.
        std::unique_ptr<AppLogger> logger = std::make_unique<AppLogger>(QString());
        std::unique_ptr<CrashReporter> reporter;
        bool pending = false;
    };
    NextStart nextStart()
    {
        NextStart start;
        start.reporter = std::make_unique<CrashReporter>(folder(), start.logger.get());
        // Looks at the files the last run left and then sets the marker for this session, so
        // calling nextStart() changes what a further call will find.
        start.pending = start.reporter->startSession();
        return start;
    }
};

// Logged when the marker was still set and no usable report was found.
const QString kForceQuitLine =
    QStringLiteral("Previous session ended without clean shutdown (force quit or system event)");

} // namespace

TEST_F(CrashReporterTest, FatalSignalsLeaveAReportAndEndTheProcessByTheSignal)
{
    struct Case {
        const char *mode;
        int signal;
        const char *name;
    };
    // The helper is run once for each mode. Stack overflow is listed apart from the plain bad
    // access because both end in SIGSEGV, but a handler on the exhausted stack could not run.
    const Case cases[] = {
        {"segv", SIGSEGV, "SIGSEGV (Segmentation Fault)"},
        {"abort", SIGABRT, "SIGABRT (Abort)"},
        {"overflow", SIGSEGV, "SIGSEGV (Segmentation Fault)"}, // handled on the alternate stack
        {"fpe", SIGFPE, "SIGFPE (Floating Point Exception)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // Clears the files of the case before, so each report checked is from this run, and the
        // helper has to create the folder itself with the right mode.
        QDir(folder()).removeRecursively();
        const HelperRun run = runHelper(QString::fromLatin1(c.mode));
        // The handler must not turn the crash into an ordinary exit: whoever started the process
        // still sees it die by the original signal.
        EXPECT_EQ(run.status, QProcess::CrashExit);
        EXPECT_EQ(run.code, c.signal);

        EXPECT_EQ(modeOf(folder()), 0700);
        EXPECT_EQ(modeOf(pendingPath()), 0600);
        EXPECT_EQ(modeOf(textPath()), 0600);
        EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/crash_report.json")));
        // The crash leaves the marker as it was, since only a clean exit takes it away.
        EXPECT_EQ(readFile(statePath()), QStringLiteral("{\"isRunning\":true}"));

        const QString json = readFile(pendingPath());
        const std::optional<CrashReport> report = CrashReport::fromJsonBytes(json.toUtf8());
        // The lines below dereference the report, so the test has to stop here if the JSON can't
        // be read.
        ASSERT_TRUE(report) << json.toStdString();
        EXPECT_EQ(report->crashType, CrashType::Signal);
        EXPECT_EQ(report->signal, QString::fromLatin1(c.name));
        EXPECT_FALSE(report->exceptionName);
        EXPECT_EQ(report->appVersion, QStringLiteral("2.1 (45)"));
        EXPECT_EQ(report->osVersion, CrashReporter::osVersionString());
        // Both the handler's time and this one are in UTC; a minute either way allows for a slow
        // run.
        EXPECT_LE(qAbs(report->timestamp.secsTo(QDateTime::currentDateTimeUtc())), 60);
        EXPECT_FALSE(report->stackTrace.isEmpty());
        // Two lines at least, because the next checks index the last and the one before it.
        ASSERT_GE(report->recentLogs.size(), 2);
        EXPECT_LE(report->recentLogs.size(), 100);
        // The helper's own last message comes right before the handler's line. The handler
        // therefore logs the signal first and collects the recent logs after that.
        EXPECT_TRUE(report->recentLogs.at(report->recentLogs.size() - 2)
                        .endsWith(QStringLiteral("Helper about to end: ") + QLatin1String(c.mode)));
        EXPECT_TRUE(report->recentLogs.last().contains(QStringLiteral(" [Crash] [CrashSignalHandler.cpp:")));
        EXPECT_TRUE(report->recentLogs.last().endsWith(QStringLiteral("Received signal: ") + QLatin1String(c.name)));
        for (const char *key : {"OS Version", "Physical Memory", "Processor Count", "Active Processor Count",
                                "App Version", "Build Number", "Resident Memory", "Crash Time"})
            EXPECT_TRUE(report->systemInfo.contains(QLatin1String(key))) << key;
        EXPECT_EQ(report->systemInfo.value(QStringLiteral("Build Number")), QStringLiteral("45"));
        EXPECT_TRUE(report->systemInfo.value(QStringLiteral("Resident Memory")).endsWith(QStringLiteral(" MB")));

        // The text form is the same report's.
        EXPECT_EQ(readFile(textPath()), report->text());

        // The day's log file has the handler's line too.
        const QString logs = readFile(tempHome.dataHome() + QStringLiteral("/Velmora/Logs/velmora-")
                                      + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))
                                      + QStringLiteral(".log"));
        EXPECT_TRUE(logs.contains(report->recentLogs.last()));

        // The next start takes it up once.
        NextStart start = nextStart();
        EXPECT_TRUE(start.pending);
        const QStringList messages = messagesOf(*start.logger);
        // The list is compared whole: the marker was set too, but a report that was found takes
        // the place of the force-quit line.
        EXPECT_EQ(messages,
                  QStringList({QStringLiteral("Loaded pending crash report from ")
                                   + report->timestamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                   + QStringLiteral(" +0000"),
                               QStringLiteral("Detected crash from previous session")}));
        EXPECT_EQ(start.logger->filteredEntries().last().level, int(AppLogger::Level::Warning));
        // Only the JSON file decides whether a report is pending, so it is removed once loaded,
        // while the text remains for reading.
        EXPECT_FALSE(QFile::exists(pendingPath()));
        EXPECT_TRUE(QFile::exists(textPath()));
        EXPECT_EQ(start.reporter->pendingCrashReport()->signal, report->signal);
        // The report is already taken, so another start finds none, even though the first reporter
        // still holds it in memory.
        EXPECT_FALSE(nextStart().pending);
    }
}

TEST_F(CrashReporterTest, TheProgramItselfOffersTheReportAtItsNextStartOnly)
{
    // Unlike the other tests, this one uses the helper for the later starts as well, so the shared
    // state between real processes is covered.
    runHelper(QStringLiteral("segv"));
    const QString text = readFile(textPath());
    const HelperRun first = runHelper(QStringLiteral("check"));
    EXPECT_EQ(first.status, QProcess::NormalExit);
    // In this mode the helper prints one word for the result and, if a report is pending, its
    // text. The text must match the file from the crash.
    EXPECT_EQ(first.output, QStringLiteral("pending\n") + text + QLatin1Char('\n'));
    EXPECT_FALSE(QFile::exists(statePath())) << "the check run ended cleanly";
    // The first check used up the report, so the second has nothing to offer.
    EXPECT_EQ(runHelper(QStringLiteral("check")).output, QStringLiteral("none\n"));
}

TEST_F(CrashReporterTest, UncaughtExceptionsLeaveAnExceptionReport)
{
    struct Case {
        const char *mode;
        const char *name;
        // Empty for a thrown type that carries no message; the log line then says "No reason",
        // while the report has no reason at all.
        std::optional<QString> reason;
        const char *logLine;
    };
    const Case cases[] = {
        {"throw", "std::runtime_error", QStringLiteral("helper failure"),
         "Uncaught exception: std::runtime_error - helper failure"},
        {"throw-plain", "(anonymous namespace)::NoReasonFailure", std::nullopt,
         "Uncaught exception: (anonymous namespace)::NoReasonFailure - No reason"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        QDir(folder()).removeRecursively();
        const HelperRun run = runHelper(QString::fromLatin1(c.mode));
        EXPECT_EQ(run.status, QProcess::CrashExit);
        // An uncaught exception ends in abort(), so SIGABRT follows the exception and reaches the
        // signal handler too.
        EXPECT_EQ(run.code, SIGABRT);

        const QByteArray json = readFile(pendingPath()).toUtf8();
        // The raw object is looked at as well, since it shows whether a key was written at all.
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        EXPECT_FALSE(object.contains(QStringLiteral("signal"))) << "abort() must not replace the report";
        EXPECT_EQ(object.contains(QStringLiteral("exceptionReason")), c.reason.has_value());
        const std::optional<CrashReport> report = CrashReport::fromJsonBytes(json);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->crashType, CrashType::Exception);
        EXPECT_EQ(report->exceptionName, QString::fromLatin1(c.name));
        // Compares the optionals themselves, so a missing reason is not the same as an empty one.
        EXPECT_EQ(report->exceptionReason, c.reason);
        EXPECT_FALSE(report->stackTrace.isEmpty());
        ASSERT_FALSE(report->recentLogs.isEmpty());
        EXPECT_TRUE(report->recentLogs.last().endsWith(QLatin1String(c.logLine)));
        EXPECT_TRUE(report->systemInfo.contains(QStringLiteral("Resident Memory")));
        EXPECT_EQ(readFile(textPath()), report->text());
        EXPECT_EQ(modeOf(pendingPath()), 0600);

        NextStart start = nextStart();
        EXPECT_TRUE(start.pending);
        EXPECT_TRUE(messagesOf(*start.logger).contains(QStringLiteral("Detected crash from previous session")));
    }
}

TEST_F(CrashReporterTest, AKilledRunIsNoticedWithoutAReport)
{
    QProcess process;
    process.start(QStringLiteral(CRASH_HELPER_PATH), {QStringLiteral("hang")});
    // Waits until the helper says it is ready. Killed earlier, it might not have written its
    // marker, and the next start would notice nothing.
    ASSERT_TRUE(process.waitForReadyRead(30000));
    EXPECT_EQ(process.readLine().trimmed(), QByteArray("ready"));
    process.kill();
    ASSERT_TRUE(process.waitForFinished(30000));
    // SIGKILL can't be caught, so no handler runs and no report is written; the marker is the only
    // trace.
    EXPECT_EQ(process.exitCode(), SIGKILL);
    EXPECT_FALSE(QFile::exists(pendingPath()));

    NextStart start = nextStart();
    EXPECT_FALSE(start.pending);
    EXPECT_EQ(messagesOf(*start.logger), QStringList{kForceQuitLine});
    EXPECT_EQ(start.logger->filteredEntries().first().level, int(AppLogger::Level::Info));
    // The marker now belongs to the new session, which sets it again after reading the old one.
    EXPECT_EQ(readFile(statePath()), QStringLiteral("{\"isRunning\":true}"));
}

TEST_F(CrashReporterTest, ACleanExitLeavesNothing)
{
    const HelperRun run = runHelper(QStringLiteral("clean"));
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.code, 0);
    // Hidden files are listed too, so a leftover temporary file with a leading dot would be found.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList());

    NextStart start = nextStart();
    EXPECT_FALSE(start.pending);
    // Without a marker there is no force-quit line, which is how a clean end differs from a killed
    // run.
    EXPECT_TRUE(messagesOf(*start.logger).isEmpty());
}

TEST_F(CrashReporterTest, StartsWithoutOrWithBrokenFiles)
{
    // The first start ever.
    {
        // The folder is not there yet, so the session has to create it before it can write the
        // marker. Destroying this reporter does not clear the marker, and the next block depends
        // on that.
        NextStart start = nextStart();
        EXPECT_FALSE(start.pending);
        EXPECT_TRUE(messagesOf(*start.logger).isEmpty());
        EXPECT_EQ(readFile(statePath()), QStringLiteral("{\"isRunning\":true}"));
        EXPECT_EQ(modeOf(statePath()), 0600);
    }
    // A corrupt report with the marker still set reads as a force quit; the file goes, and
    // the log says so.
    writeFile(pendingPath(), "{\"timestamp\": \"yesterday\"");
    {
        NextStart start = nextStart();
        EXPECT_FALSE(start.pending);
        // The 25 bytes are the written text, which lacks its closing brace. The discarded file is
        // logged first and the force quit second, because the marker is judged only once no report
        // could be loaded.
        EXPECT_EQ(messagesOf(*start.logger),
                  QStringList({QStringLiteral("Discarded the pending crash report: ") + pendingPath()
                                   + QStringLiteral(" (25 bytes) is not a crash report; nothing of it is kept"),
                               kForceQuitLine}));
        EXPECT_EQ(start.logger->filteredEntries().first().logLevel(), AppLogger::Level::Warning);
        EXPECT_FALSE(QFile::exists(pendingPath()));
    }
    // A marker that is not an object of Booleans, or says false, tells nothing.
    for (const QByteArray &state : {QByteArray("garbage"), QByteArray("{\"isRunning\":false}"),
                                    QByteArray("{\"isRunning\":\"yes\"}")}) {
        // Each start sets the marker to true again, so it has to be overwritten in every round;
        // otherwise the force-quit line would appear.
        writeFile(statePath(), state);
        NextStart start = nextStart();
        EXPECT_TRUE(messagesOf(*start.logger).isEmpty()) << state.constData();
    }
}

TEST_F(CrashReporterTest, AHugeReportIsReadOnlyAsFarAsTheLimit)
{
    CrashReport huge;
    huge.timestamp = QDateTime(QDate(2024, 5, 1), QTime(9, 30, 12), Qt::UTC);
    huge.appVersion = QStringLiteral("2.1 (45)");
    huge.osVersion = QStringLiteral("Linux");
    huge.crashType = CrashType::Signal;
    huge.signal = QStringLiteral("SIGSEGV (Segmentation Fault)");
    // Each line has 1010 characters, ten for the number and 1000 for the filling, so 3000 of them
    // make about 3 MB of JSON.
    for (int i = 0; i < 3000; ++i)
        huge.recentLogs.append(QStringLiteral("line %1 ").arg(i, 4, 10, QLatin1Char('0')) + QString(1000, QLatin1Char('x')));
    const QByteArray bytes = huge.toJsonBytes();
    // Makes sure that the limit really cuts the file, and well before its end.
    ASSERT_GT(bytes.size(), 2 * CrashReport::maxReadBytes);
    ASSERT_TRUE(QDir().mkpath(folder()));
    writeFile(pendingPath(), bytes);

    NextStart start = nextStart();
    ASSERT_TRUE(start.pending);
    const CrashReport &read = *start.reporter->pendingCrashReport();
    // Holds the size of the whole file, not of the part read; the window uses it to say that the
    // report is incomplete.
    EXPECT_EQ(read.truncatedFileSize, std::optional<qint64>(bytes.size()));
    EXPECT_EQ(read.crashType, CrashType::Signal);
    EXPECT_EQ(read.appVersion, huge.appVersion);
    // What fits in the first megabyte, whole lines first.
    EXPECT_GT(read.recentLogs.size(), 900);
    // 1048576 bytes divided by about 1013 for a line with its quotes and comma gives some 1035
    // lines. The range leaves room for the other fields and the JSON layout.
    EXPECT_LT(read.recentLogs.size(), 1100);
    EXPECT_EQ(read.recentLogs.first(), huge.recentLogs.first());
    // A line from the middle shows that the kept ones are whole and in their places, not just that
    // there are enough of them.
    EXPECT_EQ(read.recentLogs.at(500), huge.recentLogs.at(500));
    EXPECT_TRUE(messagesOf(*start.logger)
                    .contains(QStringLiteral("The pending crash report has %1 bytes; only its first 1048576 were read")
                                  .arg(bytes.size())));
    // A report that was read only in part is used up like any other.
    EXPECT_FALSE(QFile::exists(pendingPath()));
}

TEST_F(CrashReporterTest, SavingReplacesBothFilesAndReportsAFailureOnStandardOutput)
{
    // The braces matter: with round brackets this would declare a function and not a logger.
    AppLogger logger{QString()};
    CrashReporter reporter(folder(), &logger);
    CrashReport first;
    first.timestamp = QDateTime::currentDateTimeUtc();
    first.crashType = CrashType::Exception;
    first.exceptionName = QStringLiteral("first");
    // startSession() was not called, so saving has to work, and create the folder, on its own.
    ASSERT_TRUE(reporter.saveCrashReport(first));
    CrashReport second = first;
    second.crashType = CrashType::Signal;
    // The second report has other fields than the first, so anything left over from the first
    // would show in the files.
    second.exceptionName.reset();
    second.signal = QStringLiteral("SIGBUS (Bus Error)");
    ASSERT_TRUE(reporter.saveCrashReport(second));
    EXPECT_EQ(CrashReport::fromJsonBytes(readFile(pendingPath()).toUtf8())->signal, second.signal);
    EXPECT_EQ(readFile(textPath()), second.text());

    // A folder in the way of the JSON file: nothing is written, the text stays as it was.
    QFile::remove(pendingPath());
    // A folder under the file's name makes the write fail whatever rights the test runs with. The
    // file has to be removed first, as mkpath() can't create a folder where a file is.
    QDir().mkpath(pendingPath());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(reporter.saveCrashReport(first));
    const std::string output = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the system's reason open.
    EXPECT_EQ(output.rfind("Failed to save crash report: ", 0), 0u) << output;
    // The text file is left alone when the JSON fails, so it still holds the last report that was
    // saved in full.
    EXPECT_EQ(readFile(textPath()), second.text());
    // The failure goes to standard output only, not into the log.
    EXPECT_TRUE(logger.filteredEntries().isEmpty());
}
