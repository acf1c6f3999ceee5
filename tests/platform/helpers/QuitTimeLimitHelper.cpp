// Quits an application whose shared thread pool has a task that never ends, as a read held by a
// file system that no longer answers: the application's end waits for the pool. With "stuck" the
// task is there; without, it is not. "ended" is printed once main's end is reached.
#include "platform/QuitTimeLimit.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <future>

int main(int argc, char **argv)
{
    const bool stuck = argc > 1 && qstrcmp(argv[1], "stuck") == 0;
    std::promise<void> never;
    {
        QCoreApplication app(argc, argv);
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { QuitTimeLimit::start(1); });
        std::promise<void> running;
        if (stuck) {
            QThreadPool::globalInstance()->start([&] {
                running.set_value();
                never.get_future().wait();
            });
            running.get_future().wait();
        }
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        app.exec();
    }
    std::puts("ended");
    return 0;
}
