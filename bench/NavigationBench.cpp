#include "NavigationBench.h"
#include "ProcessMemory.h"

#include "filesystem/FileSystemModel.h"
#include "panes/PaneViewController.h"
#include "platform/NotificationHub.h"
#include "shell/MainWindowController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {

double cpuSeconds(int who)
{
    struct rusage usage {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double totalCpuSeconds()
{
    return cpuSeconds(RUSAGE_SELF) + cpuSeconds(RUSAGE_CHILDREN);
}

// The mean of all but the first value: work gathered up and done once in a while (a store of
// several visits) shows here, not in the median.
double meanAfterFirst(const std::vector<double> &values)
{
    if (values.size() < 2)
        return values.empty() ? 0 : values.front();
    double sum = 0;
    for (size_t i = 1; i < values.size(); ++i)
        sum += values[i];
    return sum / double(values.size() - 1);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Until the pane has listed its folder and merged the Git status of it, and no background work
// has run for a while (the Git bar, the status bar and the like read on the thread pool). The
// wait blocks in the event loop as the program's own does: a loop that polled for events would
// spend its own CPU, counted here as the navigation's. A tick wakes it to look at the pool, whose
// workers post nothing when they end.
void settle(PaneViewController &pane, const bool &merged)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.start(10);
    while ((pane.isListing() || !merged) && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 50 && clock.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (QThreadPool::globalInstance()->activeThreadCount() != 0)
            quiet.restart();
    }
}

} // namespace

int runNavigateWindowBench(const QStringList &args)
{
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: velmora-bench navigate-window REPO [COUNT]\n");
        return 2;
    }
    const QString root = QDir(args.first()).absolutePath();
    const int count = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 100;
    QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    if (folders.isEmpty()) {
        std::fprintf(stderr, "%s has no subfolders\n", qPrintable(root));
        return 1;
    }
    QTemporaryDir settings;
    for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, QFile::encodeName(settings.path() + QLatin1Char('/') + QLatin1String(variable)));

    MainWindowController window;
    window.window()->resize(1200, 800);
    window.window()->show();
    PaneViewController *pane = window.activeLocalPane();
    if (!pane) {
        std::fprintf(stderr, "the window has no local pane\n");
        return 1;
    }
    bool merged = false;
    QObject observer;
    NotificationHub::shared().observe(FileSystemModel::gitStatusChangedNotification, &observer,
                                      [&](const NotificationHub::Notification &note) {
                                          if (note.sender == &pane->fileSystemModel())
                                              merged = true;
                                      });
    pane->navigate(QUrl::fromLocalFile(root));
    settle(*pane, merged);

    // The whole process's CPU and, apart, the GUI thread's: work moved to a worker costs the
    // same in the first and no longer holds up the window in the second.
    std::vector<double> cpu, gitCpu, guiCpu;
    std::vector<std::pair<int, long>> resident{{0, residentKilobytes()}};
    for (int i = 0; i < count; ++i) {
        const QString folder = folders.at(i % folders.size());
        merged = false;
        const double before = totalCpuSeconds();
        const double guiBefore = cpuSeconds(RUSAGE_THREAD);
        pane->navigate(QUrl::fromLocalFile(root + QLatin1Char('/') + folder));
        settle(*pane, merged);
        cpu.push_back(totalCpuSeconds() - before);
        guiCpu.push_back(cpuSeconds(RUSAGE_THREAD) - guiBefore);

        const double gitBefore = cpuSeconds(RUSAGE_CHILDREN);
        QProcess git;
        git.setWorkingDirectory(root);
        // As the program reads: a refresh of the index by the peer would be a change to the
        // repository that the window then follows.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
        git.setProcessEnvironment(environment);
        git.setStandardOutputFile(QProcess::nullDevice());
        git.start(QStringLiteral("git"), {QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("--"), folder});
        git.waitForFinished(-1);
        gitCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - gitBefore);
        const int done = i + 1;
        if (done == 1 || done == 10 || done == 25 || done == 50 || done % 100 == 0 || done == count)
            resident.push_back({done, residentKilobytes()});
    }
    std::printf("%d\n", count);
    std::fprintf(stderr, "GUI thread CPU per navigation: median %.4f s\n", median(guiCpu));
    std::fprintf(stderr, "CPU per navigation: median %.4f s, first %.4f s, largest %.4f s; git status -- FOLDER median %.4f s: %.2fx\n",
                 median(cpu), cpu.front(), *std::max_element(cpu.begin(), cpu.end()), median(gitCpu),
                 median(gitCpu) > 0 ? median(cpu) / median(gitCpu) : 0.0);
    std::fprintf(stderr, "CPU per navigation after the first: mean %.4f s; git status -- FOLDER mean %.4f s: %.2fx\n",
                 meanAfterFirst(cpu), meanAfterFirst(gitCpu),
                 meanAfterFirst(gitCpu) > 0 ? meanAfterFirst(cpu) / meanAfterFirst(gitCpu) : 0.0);
    // Navigations that cost far more than most: when the window's whole-repository reads ran.
    std::fprintf(stderr, "navigations above 3x the median:");
    for (size_t i = 0; i < cpu.size(); ++i) {
        if (cpu[i] > 3 * median(cpu))
            std::fprintf(stderr, " #%zu %.3f s;", i + 1, cpu[i]);
    }
    std::fprintf(stderr, "\n");
    std::fprintf(stderr, "resident memory:");
    for (const auto &[done, kilobytes] : resident)
        std::fprintf(stderr, " %d: %.1f MB;", done, double(kilobytes) / 1024);
    const long first = resident.size() > 1 ? resident.at(1).second : resident.front().second;
    std::fprintf(stderr, " change after the first navigation %+.1f%%\n",
                 first ? 100.0 * double(resident.back().second - first) / double(first) : 0.0);
    return 0;
}
