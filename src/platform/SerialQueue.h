#pragma once

#include <QString>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

// A labelled background queue that runs its tasks one at a time, in order.
class SerialQueue
{
public:
    explicit SerialQueue(const QString &label, QThread::Priority priority = QThread::NormalPriority);
    ~SerialQueue(); // waits for the running task; queued ones are dropped

    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    void async(std::function<void()> task);
    // Blocks until every queued task has run (tests and shutdown).
    void waitForIdle();
    // The same within `milliseconds`; false when tasks are still queued or running by then.
    bool waitForIdle(int milliseconds);
    QString label() const { return m_label; }
    // How long the task running now has run, in milliseconds; 0 while none runs.
    qint64 runningMilliseconds() const;

    // Drops the queued tasks now and lets the running one finish on its own, without waiting for
    // it on the calling thread: for an owner that must go while a task may be stuck (a git hook
    // that never ends). The queue goes once its task is done, on a thread of the shared pool that
    // the program's end waits for; that wait does not take one of the pool's working threads.
    // Tasks must therefore hold only what outlives their owner.
    static void letGo(std::shared_ptr<SerialQueue> queue);
    // For an owner whose tasks may be held by a file system that no longer answers: when the
    // task running on `queue` has run `stuckAfterMilliseconds`, `queue` becomes a new queue of
    // the same label and priority and the old one is let go, so that the next task need not
    // wait behind it.
    static void replaceIfStuck(std::shared_ptr<SerialQueue> &queue, qint64 stuckAfterMilliseconds);

private:
    QString m_label;
    // When the running task started (monotonic milliseconds, at least 1), 0 while none runs.
    std::atomic<qint64> m_runningSince{0};
    QThreadPool m_pool;
};
