#pragma once

#include "sftp/SFTPConnection.h"
#include "sftp/SFTPConnectionState.h"
#include "sftp/SFTPFileItem.h"
#include "sftp/SFTPHostKeyCheck.h"
#include "sftp/SFTPReplaceOutcome.h"
#include "sftp/SFTPResult.h"
#include "sftp/SFTPTransferProgress.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

class SFTPSession;

// Holds one SSH connection with its SFTP channel for every connected saved server, remembers
// the state of every server it was asked about, and carries the remote operations. Each
// connection lives on a worker thread of its own; every call here returns at once with a
// future that completes on that worker (callers continue on the GUI thread through
// `HandBack::whenFinished`). State changes post "SFTPConnectionStateChanged" on the GUI
// thread with "connectionId" (QUuid) and "state" (SFTPConnectionState).
//
// A server's host key is checked against ~/.ssh/known_hosts before any password or key is
// sent; unknown or changed keys refuse the connection with the key's SHA256 fingerprint in
// the error, and `acceptHostKey` records a key the user has accepted.
class SFTPManager
{
public:
    using TransferProgress = SFTPTransferProgress;
    static inline const QString stateChangedNotification = QStringLiteral("SFTPConnectionStateChanged");

    static SFTPManager &shared();
    SFTPManager();
    ~SFTPManager();
    SFTPManager(const SFTPManager &) = delete;
    SFTPManager &operator=(const SFTPManager &) = delete;

    // Connects the server and stores the connection under its id, closing one it replaces.
    // Password logins need `password`; key logins use the connection's key file, with
    // `password` as its passphrase when given. Success marks the connection used in the store.
    QFuture<SFTPResult<>> connect(const SFTPConnection &connection, const std::optional<QString> &password);
    // Closes the id's connection (if any), also one still being made or one that waits for a
    // server that stopped answering; the state becomes `disconnected` in every case.
    QFuture<void> disconnect(const QUuid &id);
    // Stops a connect of the id that is still under way: it fails at once with "Cancelled", and
    // the connection is left disconnected.
    void cancelConnect(const QUuid &id);
    // How long a request may go unanswered before the connection counts as lost ("Connection
    // lost"), and how long a connection may stay quiet before a keep-alive checks it.
    static void setTimeouts(int stallMilliseconds, int keepAliveMilliseconds);
    // Closes every connection and waits until each is closed; run when the program ends, so
    // that a server left connected does not outlive the application object.
    void closeAll();
    // Logs in on a private connection that is closed again at once: no state, nothing stored,
    // a live connection of the same id untouched; only its host key check is kept.
    QFuture<SFTPResult<>> testConnection(const SFTPConnection &connection, const std::optional<QString> &password);

    // Any thread; `disconnected` for an id never seen.
    SFTPConnectionState connectionState(const QUuid &id) const;
    // What the host key check of the id's last connect or test found (for the prompt to accept a key).
    std::optional<SFTPHostKeyCheck> lastHostKeyCheck(const QUuid &id) const;
    // Records the server's current key as known when its fingerprint is `fingerprint` (the one
    // the user accepted) and no other key is recorded for the host.
    QFuture<SFTPResult<>> acceptHostKey(const QString &host, qint64 port, const QString &fingerprint);
    // Whether a key file cannot be read without a passphrase (the connect asks for one then).
    static bool keyFileNeedsPassphrase(const QString &keyPath);

