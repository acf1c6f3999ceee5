#pragma once

#include <QString>
#include <QThread>
#include <QThreadPool>

#include <functional>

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

private:
    QString m_label;
    QThreadPool m_pool;
};
