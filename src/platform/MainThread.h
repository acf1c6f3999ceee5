#pragma once

#include <QObject>

#include <functional>

// Hands work back to the GUI thread's event loop.
namespace MainThread {

// Queues `fn` on the main thread; with `context`, it is dropped when the context is gone.
void post(std::function<void()> fn, QObject *context = nullptr);
bool isCurrent();

} // namespace MainThread
