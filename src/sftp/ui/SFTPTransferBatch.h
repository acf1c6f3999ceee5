#pragma once

#include "sftp/SFTPFileItem.h"
#include "sftp/SFTPResult.h"
#include "sftp/SFTPTransferProgress.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

// One run of transfers between a local folder and a server, entry after entry: uploads of
// local files and folders into a remote folder, or downloads of remote entries into a local
// folder. Every path that moves files (the browser's commands, drops on the browser, drops of
// remote entries on a local pane, paste) runs one, so they share one rule for a name that is
// taken at the target (the user is asked: replace, keep both, skip, and for two folders merge),
// report progress, can be cancelled at any moment and end with a summary that names every
// entry that failed and why. GUI thread only.
class SFTPTransferBatch : public QObject
{
    Q_OBJECT
public:
    enum class Direction { upload, download };

    // Uploads `localUrls` into the remote folder `remoteFolder`.
    static SFTPTransferBatch *upload(const QUuid &connectionId, const QList<QUrl> &localUrls, const QString &remoteFolder,
                                     QObject *alertWindow, QObject *parent = nullptr);
    // Downloads `entries` into the local folder `localFolder`, each under its own name.
    static SFTPTransferBatch *download(const QUuid &connectionId, const QList<SFTPFileItem> &entries,
                                       const QString &localFolder, QObject *alertWindow, QObject *parent = nullptr);
    ~SFTPTransferBatch() override;

    // Every batch that has not ended yet, of the whole program (to ask before quitting).
    static int runningCount();
    // Cancels every running batch (once the user agreed to stop them all, as for Quit).
    static void cancelAll();
    // Calls `proceed` at once when no batch runs; otherwise asks first whether to stop them
    // ("Quit" or "Close Tab" as `action`), and calls it only on that answer.
    static void askBeforeStopping(int running, const QString &action, QObject *window, std::function<void()> proceed);

    // The percentage of the current file done, 0 while its size is not known.
    static int progressPercent(const SFTPTransferProgress &progress);

    void start();
    // Stops the run now: the entry under way stops at its next piece of data and leaves nothing
    // half-written; the batch ends at once, without waiting for the server.
    void cancel();
    bool isRunning() const { return m_started && !m_ended; }
    bool hasEnded() const { return m_ended; }
    Direction direction() const { return m_direction; }
    // Finishes when the batch has ended.
    QFuture<void> finished() const { return m_finished.future(); }

    int succeeded() const { return m_succeeded; }
    int skipped() const { return m_skipped; }
    bool wasCancelled() const { return m_cancelled; }
    // "<name>: <reason>" for every entry that failed.
    const QStringList &failures() const { return m_failures; }
    // The closing line: "Uploaded 2 item(s)", "Upload cancelled", or "Download completed with
    // 1 error(s): a.txt: Permission denied".
    QString summary() const;
    bool hasFailures() const { return !m_failures.isEmpty(); }

signals:
    // "Uploading a.txt... 42%" (with "(2 of 5)" in a batch of several), and the percentage.
    void progressed(const QString &text, int percent);
    void ended();

private:
    struct Entry {
        QString name;      // as the file system or server has it (bytes kept; see SFTPRemoteName)
        QUrl local;        // upload: the source; download: unused
        SFTPFileItem remote; // download: the source; upload: unused
        bool folder = false;
    };
    enum class Answer { replace, keepBoth, merge, skip, cancel };

    SFTPTransferBatch(Direction direction, const QUuid &connectionId, QObject *alertWindow, QObject *parent);

    void next();
    void checkTarget(const Entry &entry);
    void ask(const Entry &entry, bool targetIsFolder, std::function<void(Answer)> answered);
    void resolve(const Entry &entry, const QString &target, bool targetIsFolder, Answer answer);
    void freeRemoteName(const Entry &entry, const QString &candidate, int number);
    // `done` (when given) takes the outcome instead of finishEntry: the error, and whether the
    // transfer was cancelled.
    using Completion = std::function<void(const QString &error, bool cancelled)>;
    QFuture<SFTPResult<>> transfer(const Entry &entry, const QString &target, bool merge, Completion done = {});
    // Removes the staged copy of a replace that the batch left while it was still arriving,
    // once its transfer has stopped (the batch itself may be gone by then).
    void discardStaged();
    void finishLocalReplace(const Entry &entry, const QString &target, const QString &staging, const QString &error,
                            bool cancelled);
    void finishRemoteReplace(const Entry &entry, const QString &target, const QString &staging, const QString &aside,
                             const QString &error, bool cancelled);
    void failReplace(const Entry &entry, const QString &error);
    void finishEntry(const Entry &entry, const QString &error, bool cancelled);
    void finish();
    void report(const SFTPTransferProgress &progress);
    SFTPProgressHandler progressHandler();
    QString remoteTarget(const QString &name) const;
    QString localTarget(const QString &name) const;

    const Direction m_direction;
    const QUuid m_connectionId;
    QPointer<QObject> m_alertWindow;
    QList<Entry> m_entries;
    QString m_remoteFolder;
    QString m_localFolder;
    int m_index = 0;
    int m_succeeded = 0;
    int m_skipped = 0;
    QStringList m_failures;
    QStringList m_keptOnFailure; // replaces that failed and left the old item: said in an alert at the end
    bool m_started = false;
    bool m_ended = false;
    bool m_cancelled = false;
    bool m_swapping = false; // a replace is putting its new copy in place on the server
    SFTPCancelFlag m_cancel;
    // The replace whose new copy is arriving under a temporary name, until its transfer ends.
    struct Staged {
        QFuture<SFTPResult<>> running;
        QString path;
        QString target; // on the server: the item replaced, and the free name it steps aside to
        QString aside;
    };
    std::optional<Staged> m_staged;
    mutable QPromise<void> m_finished;
};
