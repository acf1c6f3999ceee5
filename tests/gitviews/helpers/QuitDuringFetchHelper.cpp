// Opens the Sync window of the repository given as its argument, whose fetch starts at once,
// and quits the way the program does when it is told to end (SIGTERM): the program's own
// application delegate runs its end of the run. Used by the test that Quit never waits for git.
#include "git/GitRepository.h"
#include "gitviews/GitSyncWindow.h"

#include "support/QuitHelperProgram.h"

#include <QApplication>

int main(int argc, char **argv)
{
    return QuitHelperProgram::run(argc, argv, [](AppDelegate &, const QByteArray &argument) {
        GitSyncWindow::present(GitRepository::open(QString::fromLocal8Bit(argument)), nullptr, {});
        return QApplication::exec();
    });
}
