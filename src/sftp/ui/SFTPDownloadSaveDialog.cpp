#include "sftp/ui/SFTPDownloadSaveDialog.h"

#include <QFileInfo>

SFTPDownloadSaveDialog::SFTPDownloadSaveDialog(QWidget *parent, const QString &entryName)
    : QFileDialog(parent), m_entryName(entryName)
{
    setAcceptMode(QFileDialog::AcceptSave);
    // A name taken at the target is asked about once, by the transfer's own question.
    setOption(QFileDialog::DontConfirmOverwrite);
}

void SFTPDownloadSaveDialog::accept()
{
    const QStringList chosen = selectedFiles();
    if (chosen.size() == 1) {
        const QFileInfo there(chosen.first());
        if (there.fileName() == m_entryName && there.isDir()) {
            QDialog::accept();
            return;
        }
    }
    QFileDialog::accept();
}
