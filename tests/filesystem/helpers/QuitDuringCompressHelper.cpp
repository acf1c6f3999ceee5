// Opens the compress sheet over the file given as its argument, starts a bzip2-compressed tar
// archive of it in its folder and waits to be told to end (SIGTERM), the way the program does:
// its own application delegate runs the end of the run. Used by the test that Quit never waits
// for an archiver.
#include "filesystem/ui/CompressDialogController.h"

#include "support/QuitHelperProgram.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>

int main(int argc, char **argv)
{
    return QuitHelperProgram::run(argc, argv, [](AppDelegate &, const QByteArrayList &arguments) {
        const QFileInfo item(QString::fromLocal8Bit(arguments.first()));
        auto *sheet = new CompressDialogController({QUrl::fromLocalFile(item.absoluteFilePath())},
                                                   QUrl::fromLocalFile(item.absolutePath()));
        sheet->present(nullptr);
        sheet->formatPopup()->setCurrentIndex(2);
        sheet->compressButton()->click();
        return QApplication::exec();
    });
}
