#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThreadPool>

#include <functional>

// Runs the event loop until `done` holds or `timeoutMs` passes; returns whether it held. The
// limit only matters when something is wrong: it is generous because a loaded machine running
// the suite in parallel can take seconds to start a git or ssh process.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Runs the event loop for `ms` milliseconds.
inline void spinEventLoop(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Lets every piece of background work end: waits until the shared thread pool is idle, then has
// the GUI thread handle what the workers handed back. What has not happened by then was never
// started, so a test can show that something did not happen without waiting a fixed time.
// False when the pool is still busy after `timeoutMs` (something is stuck).
inline bool finishBackgroundWork(int timeoutMs = 60000)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    QDeadlineTimer deadline(timeoutMs);
    // A hand-back may start further work (a reload after a change): until none is left.
    do {
        if (!pool->waitForDone(int(deadline.remainingTime())))
            return false;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    } while (pool->activeThreadCount() > 0);
    return true;
}
