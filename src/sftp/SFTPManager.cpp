/*
 * Keeps one live session per connection id and offers the remote operations on it as futures.
 * `connect` starts a session, lists it in `m_connecting` while it logs in, and on success
 * `storeClients` moves it to `m_sessions`, where `run` finds it for later work. `disconnect` or a
 * lost link takes it out again, after which `run` answers "not connected". Callers and session
 * work share these tables, the states and the host key checks under `m_lock`, which is released
 * before a session is aborted or closed or a state is set, since those paths may need the lock
 * themselves.
 */
#include "sftp/SFTPManager.h"

#include "platform/MainThread.h"
#include "platform/NativePath.h"
#include "platform/NotificationHub.h"
#include "platform/SystemLog.h"
#include "sftp/SFTPConnectionStore.h"
#include "sftp/SFTPRemoteName.h"
#include "sftp/SFTPSession.h"

#include <libssh/libssh.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPromise>

namespace {

void log(SystemLog::Type type, const QString &message)
{
    SystemLog::write(QStringLiteral("com.velmora.app"), QStringLiteral("SFTPManager"), type, message);
}

// QPromise can only be moved; shared ownership lets several copyable lambdas hold the same one.
template<typename T>
using PromisePtr = std::shared_ptr<QPromise<T>>;

// Started here, so its holder only has to add a result and finish.
template<typename T>
PromisePtr<T> makePromise()
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

// The result must come before `finish`, since a finished promise takes no more results. Call it
// once per promise.
template<typename T>
void fulfil(QPromise<T> &promise, T value)
{
    promise.addResult(std::move(value));
    promise.finish();
}

// An already finished future, for requests refused before any session gets involved.
template<typename T>
QFuture<T> ready(T value)
{
    QPromise<T> promise;
    QFuture<T> future = promise.future();
    promise.start();
    fulfil(promise, std::move(value));
    return future;
}

// The description of a failed connect as the connection's state shows it: the client's own
// text, or the error's description for failures of ours.
QString connectFailureText(const SFTPError &error)
{
    // Leaving out the "Connection failed: " prefix also keeps it from appearing twice, because
    // `classifyConnectFailure` wraps this text in a connectionFailed error again.
    return error.kind() == SFTPError::Case::connectionFailed ? error.payload() : error.errorDescription();
}

// Failures whose text speaks of logging in are authentication failures, whatever their source.
SFTPError classifyConnectFailure(const QString &text)
{
    // An authenticationFailed error survives the trip through text, as its own description
    // contains "Auth". The text itself is dropped then, because that case carries none.
    if (text.toLower().contains(QLatin1String("auth")))
        return SFTPError::authenticationFailed();
    return SFTPError::connectionFailed(text);
}

// Runs `fn` on the GUI thread, or at once where there is no event loop to hand it to.
void onMainThread(std::function<void()> fn)
{
    if (QCoreApplication::instance() && !MainThread::isCurrent())
        MainThread::post(std::move(fn));
    else
        fn();
}

} // namespace

// The manager is created on first use, and the exit routine is registered once along with it.
SFTPManager &SFTPManager::shared()
{
    static SFTPManager manager;
    // The session threads must be done with libssh and Qt before the program's statics go.
    static const bool closesAtExit = [] {
        // Qt runs this routine while the application object is being destroyed. It takes a plain
        // function pointer, so the lambda captures nothing and asks for the manager again.
        qAddPostRoutine([] { SFTPManager::shared().closeAll(); });
        return true;
    }();
    Q_UNUSED(closesAtExit);
    return manager;
}

// Works on a copy of the ids, because `disconnect` takes the lock and changes the table. The
// sessions are closed one after another, each waited for.
void SFTPManager::closeAll()
{
    QList<QUuid> ids;
    {
        QMutexLocker lock(&m_lock);
        ids = m_sessions.keys();
    }
    for (const QUuid &id : std::as_const(ids))
        disconnect(id).waitForFinished();
}

SFTPManager::SFTPManager() = default;

