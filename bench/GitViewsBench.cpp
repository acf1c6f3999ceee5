/*
 * Times the Git windows by opening real ones and pumping the event loop until their content is
 * there. The four window benches share one order: open the repository, read the resident memory,
 * start a StallMeter and a clock, load, and measure again while the window is open. They hand the
 * figures to report(), close the window, wait for its destruction and call reportClosed(), which
 * finishes the line report() left open. The history bench keeps its view to the end and measures
 * only times, stalls and text size. Missing arguments give status 2, exceptions a message and
 * status 1.
 */
#include "GitViewsBench.h"

#include "git/DescribedError.h"
#include "git/GitHistoryManager.h"
#include "git/GitRepository.h"
#include "gitviews/BranchDialog.h"
#include "gitviews/CommitDiffView.h"
#include "gitviews/DiffView.h"
#include "gitviews/GitBlameDialog.h"
#include "gitviews/HistoryView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

#include <malloc.h>

namespace {

// A field of /proc/self/status in MB ("VmRSS", "VmHWM").
double memoryMb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            // Skips the name and its colon, then drops the unit: "VmRSS:   204800 kB" leaves
            // "204800", which is 200 MB.
            const QByteArray kb = line.mid(qsizetype(qstrlen(field)) + 1).trimmed().split(' ').first();
            return kb.toDouble() / 1024.0;
        }
    }
    // A field that is not listed reads as 0, the same as a status file that cannot be opened.
    return 0;
}

// Measures the longest gap between turns of the GUI thread's event loop while `until` is false.
struct StallMeter {
    QTimer ticker;
    QElapsedTimer sinceTick;
    qint64 longestMs = 0;
    StallMeter()
    {
        // A responsive loop shows gaps of about a millisecond. A handler that blocks for 80 ms
        // holds back the next tick, so about 80 is recorded. A gap counts only once the tick that
        // ends it is served.
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            longestMs = std::max(longestMs, sinceTick.restart());
        });
        // Started before the ticker, so the first tick measures from the meter's construction.
        sinceTick.start();
        ticker.start();
    }
};

// Checks the condition between turns of the event loop, on the GUI thread. There is no overall
// time limit: a condition that never comes true keeps the bench running.
void runUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

// Ends without a newline, so reportClosed() has to follow to complete the memory line. The
// resident figures are passed in because they belong to earlier moments; the peak is read here.
void report(const char *what, qint64 firstMs, qint64 lastMs, qint64 stallMs, double before, double open)
{
    // The kernel's high-water mark covers the whole life of the process, including work done
    // before the clock started.
    const double peak = memoryMb("VmHWM");
    std::fprintf(stderr,
                 "%s: first lines on screen %lld ms, all %lld ms, longest GUI stall %lld ms\n"
                 "memory: before %.0f MB, peak %.0f MB, open %.0f MB, ",
                 what, static_cast<long long>(firstMs), static_cast<long long>(lastMs), static_cast<long long>(stallMs),
                 before, peak, open);
}

void reportClosed()
{
    // Read before the trim, because freed memory that the allocator still holds counts as
    // resident. The second reading, after malloc_trim, shows how much of the difference was such
    // memory.
    const double closed = memoryMb("VmRSS");
    malloc_trim(0);
    std::fprintf(stderr, "after close %.0f MB (%.0f MB once the allocator returns its free pages)\n", closed,
                 memoryMb("VmRSS"));
}

} // namespace

int runBlameWindowBench(const QStringList &args)
{
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: velmora-bench blame-window REPO FILE [REVISION]\n");
        return 2;
    }
    try {
        const GitRepositoryPtr repository = GitRepository::open(args[0]);
        const double before = memoryMb("VmRSS");
        StallMeter stalls;
        QElapsedTimer clock;
        clock.start();
        // -1 means not yet reached; the wait below ends when lastMs leaves it.
        qint64 firstMs = -1, lastMs = -1;
        // The clock already runs, so building the window is part of the time. The QPointer turns
        // null when the window is destroyed, which is how the wait after closing knows it is gone.
        QPointer<GitBlameDialog> view =
            GitBlameDialog::showWindow(QFile::encodeName(repository->workingDirectory() + u'/' + args[1]), repository);
        // Lines arrive in several batches perhaps, but only the first one after a reset sets the
        // time.
        QObject::connect(view, &GitBlameDialog::linesShown, [&](qsizetype) {
            if (firstMs < 0)
                firstMs = clock.elapsed();
        });
        QObject::connect(view, &GitBlameDialog::loadFinished, [&] { lastMs = clock.elapsed(); });
        runUntil([&] { return lastMs >= 0; });
        if (args.size() > 2) {
            // The blame at a commit, timed from the moment it is asked for in the open window.
            firstMs = lastMs = -1;
            // Restarting sinceTick as well keeps the time since the last tick of the first load
            // out of the second one's longest gap. The peak memory cannot be reset this way and
            // still covers both loads.
            stalls.longestMs = 0;
            stalls.sinceTick.restart();
            clock.restart();
            view->loadBlameAtCommit(args[2]);
            runUntil([&] { return lastMs >= 0; });
        }
        // Taken now because the view no longer exists when the count is printed.
        const qsizetype lines = view->lineCount();
        const double open = memoryMb("VmRSS");
        report("blame", firstMs, lastMs, stalls.longestMs, before, open);
        view->close();
        runUntil([&] { return view.isNull(); });
        QCoreApplication::processEvents();
        reportClosed();
        std::printf("%lld\n", static_cast<long long>(lines));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", qPrintable(describeError(error)));
        return 1;
    }
    return 0;
}

