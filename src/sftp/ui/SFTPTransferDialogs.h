#pragma once

#include "sftp/SFTPFileItem.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class QObject;
class QWidget;

// The file dialogs of a remote browser's transfers. They are Qt's own where the desktop offers
// none; the answer is read from the dialog once it was accepted, which both kinds of dialog give
// (Qt's own sends no signal with the chosen files). Each dialog is window-modal on `parent`'s
// window and calls `chosen` only on an answer, and only while `context` lives.
namespace SFTPTransferDialogs {

// Local files (or, with `folder`, one local folder) to upload into `remoteFolder`.
void askForUpload(QWidget *parent, const QString &remoteFolder, bool folder, QObject *context,
                  std::function<void(const QList<QUrl> &)> chosen);

// Where to download `entries`, each under its own name: one entry (file or folder) through a
// save dialog that offers its name, where a different name typed in only chooses the folder;
// several entries into a folder chosen.
void askForDownload(QWidget *parent, const QList<SFTPFileItem> &entries, QObject *context,
                    std::function<void(const QList<SFTPFileItem> &, const QUrl &folder)> chosen);

} // namespace SFTPTransferDialogs