// Closes what is still held. Unlike `disconnect`, it sets no state itself and waits for no future.
SFTPManager::~SFTPManager()
{
    for (const std::shared_ptr<SFTPSession> &session : std::as_const(m_sessions))
        session->close();
}

// Takes the lock itself, so callers must not hold it. Observers are told later on the GUI thread,
// when the table may already hold a newer state; the notice therefore carries the state it was
// sent for. Without an application object only the table changes.
void SFTPManager::setConnectionState(const QUuid &id, const SFTPConnectionState &state)
{
    {
        QMutexLocker lock(&m_lock);
        m_connectionStates.insert(id, state);
    }
    // The table holds the new state before any observer hears of it.
    const QVariantMap userInfo{{QStringLiteral("connectionId"), QVariant::fromValue(id)},
                               {QStringLiteral("state"), QVariant::fromValue(state)}};
    if (QCoreApplication::instance())
        MainThread::post([this, userInfo] { NotificationHub::shared().post(stateChangedNotification, this, userInfo); });
}

// An id that was never connected reads as disconnected.
SFTPConnectionState SFTPManager::connectionState(const QUuid &id) const
{
    QMutexLocker lock(&m_lock);
    return m_connectionStates.value(id, SFTPConnectionState::disconnected());
}

// Empty until a connect or test for this id has got as far as the host key; each new attempt
// clears it first.
std::optional<SFTPHostKeyCheck> SFTPManager::lastHostKeyCheck(const QUuid &id) const
{
    QMutexLocker lock(&m_lock);
    const auto found = m_hostKeyChecks.constFind(id);
    if (found == m_hostKeyChecks.constEnd())
        return std::nullopt;
    return *found;
}

// Set for the session class as a whole, not for one connection.
void SFTPManager::setTimeouts(int stallMilliseconds, int keepAliveMilliseconds)
{
    SFTPSession::setTimeouts(stallMilliseconds, keepAliveMilliseconds);
}

// `localUrl` makes the opposite calls in the opposite order, so the two have to change together.
QString SFTPManager::localPath(const QUrl &url)
{
    return SFTPRemoteName::decode(NativePath::fromUrl(url));
}

QUrl SFTPManager::localUrl(const QString &path)
{
    return NativePath::toUrl(SFTPRemoteName::encode(path));
}

// Puts a logged-in session in the table under its id. The swap happens under the lock; setting the
// handler and closing the old session happen after it is released.
void SFTPManager::storeClients(const std::shared_ptr<SFTPSession> &session, const QUuid &id)
{
    std::shared_ptr<SFTPSession> replaced;
    {
        QMutexLocker lock(&m_lock);
        replaced = m_sessions.value(id);
        m_sessions.insert(id, session);
    }
    // A connection that goes down under some work (dropped, or stalled past the time-out) is
    // reported at once, also when nobody is waiting for an answer.
    std::weak_ptr<SFTPSession> weak = session;
    // The handler holds a weak pointer, since the session keeps the handler: a strong one would
    // make the session own itself and never be freed.
    session->setLostHandler([this, id, weak] {
        if (std::shared_ptr<SFTPSession> lost = weak.lock())
            dropLostSession(id, lost);
    });
    // A connection that is replaced is closed, not left open without an owner.
    if (replaced && replaced != session)
        replaced->close();
}

// A connection the server or the network dropped is of no further use: later work reports
// "not connected" at once, and the state says what happened, so the user connects again.
void SFTPManager::dropLostSession(const QUuid &id, const std::shared_ptr<SFTPSession> &session)
{
    {
        QMutexLocker lock(&m_lock);
        // The loss can be reported twice, by the lost handler and by `run`. The first report
        // removes the session and the second finds no match. The comparison also protects a newer
        // session that has taken over the id.
        if (m_sessions.value(id) != session)
            return;
        m_sessions.remove(id);
    }
    log(SystemLog::Type::Error, QStringLiteral("Connection lost: ") + SFTPConnection::uuidText(id));
    // Waiting work is ended with this text before the close, and the state is set last, when the
    // session is already out of the table.
    session->abort(QStringLiteral("Connection lost"));
    session->close();
    setConnectionState(id, SFTPConnectionState::error(QStringLiteral("Connection lost")));
}

