#include "logging/ui/LogViewerFileActions.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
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
    const QUrl file = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    message << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher *call) {
        if (call->isError())
            QDesktopServices::openUrl(folder);
        call->deleteLater();
    });
}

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
    chooser() = replacement ? std::move(replacement) : SaveLocationChooser(showSaveDialog);
}

void setFileRevealer(FileRevealer replacement)
{
    revealer() = replacement ? std::move(replacement) : FileRevealer(showInFileManager);
}

} // namespace LogFileActions