int runDiffWindowBench(const QStringList &args)
{
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: velmora-bench diff-window REPO FILE [anyway]\n");
        return 2;
    }
    try {
        const GitRepositoryPtr repository = GitRepository::open(args[0]);
        const bool anyway = args.size() > 2 && args[2] == QLatin1String("anyway");
        const double before = memoryMb("VmRSS");
        StallMeter stalls;
        QElapsedTimer clock;
        clock.start();
        auto *view = new DiffView;
        view->setAttribute(Qt::WA_DeleteOnClose);
        // The raw pointer dangles once closing deletes the window, so the wait for its end asks
        // the guard instead.
        QPointer<DiffView> guard(view);
        view->setRepository(repository);
        view->show();
        // Built by hand rather than read from the repository's status: only the path and a
        // modified working state are set.
        GitFileStatusEntry entry;
        entry.path = args[1];
        entry.workingStatus = GitFileStatus::modified();
        qint64 firstMs = -1;
        view->showDiff(entry);
        runUntil([&] { return !view->isBusy(); });
        // Here the first time is the end of the first load, whether it brought the diff or only
        // the offer to show it anyway.
        firstMs = clock.elapsed();
        // isHidden() reflects the button's own hidden state, so the answer does not depend on
        // whether its parents are on screen.
        const bool heldBack = !view->showAnywayButton()->isHidden();
        // The click starts a second load. The last time then covers both loads and the click;
        // otherwise it is practically equal to the first.
        if (heldBack && anyway) {
            view->showAnywayButton()->click();
            runUntil([&] { return !view->isBusy(); });
        }
        const qint64 lastMs = clock.elapsed();
        // Counts the text document's blocks, one per line of text; an empty document still has
        // one.
        const qsizetype blocks = view->diffTextView()->document()->blockCount();
        const double open = memoryMb("VmRSS");
        report(heldBack ? (anyway ? "diff (held back, then shown anyway)" : "diff (held back for its size)") : "diff",
               firstMs, lastMs, stalls.longestMs, before, open);
        view->close();
        runUntil([&] { return guard.isNull(); });
        QCoreApplication::processEvents();
        reportClosed();
        std::printf("%lld\n", static_cast<long long>(blocks));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", qPrintable(describeError(error)));
        return 1;
    }
    return 0;
}

int runCommitDiffWindowBench(const QStringList &args)
{
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: velmora-bench commit-diff-window REPO COMMIT\n");
        return 2;
    }
    try {
        const GitRepositoryPtr repository = GitRepository::open(args[0]);
        // The history hands over a commit read from the log.
        const GitCommit commit = GitHistoryManager().commitDetails(args[1], *repository);
        // Read after the commit's details are loaded, so their memory belongs to the starting
        // figure.
        const double before = memoryMb("VmRSS");
        StallMeter stalls;
        QElapsedTimer clock;
        clock.start();
        qint64 loadedMs = -1, shownMs = -1;
        QPointer<CommitDiffView> view = CommitDiffView::openWindow(commit, repository, CommitDiffView::WindowKind::history, nullptr);
        // Both signals are connected before the event loop turns again, so one delivered through
        // it is not missed.
        QObject::connect(view, &CommitDiffView::diffLoaded, [&] { loadedMs = clock.elapsed(); });
        QObject::connect(view, &CommitDiffView::fileShown, [&] { shownMs = clock.elapsed(); });
        runUntil([&] { return loadedMs >= 0; });
        // The first file is chosen as the list is filled; a large one is shown some time later.
        if (!view->diffFiles().isEmpty())
            runUntil([&] { return shownMs >= 0; });
        // Let it be painted.
        QCoreApplication::processEvents();
        // Replaces the time noted by the signal, so the figure includes the painting just
        // processed.
        shownMs = clock.elapsed();
        const qsizetype files = view->diffFiles().size();
        const double open = memoryMb("VmRSS");
        report("commit diff", loadedMs, shownMs, stalls.longestMs, before, open);
        // Closing takes the documents apart on the GUI thread.
        const qint64 closing = clock.elapsed();
        // The view may sit inside another widget, so its top-level window is the one to close. The
        // wait then follows the view itself, and the closing time includes its destruction.
        view->window()->close();
        runUntil([&] { return view.isNull(); });
        QCoreApplication::processEvents();
        const qint64 closedMs = clock.elapsed() - closing;
        reportClosed();
        std::fprintf(stderr, "closing: %lld ms\n", static_cast<long long>(closedMs));
        std::printf("%lld\n", static_cast<long long>(files));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", qPrintable(describeError(error)));
        return 1;
    }
    return 0;
}

