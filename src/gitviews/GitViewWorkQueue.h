#pragma once

#include "platform/MainThread.h"
#include "platform/SerialQueue.h"

#include <QObject>
#include <QPointer>
#include <QString>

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
        , m_pending(std::make_shared<int>(0))
    {
    }

    // Quit ends every git run, so the program's end never waits long for the piece let go.
    ~GitViewWorkQueue() { SerialQueue::letGo(std::move(m_queue)); }

    GitViewWorkQueue(const GitViewWorkQueue &) = delete;
    GitViewWorkQueue &operator=(const GitViewWorkQueue &) = delete;

    // Runs `work()` in the background, then `done(result)` on the GUI thread while `owner` lives.
    template<typename Result, typename Work, typename Done>
    void run(QObject *owner, Work work, Done done)
    {
        ++*m_pending;
        QPointer<QObject> guard(owner);
        std::shared_ptr<int> pending = m_pending;
        m_queue->async([guard, pending, work = std::move(work), done = std::move(done)]() mutable {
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
    // Counted on the GUI thread only; shared so an answer arriving after the view is gone can
    // still be counted off.
    std::shared_ptr<int> m_pending;
    std::shared_ptr<void> m_presence = std::make_shared<char>(0);
};
