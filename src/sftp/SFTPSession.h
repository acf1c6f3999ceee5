#pragma once

#include "sftp/SFTPAuthMethod.h"
#include "sftp/SFTPFileItem.h"
#include "sftp/SFTPHostKeyCheck.h"
#include "sftp/SFTPPartialUploads.h"
#include "sftp/SFTPReplaceOutcome.h"
#include "sftp/SFTPResult.h"
#include "sftp/SFTPTransferProgress.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct ssh_session_struct;
struct sftp_session_struct;
class SFTPSessionLock;
class SFTPUploadChannel;

// One SSH connection with its SFTP channel, owned by a worker thread of its own: the SSH library
// is not thread-safe per session, so every call into it runs on that thread, one task at a time.
// Transfers make room between slices of their data for the short requests that queued up
// behind them (a listing need not wait for a whole upload).
//
// The methods below "Worker thread only" are the tasks' building blocks; each logs its own
// lines to the session manager's channel.
class SFTPSession
{
public:
    enum class Work { quick, transfer };
    using Task = std::function<void(SFTPSession &)>;

    struct Login {
        QString host;
        qint64 port = 22;
        QString username;
        SFTPAuthMethod authMethod;
        // The password, or the key file's passphrase.
        std::optional<QString> secret;
    };

    // How long a request may go unanswered before the connection counts as lost, and how long a
    // connection may stay quiet before a keep-alive request checks it. Any thread.
    static void setTimeouts(int stallMilliseconds, int keepAliveMilliseconds);
    static int stallTimeoutMilliseconds();

    // A session whose worker thread is running and has nothing to do yet.
    static std::shared_ptr<SFTPSession> start();
    ~SFTPSession();
    SFTPSession(const SFTPSession &) = delete;
    SFTPSession &operator=(const SFTPSession &) = delete;

    void enqueue(Work work, Task task);
    // Ends the session: a running transfer fails at its next chunk, work queued before fails,
    // then the connection is closed on the worker and `closed` runs there with the first error
    // of the closing (empty when none). The worker thread ends afterwards.
    void close(std::function<void(const QString &error)> closed = {});
    bool isClosing() const { return m_closing.load(); }
    // Cuts the network connection at once from any thread: whatever waits for the server fails
    // now with `reason`, and the connection is of no further use.
    void abort(const QString &reason);
    // Called on the worker once when the connection went down under a task (the server or the
    // network dropped it, or it stalled); never after close().
    void setLostHandler(std::function<void()> handler);

    // ---- Worker thread only ----

    // Whether the SSH connection is still up: false once the server or the network dropped it.
    bool isLinkUp() const;

    // Connects, checks the host key (before any secret is sent), logs in and opens the SFTP
    // channel. `hostKey` receives what the host key check found, when it ran.
    SFTPResult<> open(const Login &login, SFTPHostKeyCheck *hostKey = nullptr);
    // Connects without logging in and records the server's key as known for the host when its
    // fingerprint is `fingerprint` and no other key is recorded for it.
    SFTPResult<> trustHostKey(const QString &host, qint64 port, const QString &fingerprint);

    // `firstRows` gets the first entries of a long listing (once) while the rest are still coming.
    // Setting `cancel` stops the listing before its next entry (`transferCancelled`). A server
    // that lists without end is stopped at `maxListedEntries`.
    static constexpr int firstRowsCount = 500;
    static constexpr qsizetype maxListedEntries = 2'000'000;
    // Nor do the names of one listing take more memory than this many bytes.
    static constexpr qsizetype maxListedNameBytes = 64 * 1024 * 1024;
    SFTPResult<QList<SFTPFileItem>> listDirectory(const QString &path, const QUuid &connectionId,
                                                  const SFTPFirstRowsHandler &firstRows = {},
                                                  const SFTPCancelFlag &cancel = {});
    SFTPResult<QString> homeDirectory();
    // The entry at `path` itself (a link is not followed); none when nothing is there.
    SFTPResult<std::optional<SFTPFileItem>> entryAt(const QString &path, const QUuid &connectionId);
    SFTPResult<> createDirectory(const QString &path);
    SFTPResult<> rename(const QString &from, const QString &to);
    // A folder goes with its whole contents (links inside are removed, never followed). Setting
    // `cancel` stops a folder's removal before its next entry (`transferCancelled`).
    SFTPResult<> remove(const QString &path, const SFTPCancelFlag &cancel = {});
    // Puts the new copy at `staged` in the place of `target`: the old item steps aside to
    // `aside`, the copy takes its name, and only then is the old item removed. When the copy
    // cannot take the name, the old item goes back and the copy is removed.
    // The replace is noted first (noteReplace, before its copy is made): a connection cut off
    // half way leaves the note, and the next connection of this login finishes it or undoes it.
    SFTPResult<SFTPReplaceOutcome> replaceWithStaged(const QString &staged, const QString &target, const QString &aside);
    void noteReplace(const QString &staged, const QString &target, const QString &aside);
    // A noted replace that will not happen: its copy (what there is of it) goes.
    SFTPResult<> abandonReplace(const QString &staged, const QString &target, const QString &aside);
    SFTPResult<> uploadFile(const QString &localPath, const QString &remotePath, const SFTPProgressHandler &progress,
                            const SFTPCancelFlag &cancel = {});
    // Only a regular file is downloaded (a pipe or a device is refused before it is opened). A
    // file that holds more than the server reported is taken up to growthAllowance() past that,
    // or whole when `followGrowth`.
    SFTPResult<> downloadFile(const QString &remotePath, const QString &localPath, const SFTPProgressHandler &progress,
                              const SFTPCancelFlag &cancel = {}, bool followGrowth = false);
    static qint64 growthAllowance(qint64 announced);
    // A folder tree: a symbolic link inside goes up as a link (never read through); an entry
    // that fails is named in the failure and the rest still goes. With `merge`, a remote folder
    // of that name that exists already takes the contents.
    SFTPResult<> uploadDirectory(const QString &localPath, const QString &remotePath, const SFTPProgressHandler &progress,
                                 const SFTPCancelFlag &cancel = {}, bool merge = false);
    // Folder trees are taken this many folders deep at most: deeper is a server's making (each
    // level holds a frame of the worker's stack, and in a download a local folder open).
    static constexpr int maxFolderDepth = 256;
    // A folder tree into `localPath` (an existing folder there takes the contents; a link there,
    // or below it, is never entered or written through). Pipes, devices and entries without a
    // name are named in the failure and passed over.
    SFTPResult<> downloadDirectory(const QString &remotePath, const QString &localPath, const QUuid &connectionId,
                                   const SFTPProgressHandler &progress, const SFTPCancelFlag &cancel = {});

private:
    struct Queued {
        Work work;
        Task task;
        bool closes = false;
    };

