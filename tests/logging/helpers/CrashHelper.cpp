// A small program for the crash reporter's tests: installs the reporter the way the
// application does, logs a line, and then ends in the way its argument names.
#include "logging/AppLogger.h"
#include "logging/CrashReporter.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct NoReasonFailure {};

volatile bool stopRecursing = false;

int recurse(int depth)
{
    if (stopRecursing)
        return depth;
    volatile char frame[1024];
    frame[0] = char(depth);
    return recurse(depth + 1) + frame[0];
}

} // namespace

int main(int argc, char **argv)
{
    // No core files from the deliberate crashes.
    struct rlimit noCore {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("2.1"));
    app.setProperty("buildNumber", QStringLiteral("45"));
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray("clean");

    CrashReporter &reporter = CrashReporter::shared();
    const bool pending = reporter.install();
    VLOG_WARNING(AppLogger::Category::General, QStringLiteral("Helper about to end: ") + QString::fromLatin1(mode));
    // Let the logger's observers run, as the event loop would in the program.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::processEvents(QEventLoop::AllEvents);

    if (mode == "segv") {
        int *volatile nowhere = nullptr;
        *nowhere = 42;
    } else if (mode == "abort") {
        std::abort();
    } else if (mode == "throw") {
        throw std::runtime_error("helper failure");
    } else if (mode == "throw-plain") {
        throw NoReasonFailure{};
    } else if (mode == "overflow") {
        return recurse(0);
    } else if (mode == "fpe") {
        ::raise(SIGFPE);
    } else if (mode == "hang") {
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
    } else if (mode == "check") {
        std::printf("%s\n", pending ? "pending" : "none");
        if (pending)
            std::printf("%s\n", CrashReporter::crashReportText(*reporter.pendingCrashReport()).toUtf8().constData());
    }
    reporter.applicationWillTerminate();
    return 0;
}
