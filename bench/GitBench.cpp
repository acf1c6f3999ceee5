#include "GitBench.h"

#include "git/GitError.h"
#include "git/GitRepositoryManager.h"
#include "git/GitStatusManager.h"

#include <QElapsedTimer>

#include <cstdio>

int runGitStatusBench(const QStringList &args)
{
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: velmora-bench git-status REPO [RUNS]\n");
        return 2;
    }
    const int runs = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 3;
    try {
        QElapsedTimer timer;
        timer.start();
        const GitRepositoryPtr repository = GitRepositoryManager::shared().openRepository(args.first());
        std::fprintf(stderr, "open: %.3f s\n", double(timer.nsecsElapsed()) / 1e9);
        qsizetype count = 0;
        for (int run = 1; run <= runs; ++run) {
            timer.restart();
            count = GitStatusManager::shared().statusEntries(*repository).size();
            std::fprintf(stderr, "status entries, run %d: %.3f s\n", run, double(timer.nsecsElapsed()) / 1e9);
        }
        std::printf("%lld\n", static_cast<long long>(count));
    } catch (const GitError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.errorDescription()));
        return 1;
    }
    return 0;
}