// Null when there is no connection. The returned pointer keeps the session alive even if
// `disconnect` takes it out of the table meanwhile.
std::shared_ptr<SFTPSession> SFTPManager::sessionFor(const QUuid &id) const
{
    QMutexLocker lock(&m_lock);
    return m_sessions.value(id);
}

// Returns at once; the login runs as the first work of a new session. The connection's state and
// the future report the outcome separately, and the state is set first. On success the future is
// finished on the GUI thread, so that thread must not block on it.
QFuture<SFTPResult<>> SFTPManager::connect(const SFTPConnection &connection, const std::optional<QString> &password)
{
    const QUuid id = connection.id;
    setConnectionState(id, SFTPConnectionState::connecting());
    log(SystemLog::Type::Info,
        QStringLiteral("Connecting to %1:%2 as %3").arg(connection.host).arg(connection.port).arg(connection.username));
    auto promise = makePromise<SFTPResult<>>();
    QFuture<SFTPResult<>> future = promise->future();
    // Used for a refusal right here and for a failed login. A cancelled connect puts the state
    // back to disconnected instead of showing an error, yet the future still gets the failure.
    // Taking out the mark uses it up, so it does not affect a later failure.
    auto failWith = [this, id, promise](const SFTPError &error) {
        const QString text = connectFailureText(error);
        bool cancelled = false;
        {
            QMutexLocker lock(&m_lock);
            cancelled = m_cancelledConnects.remove(id);
        }
        setConnectionState(id, cancelled ? SFTPConnectionState::disconnected() : SFTPConnectionState::error(text));
        fulfil(*promise, SFTPResult<>(classifyConnectFailure(text)));
    };
    // Refused before a session is started, so there is nothing to close.
    if (connection.authMethod.kind() == SFTPAuthMethod::Case::password && !password) {
        failWith(SFTPError::authenticationFailed());
        return future;
    }

    const SFTPSession::Login login{connection.host, connection.port, connection.username, connection.authMethod, password};
    std::shared_ptr<SFTPSession> session = SFTPSession::start();
    {
        // What an earlier attempt found about the host key is not this attempt's answer.
        QMutexLocker lock(&m_lock);
        m_hostKeyChecks.remove(id);
        m_cancelledConnects.remove(id);
        // Listed before the work is queued, so `cancelConnect` can reach the session from the
        // start and the work finds its own entry to remove. The table can hold several attempts
        // for one id.
        m_connecting.insert(id, session);
    }
    session->enqueue(SFTPSession::Work::quick, [this, id, login, session, promise, failWith](SFTPSession &worker) {
        SFTPHostKeyCheck check;
        const SFTPResult<> opened = worker.open(login, &check);
        {
            QMutexLocker lock(&m_lock);
            // Removes this attempt alone; another one for the same id stays listed.
            m_connecting.remove(id, session);
            // An empty host means `open` did not fill in the check, so there is nothing to keep.
            if (!check.host.isEmpty())
                m_hostKeyChecks.insert(id, check);
        }
        if (!opened) {
            // A session that failed to log in never reaches `m_sessions`, so it has to be closed
            // here.
            worker.close();
            failWith(*opened.error());
            return;
        }
        // Stored before the state changes, so an observer that reacts to "connected" can already
        // run work on it.
        storeClients(session, id);
        setConnectionState(id, SFTPConnectionState::connected());
        // The store lives on the GUI thread; connect completes once it has noted the use.
        const QString host = login.host;
        onMainThread([id, host, promise] {
            SFTPConnectionStore::shared().markUsed(id);
            log(SystemLog::Type::Info, QStringLiteral("Successfully connected to ") + host);
            fulfil(*promise, SFTPResult<>());
        });
    });
    return future;
}

