#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A stop request shared between whoever started a piece of work and the worker doing it.
// Copies share one flag; the worker looks at it between steps. A child has a flag of its own and
// is also stopped by every stop of its parent (a workflow run started from a chat stops with the
// chat's reply, or with the run that started it, and can still be stopped alone).
class AICancellation
{
    struct Listener;

public:
    // A function to run when the cancellation is stopped, for as long as the Watch lives.
    class Watch
    {
    public:
        Watch() = default;
        ~Watch();
        Watch(Watch &&) noexcept = default;
        Watch &operator=(Watch &&) noexcept;
        Watch(const Watch &) = delete;
        Watch &operator=(const Watch &) = delete;

    private:
        friend class AICancellation;
        explicit Watch(std::shared_ptr<Listener> listener) : m_listener(std::move(listener)) { }
        std::shared_ptr<Listener> m_listener;
    };

    AICancellation() : m_state(std::make_shared<State>()) {}

    AICancellation child() const
    {
        AICancellation made;
        made.m_state->parent = m_state;
        return made;
    }

    void cancel() const;
    bool isCancelled() const
    {
        for (const State *state = m_state.get(); state; state = state->parent.get()) {
            if (state->flag.load())
                return true;
        }
        return false;
    }
    // This cancellation's own flag: the same for every copy, another for a child.
    const std::atomic<bool> *flag() const { return &m_state->flag; }

    // Runs `onCancel` once, when this cancellation or one of its parents is stopped: on the
    // thread that stops it, or here at once if it already is. Nothing waits or wakes up in
    // between. For quick work only (passing the stop on to a flag): it runs under a lock that
    // the Watch's end takes, so once the Watch is gone `onCancel` is neither running nor run.
    [[nodiscard]] Watch whenCancelled(std::function<void()> onCancel) const;

private:
    struct Listener {
        std::mutex lock;
        std::function<void()> onCancel; // emptied once run, or when its Watch ends
        void run();
    };
    struct State {
        std::atomic<bool> flag{false};
        // Set once when made, then only read.
        std::shared_ptr<const State> parent;
        // The watches of this cancellation and of its children.
        mutable std::mutex lock;
        mutable std::vector<std::weak_ptr<Listener>> listeners;
    };
    std::shared_ptr<State> m_state;
};