    SFTPSession() = default;
    static void run(std::shared_ptr<SFTPSession> self);
    // Runs the short requests waiting behind a transfer; never the closing task.
    void runWaitingQuickWork();
    bool quickWorkWaiting();
    QString closeConnection();

    SFTPResult<> connectTransport(const QString &host, qint64 port, const QString &username);
    SFTPResult<int> openSocket(const QString &host, qint64 port);
    void closeSocket();
    SFTPHostKeyCheck checkHostKey(const QString &host, qint64 port);
    SFTPResult<> authenticate(const Login &login);
    // Keyboard-interactive login answered with the password; the library's result code.
    int answerPasswordPrompts(const QByteArray &password);
    QString sshErrorText() const;
    // The reason of the last failed SFTP request. A reply the SFTP layer could not make sense of
    // (a length no message has, an answer to no request, a message cut short) leaves nothing on
    // the channel to trust: the connection is cut then, and the reason says so.
    QString sftpErrorText();
    // Cuts the connection over a reply that breaks the protocol; the reason for the failure.
    QString refuseMalformedReply(const QString &detail);
    // A handle longer than the protocol allows (it would go with every later request): refused.
    std::optional<QString> refusedHandle(qsizetype length);
    SFTPUploadChannel *uploadChannel(QString *error);
    SFTPResult<> removeTree(const QString &path, const SFTPCancelFlag &cancel);
    // Notes that the server answered (or a task began): the stall clock starts again.
    void touch();
    // Removes what uploads over an earlier connection of the same login left half-written, and
    // finishes the replaces it left half done (the old item back under its name); what a
    // connection that is still alive has under way is not among them.
    void removePartialUploads(const QList<std::pair<SFTPPartialUploads::Writer, QByteArray>> &files);
    void finishInterruptedSwaps(const QList<std::pair<SFTPPartialUploads::Writer, SFTPPartialUploads::Swap>> &swaps);
    bool exists(const QByteArray &path);
    static void watch(std::shared_ptr<SFTPSession> self);
    struct FolderReport;
    void uploadTree(const QString &localPath, const QString &remotePath, const SFTPProgressHandler &progress,
                    const SFTPCancelFlag &cancel, bool merge, FolderReport &report);
    // The local side is reached through the descriptor of the folder that receives the entry,
    // never through a path that a link could redirect; `localPath` only names it.
    SFTPResult<> downloadFileAt(const QString &remotePath, int folderFd, const QByteArray &name, const QString &localPath,
                                const SFTPProgressHandler &progress, const SFTPCancelFlag &cancel, bool followGrowth);
    void downloadTree(const QString &remotePath, int folderFd, const QString &localPath, const QUuid &connectionId,
                      const SFTPProgressHandler &progress, const SFTPCancelFlag &cancel, uint32_t mode,
                      std::optional<qint64> modified, FolderReport &report);
    SFTPResult<> finishFolder(const FolderReport &report, const QString &what);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Queued> m_queue;
    bool m_stopping = false;
    bool m_exited = false; // the worker has left; set and read under m_mutex
    std::atomic<bool> m_closing{false};

    // The socket under the connection, kept open by us until the library let go of its copy,
    // so that abort() can cut it from any thread.
    mutable std::mutex m_socketMutex;
    int m_socket = -1;
    // The library's copy of the socket, closed after the library let go of it (worker only).
    int m_libraryFd = -1;
    unsigned long m_socketInode = 0;
    QString m_abortReason; // under m_socketMutex
    // Held from the login on while what the session notes in the partial-upload log is its own
    // to finish: let go once the connection is cut or closed (under m_socketMutex).
    std::unique_ptr<SFTPSessionLock> m_alive;
    std::atomic<bool> m_aborted{false};
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_keepAliveQueued{false};
    std::atomic<qint64> m_lastActivity{0};
    std::function<void()> m_lostHandler; // under m_mutex
    bool m_lostReported = false;         // worker only

    SFTPPartialUploads::Writer m_journal; // how the session's lines in the log are noted
    ssh_session_struct *m_ssh = nullptr;
    sftp_session_struct *m_sftp = nullptr;
    std::unique_ptr<SFTPUploadChannel> m_upload;
};
