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

// Blocking work that must never run on the GUI thread (the git program, for one) calls this as it
// starts, naming itself. While the check is on, a Debug build stops there when the caller is the
// GUI thread; a release build never stops. The check starts on in a Debug build (the environment's
// VELMORA_CHECK_GUI_THREAD, 1 or 0, overrides that), and can be switched for the calls that follow.
void expectOffGuiThread(const char *work);
void setOffGuiThreadCheck(bool on);
bool offGuiThreadCheck();

} // namespace MainThread
