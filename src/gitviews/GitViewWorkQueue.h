#pragma once

#include "platform/MainThread.h"
#include "platform/SerialQueue.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <utility>

// The background queue of one Git view: its work runs one piece at a time, in the order asked,
// so a status read queued after an action sees that action's result. Each answer is handed to
// the GUI thread and dropped when the view is gone.
//
// Destroying the queue drops the pieces not yet started and does not wait for the one that runs:
// a commit whose hook never ends must not hold the window that closes, nor the program, for as
// long as git runs. That piece finishes on its own (a local change is left to end rather than be
// cut half way; Quit ends every git run), and the queue's thread goes after it. The work
// therefore holds only values of its own, never the view.
class GitViewWorkQueue
{
public:
    explicit GitViewWorkQueue(const QString &label)
        : m_queue(std::make_shared<SerialQueue>(label))
        , m_open(std::make_shared<std::atomic<bool>>(true))
        , m_pending(std::make_shared<int>(0))
    {
    }

    ~GitViewWorkQueue()
    {
        m_open->store(false);
        // The queue's end waits for its thread; that wait is left to a thread of the shared pool,
        // which the program's end waits for (after Quit has ended every git run).
        QThreadPool::globalInstance()->start([queue = std::move(m_queue)]() mutable { queue.reset(); });
    }

    GitViewWorkQueue(const GitViewWorkQueue &) = delete;
    GitViewWorkQueue &operator=(const GitViewWorkQueue &) = delete;

    // Runs `work()` in the background, then `done(result)` on the GUI thread while `owner` lives.
    template<typename Result, typename Work, typename Done>
    void run(QObject *owner, Work work, Done done)
    {
        ++*m_pending;
        QPointer<QObject> guard(owner);
        std::shared_ptr<int> pending = m_pending;
        std::shared_ptr<std::atomic<bool>> open = m_open;
        m_queue->async([guard, pending, open, work = std::move(work), done = std::move(done)]() mutable {
            if (!open->load())
                return;
            Result result = work();
            MainThread::post([guard, pending, result = std::move(result), done = std::move(done)]() mutable {
                --*pending;
                if (guard)
                    done(result);
            });
        });
    }

    // Work queued, running, or with its answer not yet handled.
    bool isBusy() const { return *m_pending > 0; }
    // Expires with the queue: for an answer (an alert's) that may come after the queue's owner
    // took it down while the widget that asked still stands. Read on the GUI thread.
    std::weak_ptr<void> presence() const { return m_presence; }

private:
    std::shared_ptr<SerialQueue> m_queue;
    // Cleared when the queue goes: pieces that start afterwards do nothing.
    std::shared_ptr<std::atomic<bool>> m_open;
    // Counted on the GUI thread only; shared so an answer arriving after the view is gone can
    // still be counted off.
    std::shared_ptr<int> m_pending;
    std::shared_ptr<void> m_presence = std::make_shared<char>(0);
};
