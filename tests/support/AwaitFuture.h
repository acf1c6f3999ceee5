#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>

// Runs the event loop until `future` is finished (work that completes on the GUI thread needs
// the loop), or `timeoutMs` passed; false on time-out.
template<typename T>
bool waitForFuture(const QFuture<T> &future, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!future.isFinished()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The future's result once it is finished.
template<typename T>
T awaitResult(const QFuture<T> &future, int timeoutMs = 60000)
{
    waitForFuture(future, timeoutMs);
    return future.result();
}
