#pragma once

#include "git/GitCommandRunner.h"
#include "platform/HandBack.h"

#include <QFuture>
#include <QPointer>

#include <memory>

// Runs `work` on the shared thread pool and hands back its future. An exception thrown by the
// work is stored in the future as it is, so `future.result()` (or `waitForFinished()` for a
// void future) throws the original GitError to the caller. The work receives the promise to
// see whether the caller cancelled the future; cancelling the future also ends, at once, the
// remote git run the work is waiting for (and refuses the ones it would start after). A local
// change (a merge, a reset) is never cut half way: it finishes and its result is dropped.
template<typename T, typename Work>
QFuture<T> runGitInBackground(Work work)
{
    return HandBack::start<T>([work = std::move(work)](QPromise<T> &promise) mutable {
        const GitCommandRunner::CancelScope scope([&promise] { return promise.isCanceled(); }, true);
        return work(promise);
    });
}

// Whether a finished future was ended by its cancel: it then has no result and no error. (A
// future whose work threw also reads as cancelled to QFuture; that one has its error.)
template<typename T>
bool gitRunWasCancelled(const QFuture<T> &future)
{
    if (!future.isCanceled())
        return false;
    try {
        QFuture<T>(future).waitForFinished();
    } catch (...) {
        return false;
    }
    return true;
}

// Hands `future` to `done` on the GUI thread once its work has ended, cancelled or not, while
// `receiver` lives. `done` asks gitRunWasCancelled() before it reads the result. Git has exited by then, so a window may start the next run. Call on the GUI thread.
template<typename T, typename Done>
void whenGitRunEnds(QObject *receiver, QFuture<T> future, Done done)
{
    const QPointer<QObject> guard(receiver);
    auto deliver = std::make_shared<Done>(std::move(done));
    // A cancelled future skips the plain continuation; its cancellation handler runs instead,
    // when the work has ended.
    future
        .then(QtFuture::Launch::Sync,
              [guard, deliver](QFuture<T> ended) {
                  HandBack::post(guard, [deliver, ended] { (*deliver)(ended); });
              })
        .onCanceled([guard, deliver, future] { HandBack::post(guard, [deliver, future] { (*deliver)(future); }); });
}
