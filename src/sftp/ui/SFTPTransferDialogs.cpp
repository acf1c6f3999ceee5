/*
 * Builds one Qt file dialog per request, opens it without blocking, and hands the user's choice to
 * the caller's callback once the dialog is accepted. Nothing is returned, so the callback is the
 * only way a choice gets out, and cancelling leaves it uncalled. Both functions capture what they
 * need by value, because they have returned long before the answer arrives.
 */
#include "sftp/ui/SFTPTransferDialogs.h"

#include "sftp/SFTPManager.h"
#include "sftp/SFTPRemoteName.h"
#include "sftp/ui/SFTPDownloadSaveDialog.h"

#include <QFileDialog>
#include <QObject>

#include <algorithm>

namespace SFTPTransferDialogs {

void askForUpload(QWidget *parent, const QString &remoteFolder, bool folder, QObject *context,
                  std::function<void(const QList<QUrl> &)> chosen)
{
    const QString shown = SFTPRemoteName::display(remoteFolder);
    auto *dialog = new QFileDialog(parent, folder ? QObject::tr("Select a folder to upload to %1").arg(shown)
                                                  : QObject::tr("Select files to upload to %1").arg(shown));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("sftpUploadDialog"));
    if (folder) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFiles);
    }
    dialog->setLabelText(QFileDialog::Accept, QObject::tr("Upload"));
    QObject::connect(dialog, &QDialog::accepted, context, [dialog, folder, chosen = std::move(chosen)] {
        const QList<QUrl> urls = dialog->selectedUrls();
        // Folder mode passes on the first URL only, so the caller gets exactly one folder even if
        // the dialog reports several.
        if (!urls.isEmpty())
            chosen(folder ? QList<QUrl>{urls.first()} : urls);
    });
    dialog->open();
}

void askForDownload(QWidget *parent, const QList<SFTPFileItem> &entries, QObject *context,
                    std::function<void(const QList<SFTPFileItem> &, const QUrl &)> chosen)
{
    if (entries.isEmpty())
        return;
    // The count alone decides: a single remote folder also goes through the save dialog, and two
    // or more entries share one target folder.
    const bool saveAs = entries.size() == 1;
    QFileDialog *dialog = saveAs ? new SFTPDownloadSaveDialog(parent, entries.first().name) : new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("sftpDownloadDialog"));
    if (saveAs) {
        dialog->setWindowTitle(QObject::tr("Save As"));
        // A name with raw bytes is not preselected in the file name field.
        if (!SFTPRemoteName::hasRawBytes(entries.first().name))
            dialog->selectFile(entries.first().name);
    } else {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setWindowTitle(QObject::tr("Choose download location"));
    }
    dialog->setLabelText(QFileDialog::Accept, QObject::tr("Download"));
    QObject::connect(dialog, &QDialog::accepted, context, [dialog, entries, saveAs, chosen = std::move(chosen)] {
        const QList<QUrl> picked = dialog->selectedUrls();
        // An empty or non-local pick ends here without a call to `chosen`.
        if (picked.isEmpty() || !picked.first().isLocalFile())
            return;
        if (!saveAs) {
            chosen(entries, picked.first());
            return;
        }
        // The entry keeps its own name: what was typed only says where it goes.
        const QString path = SFTPManager::localPath(picked.first());
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        // Cuts the typed name off: "/home/a/b.txt" has its last slash at 7 and gives "/home/a".
        // For "/b.txt" the slash is at 0, and the minimum of 1 keeps "/" instead of an empty path.
        chosen(entries, SFTPManager::localUrl(path.left(std::max<qsizetype>(slash, 1))));
    });
    dialog->open();
}

} // namespace SFTPTransferDialogs
