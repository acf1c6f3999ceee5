#include "GitHistoryBench.h"
#include "ProcessMemory.h"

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
#include <optional>

#include <malloc.h>
#include <sys/resource.h>

namespace {

// CPU time of the calling thread: the reading and lane work, without git's.
double threadCpuSeconds()
{
    struct rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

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
        const double cpuBefore = threadCpuSeconds();
        qint64 readNs = 0, laneNs = 0, slowestLaneNs = 0, firstPageNs = -1;
        int pages = 0;
        for (;;) {
            step.start();
            const QList<GitCommit> page = reader.page(lanes.rowCount());
            readNs += step.nsecsElapsed();
            if (firstPageNs < 0)
                firstPageNs = total.nsecsElapsed();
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
        std::fprintf(stderr, "total: %.3f s, %d pages, the first after %.3f s; %.3f s CPU on this thread\nreading: %.3f s\nlanes: %.3f s, slowest page %.3f ms, widest row %d lanes\n",
                     double(total.nsecsElapsed()) / 1e9, pages, double(firstPageNs) / 1e9, threadCpuSeconds() - cpuBefore, double(readNs) / 1e9, double(laneNs) / 1e9,
                     double(slowestLaneNs) / 1e6, lanes.widestRow());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", qPrintable(describeError(error)));
        return 1;
    }
    return 0;
}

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
        const long anonBefore = residentKilobytes("RssAnon:");
        QElapsedTimer timer;
        timer.start();
        std::optional<GitDiff> diff = GitDiffManager().commitDiff(commit, *repository);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const long after = residentKilobytes();
        malloc_trim(0);
        const long trimmed = residentKilobytes();
        const long anonTrimmed = residentKilobytes("RssAnon:");
        qint64 lines = 0, textBytes = 0;
        for (const GitFileDiff &file : diff->fileDiffs) {
            textBytes += GitDiffManager::unifiedPatchText(file.hunks, file).size();
            for (const GitDiffHunk &hunk : file.hunks)
                lines += hunk.lines.size();
        }
        const qsizetype files = diff->fileDiffs.size();
        // What the diff itself holds: the anonymous memory that goes when it does (the
        // repository's own caches stay).
        malloc_trim(0);
        const long withDiff = residentKilobytes("RssAnon:");
        diff.reset();
        malloc_trim(0);
        const long without = residentKilobytes("RssAnon:");
        std::printf("%lld\n", static_cast<long long>(files));
        std::fprintf(stderr,
                     "diff: %.3f s, %lld files, %lld lines, patch text %.1f MB\n"
                     "memory: the diff holds %.1f MB (%.2f x its text); resident +%.1f MB as computed, +%.1f MB "
                     "once the allocator gave back what it freed (+%.1f MB anonymous, the rest mapped files)\n",
                     seconds, static_cast<long long>(files), static_cast<long long>(lines), double(textBytes) / 1e6,
                     double(withDiff - without) * 1024 / 1e6, double(withDiff - without) * 1024 / double(textBytes),
                     double(after - before) * 1024 / 1e6, double(trimmed - before) * 1024 / 1e6,
                     double(anonTrimmed - anonBefore) * 1024 / 1e6);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", qPrintable(describeError(error)));
        return 1;
    }
    return 0;
}
