// Opens the compress sheet over the file given as its argument, starts a bzip2-compressed tar
// archive of it in its folder and waits to be told to end (SIGTERM), the way the program does:
// its own application delegate runs the end of the run. Used by the test that Quit never waits
// for an archiver.
#include "filesystem/ui/CompressDialogController.h"
#include "platform/TerminationSignals.h"
#include "shell/AppDelegate.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    TerminationSignals::quitApplicationOnSignal();
    AppDelegate delegate;
    const QFileInfo item(QString::fromLocal8Bit(argv[1]));
    auto *sheet = new CompressDialogController({QUrl::fromLocalFile(item.absoluteFilePath())},
                                               QUrl::fromLocalFile(item.absolutePath()));
    sheet->present(nullptr);
    sheet->formatPopup()->setCurrentIndex(2);
    sheet->compressButton()->click();
    return app.exec();
}
