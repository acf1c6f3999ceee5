// Opens a main window of the program's own application delegate and presses the Quit keys as a
// user would: in an alert or a prompt put up on the window ("alert", "prompt"; prints
// "answered N" if the alert's answer ever runs), or while a copy of many files runs ("copy";
// the copy waits at its sixth file until Quit cancels it, 5 s at most, and the program prints
// how many files were copied). Used by the tests that Quit is never held up.
#include "filesystem/FileOperationsManager.h"
#include "platform/AlertPresenter.h"
#include "platform/MainThread.h"
#include "platform/ui/MessageBoxAlertPresenter.h"
#include "shell/AppDelegate.h"
#include "shell/MainWindowController.h"

#include "support/QuitHelperProgram.h"
#include "support/UserInput.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>
#include <QDir>
#include <QMainWindow>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <memory>

namespace {

int runWith(AppDelegate &delegate, const QByteArrayList &arguments)
{
    const QByteArray kind = arguments.first();
    AlertPresenter::install(std::make_unique<MessageBoxAlertPresenter>());
    delegate.setupMenuBar();
    MainWindowController *window = delegate.openNewWindow(QUrl::fromLocalFile(QDir::homePath()));
    window->window()->show();

    if (kind == "copy") {
        QDir home(QDir::homePath());
        home.mkpath(QStringLiteral("source"));
        home.mkpath(QStringLiteral("copies"));
        QList<QUrl> sources;
        for (int i = 0; i < 200; ++i) {
            const QString path = home.filePath(QStringLiteral("source/%1.txt").arg(i, 3, 10, QLatin1Char('0')));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                return 4;
            file.write("contents\n");
            sources.append(QUrl::fromLocalFile(path));
        }
        const QUrl destination = QUrl::fromLocalFile(home.filePath(QStringLiteral("copies")));
        auto manager = std::make_shared<FileOperationsManager>();
        manager->setOnProgress([manager = std::weak_ptr<FileOperationsManager>(manager)](const Progress &progress) {
            if (progress.itemsCompleted != 5)
                return;
            MainThread::post([] { UserInput::key(Qt::Key_Q, Qt::ControlModifier); });
            const QDeadlineTimer deadline(5000);
            while (!deadline.hasExpired()) {
                const auto owner = manager.lock();
                if (!owner || owner->shouldCancelOperation())
                    return;
                QThread::msleep(5);
            }
        });
        if (!UserInput::activate(window->window()))
            return 3;
        QThreadPool::globalInstance()->start([manager, sources, destination] { manager->copyItems(sources, destination); });
        const int code = QApplication::exec();
        QThreadPool::globalInstance()->waitForDone();
        std::printf("copied %d\n", int(QDir(destination.toLocalFile()).entryList(QDir::Files).size()));
        std::printf("exited %d\n", code);
        return code;
    }

    AlertPresenter::Alert alert;
    alert.title = QStringLiteral("\"a.txt\" Already Exists");
    alert.message = QStringLiteral("An item with this name already exists.");
    // No Cancel and no OK: closing the box without an answer is refused.
    alert.buttons = {QStringLiteral("Replace"), QStringLiteral("Keep Both")};
    if (kind == "prompt") {
        alert.textField = QStringLiteral("a.txt");
        alert.buttons = {QStringLiteral("Rename"), QStringLiteral("Cancel")};
    }
    alert.parentWindow = window->window();
    AlertPresenter::shared().present(alert, [](const AlertPresenter::Response &response) {
        std::printf("answered %d\n", response.buttonIndex);
        std::fflush(stdout);
    });

    QTimer::singleShot(0, [] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !UserInput::activate(modal)) {
            std::printf("no alert\n");
            QCoreApplication::exit(3);
            return;
        }
        UserInput::key(Qt::Key_Q, Qt::ControlModifier);
    });
    const int code = QApplication::exec();
    std::printf("exited %d\n", code);
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    return QuitHelperProgram::run(argc, argv, runWith);
}
