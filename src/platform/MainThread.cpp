#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <atomic>

namespace MainThread {

void post(std::function<void()> fn, QObject *context)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    if (context) {
        QPointer<QObject> guard(context);
        QMetaObject::invokeMethod(app, [guard, fn = std::move(fn)] {
            if (guard)
                fn();
        }, Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
    }
}

bool isCurrent()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

namespace {

std::atomic<bool> &checkSwitch()
{
    // On by default in a Debug build, off in a release build; the environment decides either way.
#ifdef NDEBUG
    constexpr bool byDefault = false;
#else
    constexpr bool byDefault = true;
#endif
    static std::atomic<bool> on(qEnvironmentVariableIsSet("VELMORA_CHECK_GUI_THREAD")
                                    ? qEnvironmentVariableIntValue("VELMORA_CHECK_GUI_THREAD") == 1
                                    : byDefault);
    return on;
}

} // namespace

void expectOffGuiThread(const char *work)
{
    Q_ASSERT_X(!checkSwitch().load() || !isCurrent(), work, "blocking work on the GUI thread");
    Q_UNUSED(work);
}

void setOffGuiThreadCheck(bool on)
{
    checkSwitch().store(on);
}

bool offGuiThreadCheck()
{
    return checkSwitch().load();
}

} // namespace MainThread
