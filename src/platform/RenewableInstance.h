#pragma once

#include <QMutex>

#include <atomic>
#include <functional>
#include <vector>

// The one instance of a service, made on first use from any thread. Instances are never
// destroyed: they outlive the event loop and whoever still holds one. `renew` (for tests, which
// point HOME somewhere new for every case) makes the next use build a fresh instance; the old
// one stays alive for those that kept it.
template <typename T>
class RenewableInstance
{
public:
    explicit RenewableInstance(std::function<T *()> make) : m_make(std::move(make)) {}

    T &get()
    {
        if (T *current = m_current.load(std::memory_order_acquire))
            return *current;
        QMutexLocker lock(&m_lock);
        T *current = m_current.load(std::memory_order_relaxed);
        if (!current) {
            current = m_make();
            m_current.store(current, std::memory_order_release);
        }
        return *current;
    }

    void renew()
    {
        QMutexLocker lock(&m_lock);
        if (T *current = m_current.exchange(nullptr, std::memory_order_acq_rel))
            m_retired.push_back(current);
    }

private:
    std::function<T *()> m_make;
    QMutex m_lock;
    std::atomic<T *> m_current{nullptr};
    std::vector<T *> m_retired; // still reachable, never destroyed
};
