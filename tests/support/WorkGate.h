#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// A gate for background work that a test holds shut while something else happens: the work
// calls pass() and waits there (never longer than a few seconds) until the test opens the gate.
// The test can wait until a worker has arrived. Opened when it goes, so that no worker is left
// waiting on a finished test.
class WorkGate
{
public:
    WorkGate() = default;
    ~WorkGate() { open(); }
    WorkGate(const WorkGate &) = delete;
    WorkGate &operator=(const WorkGate &) = delete;

    // What the worker calls; it may outlive the gate.
    std::function<void()> passage() const
    {
        return [state = m_state] { state->pass(); };
    }

    void close()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
    }

    void open()
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->closed = false;
        }
        m_state->changed.notify_all();
    }

    // Workers that have reached the gate so far, waiting or let through.
    int arrivals() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->arrivals;
    }

    // Waits, handling the GUI thread's events, until `count` workers have reached the gate.
    bool waitForArrivals(int count, int timeoutMs = 5000) const
    {
        QDeadlineTimer deadline(timeoutMs);
        while (arrivals() < count) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool closed = false;
        int arrivals = 0;

        void pass()
        {
            std::unique_lock lock(mutex);
            ++arrivals;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(10), [this] { return !closed; });
        }
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
