#pragma once

#include <QObject>

#include <functional>

// Hands work back to the GUI thread's event loop.
namespace MainThread {

// Queues `fn` on the main thread; with `context`, it is dropped when the context is gone.
// The context is read by the calling thread: another thread, which cannot know that the object
// still stands, passes none and checks a QPointer made on the GUI thread inside `fn` instead.
void post(std::function<void()> fn, QObject *context = nullptr);
bool isCurrent();

} // namespace MainThread
