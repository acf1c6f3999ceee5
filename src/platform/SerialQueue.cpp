#include "platform/SerialQueue.h"

SerialQueue::SerialQueue(const QString &label, QThread::Priority priority)
    : m_label(label)
{
    m_pool.setObjectName(label);
    m_pool.setMaxThreadCount(1);
    m_pool.setThreadPriority(priority);
    m_pool.setExpiryTimeout(30000);
}

SerialQueue::~SerialQueue()
{
    m_pool.clear();
    m_pool.waitForDone();
}

void SerialQueue::async(std::function<void()> task)
{
    m_pool.start(std::move(task));
}

void SerialQueue::waitForIdle()
{
    m_pool.waitForDone();
}

bool SerialQueue::waitForIdle(int milliseconds)
{
    return m_pool.waitForDone(milliseconds);
}

void SerialQueue::letGo(std::shared_ptr<SerialQueue> queue)
{
    if (!queue)
        return;
    queue->m_pool.clear();
    QThreadPool::globalInstance()->start([queue = std::move(queue)]() mutable {
        QThreadPool *shared = QThreadPool::globalInstance();
        shared->releaseThread();
        queue.reset();
        shared->reserveThread();
    });
}
