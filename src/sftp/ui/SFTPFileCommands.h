#pragma once

#include "sftp/SFTPFileItem.h"
#include "sftp/SFTPTransferProgress.h"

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

    // The remote work they start; each future finishes when the outcome is shown (or at once
    // when it is cancelled).
    QFuture<void> createFolder(const QString &typedName);
    QFuture<void> deleteItems(const QList<SFTPFileItem> &entries);
    QFuture<void> renameTo(const SFTPFileItem &item, const QString &typedName);

    // Whether a command waits for the server.
    bool isRunning() const { return !m_runs.isEmpty(); }
    // Stops every command now: a delete stops before its next entry (also inside a folder); a
    // new folder or a rename already sent is no longer waited for, and the next listing shows
    // what the server did. The text says what was stopped.
    QString cancel();

signals:
    // A command began or ended its wait for the server.
    void activityChanged();

private:
    struct Run;
    struct DeleteRun;
    // A command that waits for the server, with `status` shown meanwhile.
    std::shared_ptr<Run> begin(const QString &status);
    // Its answer came: false when it was cancelled before (the answer is then dropped).
    bool end(const std::shared_ptr<Run> &run);
    void runDeleteStep(const std::shared_ptr<DeleteRun> &run);
    static bool isPlainName(const QString &name);
    // Finishes `promise` when `shown` has finished.
    void finishWith(QFuture<void> shown, const std::shared_ptr<QPromise<void>> &promise);

    SFTPBrowserViewController &m_browser;
    QList<std::shared_ptr<Run>> m_runs;
};
