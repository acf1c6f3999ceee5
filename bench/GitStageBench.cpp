/*
 * Compares the status manager's Stage All and Unstage All with plain git on the same working tree.
 * Each round runs four timed steps, in which every staging is followed by its undoing, so the next
 * step starts from unstaged files again. The timings collect in four lists, whose medians give the
 * final ratios. A failing git command or library call throws, which ends the bench with status 1.
 */
#include "GitStageBench.h"

#include "git/DescribedError.h"
#include "git/GitRepository.h"
#include "git/GitStatusManager.h"

#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

double seconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

// Blocks until git ends and throws with its stderr on a nonzero exit, so a failed command never
// counts as a timing.
void runGit(const QString &directory, const QStringList &arguments)
{
    QProcess git;
    git.setStandardInputFile(QProcess::nullDevice());
    git.start(QStringLiteral("git"), QStringList{QStringLiteral("-C"), directory} + arguments);
    // -1 lifts QProcess's default limit of 30 seconds, which a large repository could exceed.
    git.waitForFinished(-1);
    if (git.exitCode() != 0)
        throw std::runtime_error("git " + arguments.join(' ').toStdString() + " failed: "
                                 + git.readAllStandardError().toStdString());
}

// Sorts its own copy, so the caller's list keeps run order. An even count gives the upper middle
// value: 1, 2, 3, 4 yields 3. The list must not be empty.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int runGitStageAllBench(const QStringList &args)
{
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: velmora-bench git-stage-all REPO [RUNS]\n");
        return 2;
    }
    // Text that is not a number converts to 0 and is raised to 1, so each list holds at least one
    // value.
    const int runs = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 3;
    try {
        const GitRepositoryPtr repository = GitRepository::open(args.first());
        const QString directory = repository->workingDirectory();
        GitStatusManager manager;
        QList<double> gitAdd, gitReset, stageAll, unstageAll;
        for (int run = 1; run <= runs; ++run) {
            gitAdd << seconds([&] { runGit(directory, {QStringLiteral("add"), QStringLiteral("-A")}); });
            gitReset << seconds([&] { runGit(directory, {QStringLiteral("reset"), QStringLiteral("-q")}); });
            stageAll << seconds([&] { manager.stageAll(repository); });
            unstageAll << seconds([&] { manager.unstageAll(repository); });
            std::fprintf(stderr, "run %d: git add -A %.3f s, Stage All %.3f s; git reset %.3f s, Unstage All %.3f s\n",
                         run, gitAdd.last(), stageAll.last(), gitReset.last(), unstageAll.last());
        }
        std::printf("Stage All %.3f s, git add -A %.3f s (%.2fx)\n", median(stageAll), median(gitAdd),
                    median(stageAll) / median(gitAdd));
        std::printf("Unstage All %.3f s, git reset %.3f s (%.2fx)\n", median(unstageAll), median(gitReset),
                    median(unstageAll) / median(gitReset));
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", qPrintable(describeError(error)));
        return 1;
    }
}