// Ends each connect or test under way for the id; an established session is left alone. The
// aborted `open` then fails, and the attempt's own work cleans up and answers its future.
void SFTPManager::cancelConnect(const QUuid &id)
{
    QList<std::shared_ptr<SFTPSession>> connecting;
    {
        QMutexLocker lock(&m_lock);
        connecting = m_connecting.values(id);
        // Marked only when something is under way, since a stray mark would make a later failure
        // look like a cancel. A mark left by a cancelled test is cleared by the next attempt.
        if (!connecting.isEmpty())
            m_cancelledConnects.insert(id);
    }
    for (const std::shared_ptr<SFTPSession> &session : std::as_const(connecting))
        session->abort(QStringLiteral("Cancelled"));
}

// Also ends a connect still under way. An id without a session goes through the same steps, so its
// state is set and its future finishes too.
QFuture<void> SFTPManager::disconnect(const QUuid &id)
{
    cancelConnect(id);
    std::shared_ptr<SFTPSession> session;
    {
        QMutexLocker lock(&m_lock);
        // Taken out of the table first, so work requested from now on is answered with "not
        // connected".
        session = m_sessions.take(id);
    }
    // Whatever still waits for the server ends now: closing does not wait for a stalled server.
    if (session)
        session->abort(QStringLiteral("The connection was closed"));
    auto promise = makePromise<void>();
    QFuture<void> future = promise->future();
    // An error while closing is logged but does not fail the future: the connection counts as
    // disconnected either way. The state is set before the promise finishes, so whoever waited
    // reads the new one.
    auto finish = [this, id, promise](const QString &error) {
        if (!error.isEmpty())
            log(SystemLog::Type::Error, QStringLiteral("Error during disconnect: ") + error);
        setConnectionState(id, SFTPConnectionState::disconnected());
        log(SystemLog::Type::Info, QStringLiteral("Disconnected from connection: ") + SFTPConnection::uuidText(id));
        promise->finish();
    };
    if (session)
        session->close(finish);
    else
        finish(QString());
    return future;
}

// Logs in as `connect` does and closes again. It never sets a connection state or enters
// `m_sessions`, so a live connection with the same id goes on undisturbed. Being listed in
// `m_connecting`, it can be ended by `cancelConnect`.
QFuture<SFTPResult<>> SFTPManager::testConnection(const SFTPConnection &connection, const std::optional<QString> &password)
{
    if (connection.authMethod.kind() == SFTPAuthMethod::Case::password && !password)
        return ready(SFTPResult<>(SFTPError::authenticationFailed()));
    auto promise = makePromise<SFTPResult<>>();
    QFuture<SFTPResult<>> future = promise->future();
    const SFTPSession::Login login{connection.host, connection.port, connection.username, connection.authMethod, password};
    std::shared_ptr<SFTPSession> session = SFTPSession::start();
    const QUuid id = connection.id;
    {
        QMutexLocker lock(&m_lock);
        m_hostKeyChecks.remove(id);
        m_cancelledConnects.remove(id);
        m_connecting.insert(id, session);
    }
    session->enqueue(SFTPSession::Work::quick, [this, id, login, session, promise](SFTPSession &worker) {
        SFTPHostKeyCheck check;
        const SFTPResult<> opened = worker.open(login, &check);
        // Kept so the caller can offer to trust a key it has not seen yet.
        {
            QMutexLocker lock(&m_lock);
            m_connecting.remove(id, session);
            if (!check.host.isEmpty())
                m_hostKeyChecks.insert(id, check);
        }
        // Closed on success and failure alike, before the caller gets the answer.
        worker.close();
        if (opened)
            fulfil(*promise, SFTPResult<>());
        else
            fulfil(*promise, SFTPResult<>(classifyConnectFailure(connectFailureText(*opened.error()))));
    });
    return future;
}