int runBranchesWindowBench(const QStringList &args)
{
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: velmora-bench branches-window REPO\n");
        return 2;
    }
    try {
        const GitRepositoryPtr repository = GitRepository::open(args[0]);
        const double before = memoryMb("VmRSS");
        StallMeter stalls;
        QElapsedTimer clock;
        clock.start();
        auto *dialog = new BranchDialog;
        QPointer<BranchDialog> view(dialog);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setRepository(repository);
        dialog->resize(800, 600);
        dialog->show();
        // Being idle is not enough: the local list must also hold a row, so REPO needs at least
        // one local branch.
        runUntil([&] { return !view->isBusy() && !view->localBranches().isEmpty(); });
        // The rows on screen are painted before the figure is taken.
        QCoreApplication::processEvents();
        const qint64 shownMs = clock.elapsed();
        const double open = memoryMb("VmRSS");
        // The rows have a single moment of completion, so it stands for both the first and the
        // last time.
        report("branches", shownMs, shownMs, stalls.longestMs, before, open);
        // Both counts are read while the dialog exists; closing deletes it.
        const qsizetype local = view->localBranches().size(), remote = view->remoteBranches().size();
        view->close();
        runUntil([&] { return view.isNull(); });
        reportClosed();
        std::printf("%lld %lld\n", static_cast<long long>(local), static_cast<long long>(remote));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", qPrintable(describeError(error)));
        return 1;
    }
    return 0;
}

int runHistoryDetailsBench(const QStringList &args)
{
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: velmora-bench history-details REPO\n");
        return 2;
    }
    try {
        HistoryView view;
        view.setRepository(GitRepository::open(args[0]));
        view.resize(1100, 700);
        view.show();
        QElapsedTimer pageClock;
        pageClock.start();
        // Stays -1, and is printed so, when the first page arrives without any progress having
        // been shown.
        qint64 walkShown = -1;
        QObject::connect(&view, &HistoryView::walkProgressShown, [&] {
            if (walkShown < 0)
                walkShown = pageClock.elapsed();
        });
        view.loadCommits(false);
        // Waits for rows as well as for the end of loading, since selecting the first row needs a
        // commit in the table.
        runUntil([&] { return !view.isLoadingData() && !view.filteredCommits().isEmpty(); });
        std::fprintf(stderr, "first page %lld ms (the walk's count first shown after %lld ms)\n",
                     static_cast<long long>(pageClock.elapsed()), static_cast<long long>(walkShown));
        bool loaded = false;
        QObject::connect(&view, &HistoryView::detailsLoaded, [&] { loaded = true; });
        // Created only after the first page is shown, so stalls while loading the history do not
        // enter the figure for the details.
        StallMeter stalls;
        QElapsedTimer clock;
        clock.start();
        // The selection is what makes the view load the details; the flag above is connected first
        // so that the signal finds it ready.
        view.commitTableView()->selectRow(0);
        runUntil([&] { return loaded; });
        QCoreApplication::processEvents();
        // The clock is read after the extra turn of the loop, which lets pending layout and
        // painting run.
        std::fprintf(stderr, "history details: shown %lld ms, longest GUI stall %lld ms, %lld characters laid out\n",
                     static_cast<long long>(clock.elapsed()), static_cast<long long>(stalls.longestMs),
                     static_cast<long long>(view.detailsTextView()->toPlainText().size()));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", qPrintable(describeError(error)));
        return 1;
    }
    return 0;
}
