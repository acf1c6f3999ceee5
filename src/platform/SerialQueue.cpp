#include "platform/SerialQueue.h"

#include "platform/HandBack.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <utility>

namespace {

qint64 monotonicMilliseconds()
{
    // At least 1: 0 stands for "not running".
    return std::max<qint64>(1, QDeadlineTimer::current().deadline());
}

} // namespace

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
    // The queue outlives its tasks: its end waits for the running one.
    m_pool.start([this, task = std::move(task)] {
        m_runningSince.store(monotonicMilliseconds());
        task();
        m_runningSince.store(0);
    });
}

qint64 SerialQueue::runningMilliseconds() const
{
    const qint64 since = m_runningSince.load();
    return since == 0 ? 0 : std::max<qint64>(0, monotonicMilliseconds() - since);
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
        const HandBack::MayStall mayStall;
        queue.reset();
    });
}

void SerialQueue::replaceIfStuck(std::shared_ptr<SerialQueue> &queue, qint64 stuckAfterMilliseconds)
{
    if (!queue || queue->runningMilliseconds() < stuckAfterMilliseconds)
        return;
    const QThread::Priority priority = queue->m_pool.threadPriority();
    letGo(std::exchange(queue, std::make_shared<SerialQueue>(queue->m_label, priority)));
}