// Uses a short-lived session of its own, because a connect that failed over the host key has left
// none behind. The outcome is passed on as it is, without the classification used for connects.
QFuture<SFTPResult<>> SFTPManager::acceptHostKey(const QString &host, qint64 port, const QString &fingerprint)
{
    auto promise = makePromise<SFTPResult<>>();
    QFuture<SFTPResult<>> future = promise->future();
    std::shared_ptr<SFTPSession> session = SFTPSession::start();
    session->enqueue(SFTPSession::Work::quick, [host, port, fingerprint, promise](SFTPSession &worker) {
        SFTPResult<> trusted = worker.trustHostKey(host, port, fingerprint);
        worker.close();
        fulfil(*promise, std::move(trusted));
    });
    return future;
}

// Tries to import the key without a passphrase; success means none is needed. A failure alone
// proves little, as a missing file fails too, so the file must also be readable and contain
// "PRIVATE KEY" in its first 64 KiB. A path that cannot be opened gives false.
bool SFTPManager::keyFileNeedsPassphrase(const QString &keyPath)
{
    const QByteArray path = QFile::encodeName(keyPath);
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_file(path.constData(), nullptr, nullptr, nullptr, &key) == SSH_OK) {
        // The import hands over a key that the caller has to free.
        ssh_key_free(key);
        return false;
    }
    QFile file(keyPath);
    return file.open(QIODevice::ReadOnly) && file.read(64 * 1024).contains("PRIVATE KEY");
}

// The common path of the remote operations: finds the session, queues `work` on it and passes the
// result to a future. `transfer` chooses between the transfers and the quick work. The queued
// lambda holds the session, so it outlives its removal from the table until the work is done.
template<typename T, typename Work>
QFuture<SFTPResult<T>> SFTPManager::run(const QUuid &id, bool transfer, Work work)
{
    std::shared_ptr<SFTPSession> session = sessionFor(id);
    if (!session)
        return ready(SFTPResult<T>(SFTPError::notConnected()));
    auto promise = makePromise<SFTPResult<T>>();
    QFuture<SFTPResult<T>> future = promise->future();
    session->enqueue(transfer ? SFTPSession::Work::transfer : SFTPSession::Work::quick,
                     [this, id, session, promise, work = std::move(work)](SFTPSession &worker) mutable {
                         // A failure with the link still up, such as a missing file, leaves the
                         // connection alone. A closing session is left out too, because whoever
                         // closes it looks after the state.
                         SFTPResult<T> result(work(worker));
                         // Before the answer, so that its receiver already sees the state.
                         if (!result && !worker.isClosing() && !worker.isLinkUp())
                             dropLostSession(id, session);
                         fulfil(*promise, std::move(result));
                     });
    return future;
}

// Quick work. `cancel` and `firstRows` are copied into the queued lambda, so the caller's own
// copies may go.
QFuture<SFTPResult<QList<SFTPFileItem>>> SFTPManager::listDirectory(const QString &path, const QUuid &id,
                                                                    SFTPFirstRowsHandler firstRows, SFTPCancelFlag cancel)
{
    return run<QList<SFTPFileItem>>(id, false, [path, id, firstRows, cancel](SFTPSession &s) {
        return s.listDirectory(path, id, firstRows, cancel);
    });
}

// The optional inside the result keeps "no such entry" apart from a request that failed.
QFuture<SFTPResult<std::optional<SFTPFileItem>>> SFTPManager::entryAt(const QString &path, const QUuid &id)
{
    return run<std::optional<SFTPFileItem>>(id, false, [path, id](SFTPSession &s) { return s.entryAt(path, id); });
}

QFuture<SFTPResult<QString>> SFTPManager::homeDirectory(const QUuid &id)
{
    return run<QString>(id, false, [](SFTPSession &s) { return s.homeDirectory(); });
}

// std::monostate is the value type behind `SFTPResult<>`, for operations that return nothing but
// success or an error.
QFuture<SFTPResult<>> SFTPManager::createDirectory(const QString &path, const QUuid &id)
{
    return run<std::monostate>(id, false, [path](SFTPSession &s) { return s.createDirectory(path); });
}

