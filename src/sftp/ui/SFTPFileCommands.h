#pragma once

#include "sftp/SFTPFileItem.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>

#include <memory>

class SFTPBrowserViewController;

// The commands of a remote browser that change the folder shown: New Folder, Rename and Delete.
// Each asks first (a name, or whether to delete for good, as a server has no Trash), then runs
// on the server, lists the folder again and shows its outcome in the browser's status line. A name is a
// name within the folder: "/", "." and ".." are refused before anything is sent.
class SFTPFileCommands : public QObject
{
    Q_OBJECT
public:
    // The browser owns the commands.
    explicit SFTPFileCommands(SFTPBrowserViewController &browser);

    // The prompting entry points.
    void createNewFolder();
    void deleteSelectedItems();
    void renameSelectedItem();
    void renameItem(const SFTPFileItem &item);

    // The remote work they start; each future finishes when the outcome is shown.
    QFuture<void> createFolder(const QString &typedName);
    QFuture<void> deleteItems(const QList<SFTPFileItem> &entries);
    QFuture<void> renameTo(const SFTPFileItem &item, const QString &typedName);

private:
    struct DeleteRun;
    void runDeleteStep(const std::shared_ptr<DeleteRun> &run);
    static bool isPlainName(const QString &name);
    // Finishes `promise` when `shown` has finished.
    void finishWith(QFuture<void> shown, const std::shared_ptr<QPromise<void>> &promise);

    SFTPBrowserViewController &m_browser;
};
