#pragma once

#include "platform/MainThread.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QObject>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

// The one way background work reaches the GUI thread again.
//
// The guard on the receiver is made here, on the GUI thread, and read there only: the worker
// never touches the receiver. (A continuation bound to a context object reads that object on the
// worker as the work finishes, while the GUI thread may be deleting it.)
namespace HandBack {

// Hands the finished `future` to `done` on the GUI thread while `receiver` lives; a receiver gone
// by then drops the result. Call on the GUI thread.
template<typename T, typename Done>
void whenFinished(QObject *receiver, QFuture<T> future, Done done)
{
    QPointer<QObject> guard(receiver);
    future.then(QtFuture::Launch::Sync, [guard, done = std::move(done)](QFuture<T> finished) mutable {
        MainThread::post([guard, finished, done = std::move(done)]() mutable {
            if (guard)
                done(finished);
        });
    });
}

// Hands `value` to `done` on the GUI thread while the guarded receiver lives. For workers that
// report several times (progress, streamed pieces): make the guard on the GUI thread, carry it
// into the work, and never dereference it there.
template<typename Done, typename... Args>
void post(const QPointer<QObject> &guard, Done done, Args... args)
{
    MainThread::post([guard, done = std::move(done), args...]() mutable {
        if (guard)
            done(std::move(args)...);
    });
}

// Runs `work(promise)` on the shared thread pool and hands back its future. An exception thrown by
// the work is stored in the future as it is. The work may look at `promise.isCanceled()`.
template<typename T, typename Work>
QFuture<T> start(Work work, QThreadPool *pool = QThreadPool::globalInstance())
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    pool->start([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<T>)
                work(*promise);
            else
                promise->addResult(work(*promise));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

// Runs `work()` on the shared thread pool; `done` receives the finished future on the GUI thread
// while `receiver` lives. Returns the future, so the caller may cancel or wait for it.
template<typename T, typename Work, typename Done>
QFuture<T> run(QObject *receiver, Work work, Done done)
{
    QFuture<T> future = start<T>([work = std::move(work)](QPromise<T> &) mutable {
        if constexpr (std::is_void_v<T>)
            work();
        else
            return work();
    });
    whenFinished(receiver, future, std::move(done));
    return future;
}

// For work on the shared pool that may wait for good, on a file system whose server went away
// (a network or FUSE mount): while it lives, its thread does not count against the pool, which
// may start another for the rest of the program's work. Only on a thread of the shared pool.
class MayStall
{
public:
    MayStall() { QThreadPool::globalInstance()->releaseThread(); }
    ~MayStall() { QThreadPool::globalInstance()->reserveThread(); }
    MayStall(const MayStall &) = delete;
    MayStall &operator=(const MayStall &) = delete;
};

} // namespace HandBack
