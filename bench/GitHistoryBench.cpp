#include "GitHistoryBench.h"

#include "git/DescribedError.h"
#include "git/GitRepository.h"
#include "gitviews/CommitLaneTable.h"
#include "gitviews/HistoryPageReader.h"
#include "gitviews/HistoryViewController.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

int runGitHistoryBench(const QStringList &args)
{
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: velmora-bench git-history REPO\n");
        return 2;
    }
    try {
        const GitRepositoryPtr repository = GitRepository::open(args.first());
        HistoryPageReader reader(repository, std::nullopt, HistoryViewController::pageSize);
        CommitLaneTable lanes;
        QElapsedTimer total, step;
        total.start();
        qint64 readNs = 0, laneNs = 0, slowestLaneNs = 0;
        int pages = 0;
        for (;;) {
            step.start();
            const QList<GitCommit> page = reader.page(lanes.rowCount());
            readNs += step.nsecsElapsed();
            step.restart();
            lanes.append(page);
            const qint64 ns = step.nsecsElapsed();
            laneNs += ns;
            slowestLaneNs = std::max(slowestLaneNs, ns);
            ++pages;
            if (page.size() < HistoryViewController::pageSize)
                break;
        }
        std::printf("%d\n", lanes.rowCount());
        std::fprintf(stderr, "total: %.3f s, %d pages\nreading: %.3f s\nlanes: %.3f s, slowest page %.3f ms, widest row %d lanes\n",
                     double(total.nsecsElapsed()) / 1e9, pages, double(readNs) / 1e9, double(laneNs) / 1e9,
                     double(slowestLaneNs) / 1e6, lanes.widestRow());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", qPrintable(describeError(error)));
        return 1;
    }
    return 0;
}
