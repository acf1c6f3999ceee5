#include "GitBench.h"

#include "git/GitError.h"
#include "git/GitRepositoryManager.h"
#include "git/GitStatusManager.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>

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

struct Measure {
    QElapsedTimer wall;
    double cpu = cpuSeconds();
    Measure() { wall.start(); }
    void print(const char *what, int run) const
    {
        std::fprintf(stderr, "%s, run %d: %.3f s wall, %.3f s CPU\n", what, run, double(wall.nsecsElapsed()) / 1e9,
                     cpuSeconds() - cpu);
    }
};

} // namespace

int runGitStatusBench(const QStringList &args)
{
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: velmora-bench git-status REPO [RUNS] [FOLDER]\n");
        return 2;
    }
    const int runs = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 3;
    try {
        const Measure open;
        const GitRepositoryPtr repository = GitRepositoryManager::shared().openRepository(args.first());
        open.print("open", 1);
        GitStatusManager &manager = GitStatusManager::shared();
        QList<GitFileStatusEntry> entries;
        for (int run = 1; run <= runs; ++run) {
            const Measure whole;
            entries = manager.statusEntries(*repository);
            whole.print("whole status", run);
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
        if (folder.isEmpty())
            return 0;
        for (int run = 1; run <= runs; ++run) {
            const Measure shown;
            const auto read = manager.folderStatus(*repository, folder);
            shown.print(qPrintable(QStringLiteral("folder %1 (%2 entries)").arg(folder).arg(read ? read->entries.size() : 0)), run);
        }
        // One file of the folder changes; the watcher's refresh re-reads that folder, and the
        // cached summary follows it.
        const QString changed = repository->workingDirectory() + QLatin1Char('/') + folder + QStringLiteral("/velmora-bench-changed.txt");
        for (int run = 1; run <= runs; ++run) {
            QFile file(changed);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(QByteArray::number(run));
            file.close();
            const Measure refresh;
            manager.folderStatus(*repository, folder);
            const std::optional<GitRepositoryStatus> summary = manager.cachedStatus(*repository);
            refresh.print(qPrintable(QStringLiteral("refresh after one file (%1 untracked)").arg(summary ? summary->untrackedCount : -1)), run);
        }
        QFile::remove(changed);
    } catch (const GitError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.errorDescription()));
        return 1;
    }
    return 0;
}