    // `firstRows`, when given, receives the first entries of a long listing before the rest came;
    // setting `cancel` stops the listing on the server's connection, not only its wait.
    QFuture<SFTPResult<QList<SFTPFileItem>>> listDirectory(const QString &path, const QUuid &id,
                                                           SFTPFirstRowsHandler firstRows = {},
                                                           SFTPCancelFlag cancel = {});
    QFuture<SFTPResult<QString>> homeDirectory(const QUuid &id);
    // What is at `path` (a link itself, not what it points to); none when nothing is.
    QFuture<SFTPResult<std::optional<SFTPFileItem>>> entryAt(const QString &path, const QUuid &id);
    QFuture<SFTPResult<>> createDirectory(const QString &path, const QUuid &id);
    // Never replaces an existing entry.
    QFuture<SFTPResult<>> rename(const QString &from, const QString &to, const QUuid &id);
    // Removes a file, or a folder with all its contents (callers confirm first); setting
    // `cancel` stops a folder's removal before its next entry.
    QFuture<SFTPResult<>> remove(const QString &path, const QUuid &id, SFTPCancelFlag cancel = {});
    // Puts a new copy made beside an item (at `staged`) in the item's place, in one piece of
    // work that runs to its end once started; `aside` is a free name for the old item meanwhile.
    // The replace is noted on the connection with noteReplace before its copy is made, so that
    // a connection cut off half way is finished or undone by the next one of the same login;
    // abandonReplace removes the copy of one that will not happen.
    QFuture<SFTPResult<SFTPReplaceOutcome>> replaceWithStaged(const QString &staged, const QString &target,
                                                              const QString &aside, const QUuid &id);
    QFuture<SFTPResult<>> noteReplace(const QString &staged, const QString &target, const QString &aside, const QUuid &id);
    QFuture<SFTPResult<>> abandonReplace(const QString &staged, const QString &target, const QString &aside,
                                         const QUuid &id);
    // Progress reports come on the connection's worker thread. Local paths are taken from the
    // URLs as the file system's bytes. Setting `cancel` stops a transfer at its next piece of
    // data (`transferCancelled`). A folder transfer takes links as links, names each entry that
    // failed in its failure and still transfers the rest; with `merge` a folder upload adds to a
    // remote folder of the same name.
    QFuture<SFTPResult<>> uploadFile(const QUrl &localFile, const QString &remotePath, const QUuid &id,
                                     SFTPProgressHandler progress = {}, SFTPCancelFlag cancel = {});
    QFuture<SFTPResult<>> uploadDirectory(const QUrl &localFolder, const QString &remotePath, const QUuid &id,
                                          SFTPProgressHandler progress = {}, SFTPCancelFlag cancel = {},
                                          bool merge = false);
    QFuture<SFTPResult<>> downloadFile(const QString &remotePath, const QUrl &localFile, const QUuid &id,
                                       SFTPProgressHandler progress = {}, SFTPCancelFlag cancel = {});
    QFuture<SFTPResult<>> downloadDirectory(const QString &remotePath, const QUrl &localFolder, const QUuid &id,
                                            SFTPProgressHandler progress = {}, SFTPCancelFlag cancel = {});
    // The local path of a file URL as text that keeps the file system's bytes (see
    // SFTPRemoteName), and the URL of such a path.
    static QString localPath(const QUrl &url);
    static QUrl localUrl(const QString &path);

private:
    void setConnectionState(const QUuid &id, const SFTPConnectionState &state);
    void storeClients(const std::shared_ptr<SFTPSession> &session, const QUuid &id);
    std::shared_ptr<SFTPSession> sessionFor(const QUuid &id) const;
    void dropLostSession(const QUuid &id, const std::shared_ptr<SFTPSession> &session);
    template<typename T, typename Work>
    QFuture<SFTPResult<T>> run(const QUuid &id, bool transfer, Work work);

    mutable QMutex m_lock; // guards the three tables, never held across a call into a session
    QHash<QUuid, std::shared_ptr<SFTPSession>> m_sessions;
    QMultiHash<QUuid, std::shared_ptr<SFTPSession>> m_connecting;
    // Connects stopped by the user: they end disconnected, not in the error state.
    QSet<QUuid> m_cancelledConnects;
    QHash<QUuid, SFTPConnectionState> m_connectionStates;
    QHash<QUuid, SFTPHostKeyCheck> m_hostKeyChecks;
};
