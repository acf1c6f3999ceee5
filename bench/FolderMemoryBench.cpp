#include "FolderMemoryBench.h"
#include "ProcessMemory.h"

#include "filesystem/FileSystemModel.h"
#include "git/GitStatusManager.h"
#include "panes/PaneViewController.h"
#include "platform/NotificationHub.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cstdio>

#include <malloc.h>
#include <sys/resource.h>

namespace {

// Bytes the allocator has handed out and not had back, in kilobytes.
long heapKilobytes()
{
    const struct mallinfo2 info = mallinfo2();
    return long((info.uordblks + info.hblkhd) / 1024);
}

// Lets the pane finish a listing and whatever it hands back to the GUI thread afterwards; in a
// repository also the Git status of the folder and the listing it brings.
void settle(PaneViewController &pane)
{
    bool merged = false;
    QObject observer;
    NotificationHub::shared().observe(FileSystemModel::gitStatusChangedNotification, &observer,
                                      [&](const NotificationHub::Notification &note) {
                                          if (note.sender == &pane.fileSystemModel())
                                              merged = true;
                                      });
    QElapsedTimer clock;
    clock.start();
    while (pane.isListing() && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (const GitRepositoryPtr repository = pane.fileSystemModel().gitRepository()) {
        while (!merged && clock.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // The pane's Git bar reads the whole repository's figures once.
        while (!GitStatusManager::shared().cachedStatus(*repository) && clock.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        while (pane.isListing() && clock.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Lists and reads that were replaced are freed on pool threads: the figure is taken once the
// memory in use has stayed put for a while.
void waitForQuiet()
{
    QElapsedTimer clock;
    clock.start();
    long heap = heapKilobytes();
    for (int quiet = 0; quiet < 5 && clock.elapsed() < 120000;) {
        const QDeadlineTimer pause(50);
        while (!pause.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, int(std::max<qint64>(1, pause.remainingTime())));
        const long now = heapKilobytes();
        quiet = now == heap ? quiet + 1 : 0;
        heap = now;
    }
}

// The peak resident memory of `ls -l FOLDER`, in kilobytes.
long lsKilobytes(const QString &folder)
{
    QProcess ls;
    ls.setStandardOutputFile(QProcess::nullDevice());
    // Each run in a shell of its own would measure the shell; time(1) reports the child alone.
    ls.start(QStringLiteral("/usr/bin/time"), {QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("ls"),
                                               QStringLiteral("-l"), folder});
    ls.waitForFinished(-1);
    return QString::fromLatin1(ls.readAllStandardError()).trimmed().split(QLatin1Char('\n')).last().toLong();
}

} // namespace

int runFolderMemoryBench(const QStringList &args)
{
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: velmora-bench folder-memory DIR [EMPTY_DIR]\n");
        return 2;
    }
    QTemporaryDir fresh;
    const QString empty = args.size() > 1 ? args.at(1) : fresh.path();

    PaneViewController pane;
    QWidget *view = pane.view();
    view->resize(900, 700);
    view->show();
    pane.navigate(QUrl::fromLocalFile(empty));
    settle(pane);
    waitForQuiet();
    const long emptyKb = residentKilobytes();
    const long emptyAnonKb = residentKilobytes("RssAnon:");
    const long emptyHeapKb = heapKilobytes();

    QElapsedTimer clock;
    clock.start();
    pane.navigate(QUrl::fromLocalFile(args.first()));
    settle(pane);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    waitForQuiet();
    const long shownKb = residentKilobytes();
    const long shownAnonKb = residentKilobytes("RssAnon:");
    const long shownHeapKb = heapKilobytes();
    malloc_trim(0);
    const long trimmedKb = residentKilobytes();
    const qsizetype count = pane.displayedItems().size();

    const long lsEmpty = lsKilobytes(empty);
    const long lsFull = lsKilobytes(args.first());
    const auto perEntry = [count](long kilobytes) { return count ? double(kilobytes) * 1024 / double(count) : 0.0; };
    std::printf("%lld\n", static_cast<long long>(count));
    std::fprintf(stderr,
                 "shown in %.3f s: %lld entries; resident %.1f MB empty, %.1f MB shown (%.1f MB after trimming)\n"
                 "per shown entry: %.0f B (%.0f B after trimming, %.0f B of it in use on the heap, %.0f B anonymous); ls -l: %.0f B (%ld KB vs %ld KB peak)\n",
                 seconds, static_cast<long long>(count), double(emptyKb) / 1024, double(shownKb) / 1024,
                 double(trimmedKb) / 1024, perEntry(shownKb - emptyKb), perEntry(trimmedKb - emptyKb), perEntry(shownHeapKb - emptyHeapKb),
                 perEntry(shownAnonKb - emptyAnonKb), perEntry(lsFull - lsEmpty), lsFull, lsEmpty);
    return 0;
}
