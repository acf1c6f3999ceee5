#pragma once

#include <QFileDialog>
#include <QString>

// The save dialog of a download of one entry, which offers the entry's own name. A Return on
// that name is the answer also where a folder of that name is there already, which Qt's own
// dialog would open instead: the download then asks what to do with that folder. Any other
// name of a folder there opens it, as in every save dialog.
class SFTPDownloadSaveDialog : public QFileDialog
{
public:
    SFTPDownloadSaveDialog(QWidget *parent, const QString &entryName);

protected:
    void accept() override;

private:
    QString m_entryName;
};
