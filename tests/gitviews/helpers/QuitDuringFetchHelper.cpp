// Opens the Sync window of the repository given as its argument, whose fetch starts at once,
// and quits the way the program does when it is told to end (SIGTERM): the program's own
// application delegate runs its end of the run. Used by the test that Quit never waits for git.
#include "git/GitRepository.h"
#include "gitviews/GitSyncWindow.h"
#include "platform/TerminationSignals.h"
#include "shell/AppDelegate.h"

#include <QApplication>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    TerminationSignals::quitApplicationOnSignal();
    AppDelegate delegate;
    GitSyncWindow::present(GitRepository::open(QString::fromLocal8Bit(argv[1])), nullptr, {});
    return app.exec();
}
