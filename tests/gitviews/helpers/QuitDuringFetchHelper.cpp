// Opens the Sync window of the repository given as its argument, whose fetch starts at once,
// and quits the way the program does: when it is told to end (SIGTERM), or, with "keys" as
// its second argument, when a line arrives on its standard input, by pressing the Quit keys in
// the Sync window as a user would. The program's own application delegate runs its end of the
// run. Used by the tests that Quit never waits for git.
#include "git/GitRepository.h"
#include "gitviews/GitSyncWindow.h"
#include "shell/AppDelegate.h"
#include "shell/MainWindowController.h"

#include "support/QuitHelperProgram.h"
#include "support/UserInput.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QPointer>
#include <QSocketNotifier>
#include <QUrl>

#include <unistd.h>

int main(int argc, char **argv)
{
    return QuitHelperProgram::run(argc, argv, [](AppDelegate &delegate, const QByteArrayList &arguments) {
        // A main window with its menu bar, whose Quit keys work in every window of the program.
        delegate.setupMenuBar();
        MainWindowController *window = delegate.openNewWindow(QUrl::fromLocalFile(QDir::homePath()));
        window->window()->show();
        const QPointer<GitSyncWindow> sync = GitSyncWindow::present(
            GitRepository::open(QString::fromLocal8Bit(arguments.first())), window->window(), {});
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        input.setEnabled(arguments.value(1) == "keys");
        QObject::connect(&input, &QSocketNotifier::activated, [&input, sync] {
            input.setEnabled(false);
            if (!sync || !UserInput::activate(sync)) {
                QCoreApplication::exit(3);
                return;
            }
            UserInput::key(Qt::Key_Q, Qt::ControlModifier);
        });
        return QApplication::exec();
    });
}
