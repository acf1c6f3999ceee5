// Opens a main window of the program's own application delegate, puts up the alert or prompt
// named by its argument on it, and presses the Quit keys in that alert as a user would. Prints
// "answered N" if the alert's answer ever runs. Used by the test that Quit is never held up by
// an open alert.
#include "platform/AlertPresenter.h"
#include "platform/ui/MessageBoxAlertPresenter.h"
#include "shell/AppDelegate.h"
#include "shell/MainWindowController.h"

#include "support/UserInput.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTimer>
#include <QUrl>

#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QByteArray kind = argv[1];
    AlertPresenter::install(std::make_unique<MessageBoxAlertPresenter>());
    AppDelegate delegate;
    delegate.setupMenuBar();
    MainWindowController *window = delegate.openNewWindow(QUrl::fromLocalFile(QDir::homePath()));
    window->window()->show();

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
    const int code = app.exec();
    std::printf("exited %d\n", code);
    return code;
}
