#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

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

} // namespace MainThread