QFuture<SFTPResult<>> SFTPManager::rename(const QString &from, const QString &to, const QUuid &id)
{
    return run<std::monostate>(id, false, [from, to](SFTPSession &s) { return s.rename(from, to); });
}

QFuture<SFTPResult<>> SFTPManager::remove(const QString &path, const QUuid &id, SFTPCancelFlag cancel)
{
    // A whole folder tree can take a while: it waits its turn with the transfers.
    return run<std::monostate>(id, true, [path, cancel](SFTPSession &s) { return s.remove(path, cancel); });
}

// Queued with the transfers, as is `abandonReplace`.
QFuture<SFTPResult<SFTPReplaceOutcome>> SFTPManager::replaceWithStaged(const QString &staged, const QString &target,
                                                                       const QString &aside, const QUuid &id)
{
    return run<SFTPReplaceOutcome>(id, true, [staged, target, aside](SFTPSession &s) {
        return s.replaceWithStaged(staged, target, aside);
    });
}

// The session's call returns nothing, so this fails only when there is no connection. It is quick
// work while the replace itself is a transfer, so a caller that needs them in order should wait
// for this future first.
QFuture<SFTPResult<>> SFTPManager::noteReplace(const QString &staged, const QString &target, const QString &aside,
                                              const QUuid &id)
{
    return run<std::monostate>(id, false, [staged, target, aside](SFTPSession &s) {
        s.noteReplace(staged, target, aside);
        return SFTPResult<>();
    });
}

QFuture<SFTPResult<>> SFTPManager::abandonReplace(const QString &staged, const QString &target, const QString &aside,
                                                 const QUuid &id)
{
    return run<std::monostate>(id, true, [staged, target, aside](SFTPSession &s) {
        return s.abandonReplace(staged, target, aside);
    });
}

// The URL is turned into a path here, before queueing; the session gets the decoded form that
// `localUrl` can turn back.
QFuture<SFTPResult<>> SFTPManager::uploadFile(const QUrl &localFile, const QString &remotePath, const QUuid &id,
                                             SFTPProgressHandler progress, SFTPCancelFlag cancel)
{
    const QString local = localPath(localFile);
    return run<std::monostate>(id, true, [local, remotePath, progress, cancel](SFTPSession &s) {
        return s.uploadFile(local, remotePath, progress, cancel);
    });
}

QFuture<SFTPResult<>> SFTPManager::uploadDirectory(const QUrl &localFolder, const QString &remotePath, const QUuid &id,
                                                  SFTPProgressHandler progress, SFTPCancelFlag cancel, bool merge)
{
    const QString local = localPath(localFolder);
    return run<std::monostate>(id, true, [local, remotePath, progress, cancel, merge](SFTPSession &s) {
        return s.uploadDirectory(local, remotePath, progress, cancel, merge);
    });
}

QFuture<SFTPResult<>> SFTPManager::downloadFile(const QString &remotePath, const QUrl &localFile, const QUuid &id,
                                               SFTPProgressHandler progress, SFTPCancelFlag cancel)
{
    const QString local = localPath(localFile);
    return run<std::monostate>(id, true, [remotePath, local, progress, cancel](SFTPSession &s) {
        return s.downloadFile(remotePath, local, progress, cancel);
    });
}

QFuture<SFTPResult<>> SFTPManager::downloadDirectory(const QString &remotePath, const QUrl &localFolder, const QUuid &id,
                                                    SFTPProgressHandler progress, SFTPCancelFlag cancel)
{
    const QString local = localPath(localFolder);
    // `run` looks the session up again, so a connection that ends between the two checks is still
    // answered with "not connected".
    if (!sessionFor(id)) {
        // The local folder comes first, as with a connection: only the listing finds out.
        QDir().mkpath(local);
        return ready(SFTPResult<>(SFTPError::notConnected()));
    }
    // Unlike the upload, the session is also given the connection's id, as it is for a listing.
    return run<std::monostate>(id, true, [remotePath, local, id, progress, cancel](SFTPSession &s) {
        return s.downloadDirectory(remotePath, local, id, progress, cancel);
    });
}
