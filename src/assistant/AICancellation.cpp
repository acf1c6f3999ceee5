/*
 * Carries a stop from whoever calls cancel to the functions waiting for it. whenCancelled
 * registers one listener with its own state and every state above it; cancel raises the flag, then
 * runs the listeners it took from its state. The states hold weak references, so the Watch keeps
 * the listener alive and its end empties it.
 */
#include "assistant/AICancellation.h"

#include <algorithm>

void AICancellation::Listener::run()
{
    const std::lock_guard<std::mutex> guard(lock);
    if (!onCancel)
        return;
    // Emptied before the call, so a listener reached by stops of both child and parent runs once.
    const std::function<void()> once = std::move(onCancel);
    onCancel = nullptr;
    once();
}

AICancellation::Watch::~Watch()
{
    if (!m_listener)
        return;
    // Waits for a run in progress, so `onCancel` must not end its own Watch.
    const std::lock_guard<std::mutex> guard(m_listener->lock);
    m_listener->onCancel = nullptr;
}

AICancellation::Watch &AICancellation::Watch::operator=(Watch &&other) noexcept
{
    if (this != &other) {
        Watch ended(std::move(*this));
        m_listener = std::move(other.m_listener);
    }
    return *this;
}

void AICancellation::cancel() const
{
    // Raised before the list is taken: a listener registered after the swap then sees the flag.
    m_state->flag.store(true);
    std::vector<std::weak_ptr<Listener>> listeners;
    {
        const std::lock_guard<std::mutex> guard(m_state->lock);
        listeners.swap(m_state->listeners);
    }
    for (const std::weak_ptr<Listener> &weak : listeners) {
        if (const std::shared_ptr<Listener> listener = weak.lock())
            listener->run();
    }
}

AICancellation::Watch AICancellation::whenCancelled(std::function<void()> onCancel) const
{
    auto listener = std::make_shared<Listener>();
    listener->onCancel = std::move(onCancel);
    // Registered with every state up the chain first and only then checked: a stop that comes
    // in between either finds the listener or is seen by the check.
    for (const State *state = m_state.get(); state; state = state->parent.get()) {
        const std::lock_guard<std::mutex> guard(state->lock);
        std::erase_if(state->listeners, [](const std::weak_ptr<Listener> &weak) { return weak.expired(); });
        state->listeners.push_back(listener);
    }
    if (isCancelled())
        listener->run();
    return Watch(std::move(listener));
}
