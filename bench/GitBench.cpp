#include "GitBench.h"

#include "git/GitError.h"
#include "git/GitRepositoryManager.h"
#include "git/GitStatusManager.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        struct rusage usage {};
        getrusage(who, &usage);
        total += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

struct Figures {
    double wall = 0;
    double cpu = 0;
};

struct Measure {
    QElapsedTimer wall;
    double cpu = cpuSeconds();
    Measure() { wall.start(); }
    Figures done() const { return {double(wall.nsecsElapsed()) / 1e9, cpuSeconds() - cpu}; }
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Medians of the runs of one kind, ours and the peer's, interleaved.
struct Series {
    std::vector<double> wall, cpu;
    void add(const Figures &figures)
    {
        wall.push_back(figures.wall);
        cpu.push_back(figures.cpu);
    }
};

void printRun(const char *what, int run, const Figures &figures)
{
    std::fprintf(stderr, "%s, run %d: %.3f s wall, %.3f s CPU\n", what, run, figures.wall, figures.cpu);
}

void printRatio(const char *what, const Series &ours, const char *peerName, const Series &peer)
{
    const double wall = median(ours.wall), cpu = median(ours.cpu);
    const double peerWall = median(peer.wall), peerCpu = median(peer.cpu);
    std::fprintf(stderr, "%-28s median %.4f s wall, %.4f s CPU; %s %.4f s wall, %.4f s CPU: %.2fx wall, %.2fx CPU\n",
                 what, wall, cpu, peerName, peerWall, peerCpu, peerWall > 0 ? wall / peerWall : 0.0,
                 peerCpu > 0 ? cpu / peerCpu : 0.0);
}

// One run of the git program as a user would type it, output thrown away.
Figures runGit(const QString &workingDirectory, const QStringList &arguments)
{
    QProcess git;
    git.setWorkingDirectory(workingDirectory);
    git.setStandardOutputFile(QProcess::nullDevice());
    const Measure measure;
    git.start(QStringLiteral("git"), arguments);
    git.waitForFinished(-1);
    return measure.done();
}

} // namespace

int runGitStatusBench(const QStringList &args)
{
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: velmora-bench git-status REPO [RUNS] [FOLDER]\n");
        return 2;
    }
    const int runs = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 5;
    try {
        const Measure open;
        const GitRepositoryPtr repository = GitRepositoryManager::shared().openRepository(args.first());
        printRun("open", 1, open.done());
        const QString workingDirectory = repository->workingDirectory();
        GitStatusManager &manager = GitStatusManager::shared();
        QList<GitFileStatusEntry> entries;
        Series whole, gitWhole;
        for (int run = 1; run <= runs; ++run) {
            const Figures peer = runGit(workingDirectory, {QStringLiteral("status"), QStringLiteral("--porcelain")});
            gitWhole.add(peer);
            printRun("git status --porcelain", run, peer);
            const Measure measure;
            entries = manager.statusEntries(*repository);
            const Figures figures = measure.done();
            whole.add(figures);
            printRun("whole status", run, figures);
        }
        std::printf("%lld\n", static_cast<long long>(entries.size()));

        QString folder = args.size() > 2 ? args.at(2) : QString();
        if (folder.isEmpty()) {
            for (const GitFileStatusEntry &entry : std::as_const(entries)) {
                if (entry.path.contains(QLatin1Char('/')) && !entry.path.endsWith(QLatin1Char('/'))) {
                    folder = entry.path.section(QLatin1Char('/'), 0, 0);
                    break;
                }
            }
        }
        if (folder.isEmpty()) {
            printRatio("whole status", whole, "git status", gitWhole);
            return 0;
        }
        // Ready as it is in the program a moment after the first whole read.
        manager.prepareWorktreeCheck(*repository);
        Series shown, gitFolder;
        for (int run = 1; run <= runs; ++run) {
            const Figures peer =
                runGit(workingDirectory, {QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("--"), folder});
            gitFolder.add(peer);
            printRun(qPrintable(QStringLiteral("git status --porcelain -- %1").arg(folder)), run, peer);
            const Measure measure;
            const auto read = manager.folderStatus(*repository, folder);
            const Figures figures = measure.done();
            shown.add(figures);
            printRun(qPrintable(QStringLiteral("folder %1 (%2 entries)").arg(folder).arg(read ? read->entries.size() : 0)),
                     run, figures);
        }
        // One file of the folder changes; the watcher's refresh re-reads that folder, and the
        // cached summary follows it.
        const QString changed = workingDirectory + QLatin1Char('/') + folder + QStringLiteral("/velmora-bench-changed.txt");
        Series refresh;
        for (int run = 1; run <= runs; ++run) {
            QFile file(changed);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(QByteArray::number(run));
            file.close();
            const Measure measure;
            manager.folderStatus(*repository, folder);
            const std::optional<GitRepositoryStatus> summary = manager.cachedStatus(*repository);
            const Figures figures = measure.done();
            refresh.add(figures);
            printRun(qPrintable(QStringLiteral("refresh after one file (%1 untracked)").arg(summary ? summary->untrackedCount : -1)),
                     run, figures);
        }
        QFile::remove(changed);
        printRatio("whole status", whole, "git status", gitWhole);
        printRatio(qPrintable(QStringLiteral("folder %1").arg(folder)), shown, "git status -- folder", gitFolder);
        printRatio("refresh after one file", refresh, "git status", gitWhole);
    } catch (const GitError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.errorDescription()));
        return 1;
    }
    return 0;
}
