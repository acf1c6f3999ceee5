/*
 * Asks for a save path and shows a given file in the file manager, both through replaceable
 * functions held in function-local statics. The completion receives the chosen path, or an empty
 * string when the dialog ends without one. The statics are process-wide, so a replacement affects
 * each later call.
 */
#include "logging/ui/LogViewerFileActions.h"

#include "platform/FileReveal.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace LogFileActions {

namespace {

void showSaveDialog(QWidget *parent, const QString &proposedName, SaveCompletion done)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    auto *dialog = new QFileDialog(parent, QString(), QDir(folder).filePath(proposedName),
                                   QStringLiteral("Text files (*.txt)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Both handlers share this flag so that one dialog gives one answer: fileSelected sets it
    // before finished fires, and finished reports an empty path only when nothing was selected.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, answered](const QString &path) {
        *answered = true;
        done(path);
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [done, answered](int) {
        if (!*answered)
            done(QString());
    });
    dialog->open();
}

void showInFileManager(const QString &path)
{
    FileReveal::revealItems({QUrl::fromLocalFile(path)});
}

// Returning a reference lets the setter assign the same instance that calls use.
SaveLocationChooser &chooser()
{
    static SaveLocationChooser instance = showSaveDialog;
    return instance;
}

FileRevealer &revealer()
{
    static FileRevealer instance = showInFileManager;
    return instance;
}

} // namespace

void chooseSaveLocation(QWidget *parent, const QString &proposedName, SaveCompletion done)
{
    chooser()(parent, proposedName, std::move(done));
}

void revealFile(const QString &path) { revealer()(path); }

void setSaveLocationChooser(SaveLocationChooser replacement)
{
    // An empty replacement restores the default, as calling an empty std::function would throw.
    chooser() = replacement ? std::move(replacement) : SaveLocationChooser(showSaveDialog);
}

void setFileRevealer(FileRevealer replacement)
{
    revealer() = replacement ? std::move(replacement) : FileRevealer(showInFileManager);
}

} // namespace LogFileActions
