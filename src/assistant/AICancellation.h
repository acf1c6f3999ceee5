#pragma once

#include <atomic>
#include <memory>

// A stop request shared between whoever started a piece of work and the worker doing it.
// Copies share one flag; the worker looks at it between steps. A child has a flag of its own and
// is also stopped by every stop of its parent (a workflow run started from a chat stops with the
// chat's reply, or with the run that started it, and can still be stopped alone).
class AICancellation
{
public:
    AICancellation() : m_state(std::make_shared<State>()) {}

    AICancellation child() const
    {
        AICancellation made;
        made.m_state->parent = m_state;
        return made;
    }

    void cancel() const { m_state->flag.store(true); }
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

private:
    struct State {
        std::atomic<bool> flag{false};
        // Set once when made, then only read.
        std::shared_ptr<const State> parent;
    };
    std::shared_ptr<State> m_state;
};
