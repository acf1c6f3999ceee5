#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>

// Runs `work` on the shared thread pool and hands back its future. An exception thrown by the
// work is stored in the future as it is, so `future.result()` (or `waitForFinished()` for a
// void future) throws the original GitError to the caller. The work receives the promise to
// see whether the caller cancelled the future.
template<typename T, typename Work>
QFuture<T> runGitInBackground(Work work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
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
