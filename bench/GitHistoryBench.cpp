#include "GitHistoryBench.h"

#include "git/DescribedError.h"
#include "git/GitDiffManager.h"
#include "git/GitRepository.h"
#include "gitviews/CommitLaneTable.h"
#include "gitviews/HistoryPageReader.h"
#include "gitviews/HistoryView.h"

#include <QElapsedTimer>
#include <QFile>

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
        HistoryPageReader reader(repository, std::nullopt, HistoryView::pageSize);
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
            if (page.size() < HistoryView::pageSize)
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

namespace {

long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

} // namespace

int runGitDiffBench(const QStringList &args)
{
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: velmora-bench git-diff REPO COMMIT\n");
        return 2;
    }
    try {
        const GitRepositoryPtr repository = GitRepository::open(args.at(0));
        GitCommit commit;
        commit.id = args.at(1);
        const long before = residentKilobytes();
        QElapsedTimer timer;
        timer.start();
        const GitDiff diff = GitDiffManager().commitDiff(commit, *repository);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const long after = residentKilobytes();
        qint64 lineBytes = 0, lines = 0;
        for (const GitFileDiff &file : diff.fileDiffs) {
            for (const GitDiffHunk &hunk : file.hunks) {
                lines += hunk.lines.size();
                for (const GitDiffLine &line : hunk.lines)
                    lineBytes += line.raw.size();
            }
        }
        std::printf("%lld\n", static_cast<long long>(diff.fileDiffs.size()));
        std::fprintf(stderr, "diff: %.3f s, %lld lines holding %lld bytes, resident memory +%ld kB\n", seconds,
                     static_cast<long long>(lines), static_cast<long long>(lineBytes), after - before);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", qPrintable(describeError(error)));
        return 1;
    }
    return 0;
}
