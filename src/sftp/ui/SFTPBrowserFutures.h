#pragma once

#include "platform/HandBack.h"
#include "sftp/SFTPResult.h"

#include <QFuture>
#include <QPromise>

#include <memory>

// Small pieces the remote browser's parts share to turn the manager's futures into their own.
namespace SFTPBrowserFutures {

// A promise already started, for a future the caller hands out before the work is done.
inline std::shared_ptr<QPromise<void>> started()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    return promise;
}

// The outcome of a manager call, handed to `done` on the GUI thread while `receiver` lives.
template<typename T, typename Done>
void whenDone(QObject *receiver, QFuture<SFTPResult<T>> future, Done done)
{
    HandBack::whenFinished(receiver, std::move(future),
                           [done = std::move(done)](QFuture<SFTPResult<T>> finished) mutable { done(finished.result()); });
}

// Finishes a promise when the step that fulfils it ends, on whichever path it leaves.
class Finisher
{
public:
    explicit Finisher(QPromise<void> &promise) : m_promise(promise) {}
    ~Finisher() { m_promise.finish(); }
    Finisher(const Finisher &) = delete;
    Finisher &operator=(const Finisher &) = delete;

private:
    QPromise<void> &m_promise;
};

} // namespace SFTPBrowserFutures
