#include "sftp/SFTPSession.h"

#include "platform/HiddenFiles.h"
#include "platform/NativePath.h"
#include "platform/PlatformError.h"
#include "platform/UniqueFd.h"
#include "platform/SystemLog.h"
#include "sftp/SFTPFileBatchUpload.h"
#include "sftp/SFTPPartialUploads.h"
#include "sftp/SFTPRemoteName.h"
#include "sftp/SFTPSessionLock.h"
#include "sftp/SFTPUploadChannel.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <filesystem>
#include <chrono>
#include <thread>

#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t chunkSize = 32768;
// Requests kept in flight per transfer: enough to fill a fast link, as OpenSSH's client does.
constexpr size_t requestsInFlight = 64;
// Between slices of this size a transfer lets waiting short requests run.
constexpr qint64 sliceBytes = 8 * 1024 * 1024;
constexpr long connectTimeoutSeconds = 30;
std::atomic<int> stallTimeoutMs{20000};
std::atomic<int> keepAliveMs{10000};

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QByteArray bytes(const QString &path) { return SFTPRemoteName::encode(path); }

void log(SystemLog::Type type, const QString &message)
{
    SystemLog::write(QStringLiteral("com.velmora.app"), QStringLiteral("SFTPManager"), type, message);
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString joinRemote(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

bool isFolderMode(uint32_t mode) { return (mode & 0170000) == 0040000; }

// What an entry of this mode is, when it is not something a transfer can take.
QString unsupportedKind(uint32_t mode)
{
    switch (mode & 0170000) {
    case 0010000: return QStringLiteral("a named pipe");
    case 0020000: return QStringLiteral("a character device");
    case 0060000: return QStringLiteral("a block device");
    case 0140000: return QStringLiteral("a socket");
    default: return QStringLiteral("not a regular file");
    }
}


QString randomSuffix() { return QString::number(QRandomGenerator::global()->generate64(), 36); }

mode_t processUmask()
{
    // umask() can only be read by setting it; /proc gives it without a moment of change.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:"))
                return static_cast<mode_t>(line.mid(6).trimmed().toUInt(nullptr, 8));
        }
    }
    return 022;
}

SFTPFileItem itemFrom(sftp_attributes attributes, const QString &folder, const QUuid &connectionId)
{
    SFTPFileItem item;
    item.id = QUuid::createUuid();
    item.name = SFTPRemoteName::decode(attributes->name);
    item.path = joinRemote(folder, item.name);
    // A size past what a signed count holds is no file's: taken as the largest one.
    item.size = (attributes->flags & SSH_FILEXFER_ATTR_SIZE)
        ? static_cast<qint64>(std::min<uint64_t>(attributes->size, std::numeric_limits<qint64>::max()))
        : 0;
    const uint32_t mode = (attributes->flags & SSH_FILEXFER_ATTR_PERMISSIONS) ? attributes->permissions : 0;
    item.permissions = mode;
    item.isDirectory = isFolderMode(mode);
    if (attributes->flags & SSH_FILEXFER_ATTR_ACMODTIME) {
        const qint64 seconds = attributes->mtime64 ? static_cast<qint64>(attributes->mtime64) : attributes->mtime;
        item.modificationDate = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    }
    item.connectionId = connectionId;
    return item;
}

} // namespace

// ---- worker ------------------------------------------------------------------------------

void SFTPSession::setTimeouts(int stallMilliseconds, int keepAliveMilliseconds)
{
    stallTimeoutMs = stallMilliseconds;
    keepAliveMs = keepAliveMilliseconds;
}

int SFTPSession::stallTimeoutMilliseconds()
{
    return stallTimeoutMs;
}

std::shared_ptr<SFTPSession> SFTPSession::start()
{
    std::shared_ptr<SFTPSession> session(new SFTPSession);
    session->touch();
    // The threads keep their session alive and end by themselves after close(): nobody has to
    // wait for them, so dropping a session never blocks the GUI thread behind a transfer.
    std::thread(&SFTPSession::run, session).detach();
    std::thread(&SFTPSession::watch, session).detach();
    return session;
}

SFTPSession::~SFTPSession()
{
    closeConnection();
}

void SFTPSession::touch()
{
    m_lastActivity = nowMs();
}

void SFTPSession::setLostHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_lostHandler = std::move(handler);
}

void SFTPSession::abort(const QString &reason)
{
    std::lock_guard lock(m_socketMutex);
    if (m_aborted.exchange(true))
        return;
    m_abortReason = reason;
    // Both directions: a read or write that waits for the server returns at once.
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
    // Nothing of this session reaches the server any more: what it left is for the next
    // connection to clean up, even while its work is still winding down.
    m_alive.reset();
}

// Watches the worker from outside: a request the server leaves unanswered longer than the
// stall time-out cuts the connection (so the work fails and the connection counts as lost),
// and a connection that has been quiet for a while is asked something small, so that a server
// that went away is noticed before the user's next click.
void SFTPSession::watch(std::shared_ptr<SFTPSession> self)
{
    std::unique_lock lock(self->m_mutex);
    for (;;) {
        const int stall = stallTimeoutMs;
        const int tick = std::clamp(std::min(stall, int(keepAliveMs)) / 4, 20, 1000);
        self->m_wake.wait_for(lock, std::chrono::milliseconds(tick));
        if (self->m_exited)
            return;
        if (self->m_stopping || self->m_aborted)
            continue;
        const qint64 quiet = nowMs() - self->m_lastActivity;
        bool hasSocket = false;
        {
            std::lock_guard socketLock(self->m_socketMutex);
            hasSocket = self->m_socket >= 0;
        }
        if (!hasSocket)
            continue;
        if (self->m_busy && quiet > stall) {
            lock.unlock();
            self->abort(QStringLiteral("The server stopped answering"));
            lock.lock();
            continue;
        }
        if (!self->m_busy && self->m_queue.empty() && quiet > keepAliveMs && !self->m_keepAliveQueued) {
            self->m_keepAliveQueued = true;
            self->m_queue.push_back({Work::quick, [](SFTPSession &session) {
                                         session.m_keepAliveQueued = false;
                                         if (session.m_sftp && !session.m_closing && session.isLinkUp()) {
                                             char *path = sftp_canonicalize_path(session.m_sftp, ".");
                                             ssh_string_free_char(path);
                                         }
                                     },
                                     false});
            self->m_wake.notify_all();
        }
    }
}

void SFTPSession::run(std::shared_ptr<SFTPSession> self)
{
    bool released = false;
    for (;;) {
        Queued next;
        {
            std::unique_lock lock(self->m_mutex);
            self->m_wake.wait(lock, [&] { return !self->m_queue.empty() || self->m_stopping; });
            if (self->m_queue.empty()) {
                if (!released) {
                    // Anything the session still holds is let go here, on the thread that used
                    // it, before callers may run their tasks themselves.
                    lock.unlock();
                    self->closeConnection();
                    released = true;
                    continue;
                }
                self->m_exited = true;
                self->m_wake.notify_all();
                break;
            }
            // Short requests go before waiting transfers; the closing task goes last of all.
            auto pick = std::find_if(self->m_queue.begin(), self->m_queue.end(),
                                     [](const Queued &q) { return q.work == Work::quick && !q.closes; });
            if (pick == self->m_queue.end())
                pick = std::find_if(self->m_queue.begin(), self->m_queue.end(), [](const Queued &q) { return !q.closes; });
            if (pick == self->m_queue.end())
                pick = self->m_queue.begin();
            next = std::move(*pick);
            self->m_queue.erase(pick);
        }
        self->touch();
        self->m_busy = true;
        next.task(*self);
        self->m_busy = false;
        self->touch();
        if (!next.closes && !self->m_closing && !self->m_lostReported && self->m_sftp && !self->isLinkUp()) {
            self->m_lostReported = true;
            std::function<void()> lost;
            {
                std::lock_guard lock(self->m_mutex);
                lost = self->m_lostHandler;
            }
            if (lost)
                lost();
        }
    }
}

void SFTPSession::enqueue(Work work, Task task)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_exited) {
            m_queue.push_back({work, std::move(task), false});
            m_wake.notify_all();
            return;
        }
    }
    // The worker is gone, and with it the connection: the task fails at once, here, without
    // touching the network, instead of waiting for a thread that will never take it.
    task(*this);
}

void SFTPSession::close(std::function<void(const QString &)> closed)
{
    m_closing = true;
    {
        std::unique_lock lock(m_mutex);
        if (m_exited) {
            lock.unlock();
            if (closed)
                closed(QString());
            return;
        }
        m_queue.push_back({Work::quick, [closed = std::move(closed)](SFTPSession &session) {
                               const QString error = session.closeConnection();
                               if (closed)
                                   closed(error);
                           },
                           true});
        m_stopping = true;
    }
    m_wake.notify_all();
}

bool SFTPSession::quickWorkWaiting()
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_queue.begin(), m_queue.end(), [](const Queued &q) { return q.work == Work::quick && !q.closes; });
}

void SFTPSession::runWaitingQuickWork()
{
    for (;;) {
        Queued next;
        {
            std::lock_guard lock(m_mutex);
            auto pick = std::find_if(m_queue.begin(), m_queue.end(),
                                     [](const Queued &q) { return q.work == Work::quick && !q.closes; });
            if (pick == m_queue.end())
                return;
            next = std::move(*pick);
            m_queue.erase(pick);
        }
        next.task(*this);
        touch();
    }
}

QString SFTPSession::closeConnection()
{
    QString error;
    m_upload.reset();
    if (m_sftp) {
        sftp_free(m_sftp);
        m_sftp = nullptr;
    }
    if (m_ssh) {
        // A connection that was cut has nothing left to say goodbye on.
        if (!m_aborted)
            ssh_disconnect(m_ssh);
        ssh_free(m_ssh);
        m_ssh = nullptr;
    }
    if (m_libraryFd >= 0) {
        // The library may leave the descriptor it was given open (this one does), which would
        // keep the connection up until the program ends. Ours is still open, so a descriptor
        // of that number on the same socket can only be the library's.
        struct stat info {};
        if (::fstat(m_libraryFd, &info) == 0 && S_ISSOCK(info.st_mode) && info.st_ino == m_socketInode)
            ::close(m_libraryFd);
        m_libraryFd = -1;
    }
    closeSocket();
    return error;
}

void SFTPSession::closeSocket()
{
    std::lock_guard lock(m_socketMutex);
    m_alive.reset();
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

// ---- connecting ----------------------------------------------------------------------------

QString SFTPSession::sshErrorText() const
{
    if (m_aborted) {
        std::lock_guard lock(m_socketMutex);
        return m_abortReason;
    }
    const char *text = m_ssh ? ssh_get_error(m_ssh) : nullptr;
    if (!text || !*text)
        return QStringLiteral("The connection was closed");
    return QString::fromUtf8(text);
}

bool SFTPSession::isLinkUp() const
{
    return m_ssh && !m_aborted && ssh_is_connected(m_ssh) && !(ssh_get_status(m_ssh) & (SSH_CLOSED | SSH_CLOSED_ERROR));
}

QString SFTPSession::refuseMalformedReply(const QString &detail)
{
    log(SystemLog::Type::Error, QStringLiteral("The server broke the SFTP protocol: ") + detail);
    abort(QStringLiteral("The server sent a malformed SFTP message (%1)").arg(detail));
    return sshErrorText();
}

std::optional<QString> SFTPSession::refusedHandle(qsizetype length)
{
    // A server's handles are a few bytes.
    if (length <= SFTPUploadChannel::maxHandleLength)
        return std::nullopt;
    return refuseMalformedReply(QStringLiteral("a handle of %1 bytes").arg(length));
}

QString SFTPSession::sftpErrorText()
{
    if (!m_sftp || !isLinkUp())
        return sshErrorText();
    // The library reports a status the server sent as a request denied; anything it calls fatal
    // while the connection is up is a reply it could not read.
    if (ssh_get_error_code(m_ssh) == SSH_FATAL) {
        // A server whose SFTP program ended has nothing more to say on this connection either.
        if (m_sftp->channel && (ssh_channel_is_eof(m_sftp->channel) || ssh_channel_is_closed(m_sftp->channel))) {
            log(SystemLog::Type::Error, QStringLiteral("The server closed the SFTP channel"));
            abort(QStringLiteral("The server closed the SFTP channel"));
            return sshErrorText();
        }
        return refuseMalformedReply(QString::fromUtf8(ssh_get_error(m_ssh)));
    }
    switch (sftp_get_error(m_sftp)) {
    case SSH_FX_EOF: return QStringLiteral("End of file");
    case SSH_FX_NO_SUCH_FILE: return QStringLiteral("No such file");
    case SSH_FX_PERMISSION_DENIED: return QStringLiteral("Permission denied");
    case SSH_FX_FAILURE: return QStringLiteral("Failure");
    case SSH_FX_BAD_MESSAGE: return QStringLiteral("Bad message");
    case SSH_FX_NO_CONNECTION: return QStringLiteral("No connection");
    case SSH_FX_CONNECTION_LOST: return QStringLiteral("Connection lost");
    case SSH_FX_OP_UNSUPPORTED: return QStringLiteral("Operation unsupported");
    case SSH_FX_FILE_ALREADY_EXISTS: return QStringLiteral("File already exists");
    default: return sshErrorText();
    }
}

// The TCP connection is ours, not the library's: its errors are shown as they are ("Connection
// refused", "No route to host"), and abort() can cut it from another thread at any moment,
// also while the server has not said a word yet.
SFTPResult<int> SFTPSession::openSocket(const QString &host, qint64 port)
{
    const QString where = QStringLiteral("%1:%2").arg(host).arg(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const QByteArray hostText = host.toUtf8();
    const QByteArray portText = QByteArray::number(port);
    if (const int rc = ::getaddrinfo(hostText.constData(), portText.constData(), &hints, &found); rc != 0) {
        const QString reason = rc == EAI_SYSTEM ? errnoText(errno) : QString::fromLocal8Bit(::gai_strerror(rc));
        return SFTPError::connectionFailed(QStringLiteral("The server %1 could not be found: %2").arg(host, reason));
    }
    QString failure;
    const qint64 deadline = nowMs() + connectTimeoutSeconds * 1000;
    for (addrinfo *address = found; address; address = address->ai_next) {
        const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                address->ai_protocol);
        if (fd < 0) {
            failure = errnoText(errno);
            continue;
        }
        {
            std::lock_guard lock(m_socketMutex);
            m_socket = fd;
        }
        int error = 0;
        if (::connect(fd, address->ai_addr, address->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                error = ETIMEDOUT;
                while (!m_aborted && nowMs() < deadline) {
                    pollfd waiting{fd, POLLOUT, 0};
                    const int ready = ::poll(&waiting, 1, int(std::min<qint64>(100, deadline - nowMs())));
                    if (ready < 0 && errno != EINTR) {
                        error = errno;
                        break;
                    }
                    if (ready > 0) {
                        socklen_t length = sizeof(error);
                        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                            error = errno;
                        break;
                    }
                }
            }
        }
        if (m_aborted) {
            ::freeaddrinfo(found);
            closeSocket();
            return SFTPError::connectionFailed(sshErrorText());
        }
        if (error == 0) {
            ::freeaddrinfo(found);
            const int flags = ::fcntl(fd, F_GETFL);
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            // Requests are small and many are in flight: waiting to coalesce them only adds latency.
            const int noDelay = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
            return fd;
        }
        failure = error == ETIMEDOUT
            ? QStringLiteral("The server did not answer within %1 seconds").arg(connectTimeoutSeconds)
            : errnoText(error);
        closeSocket();
    }
    ::freeaddrinfo(found);
    return SFTPError::connectionFailed(QStringLiteral("Could not connect to %1: %2").arg(where, failure));
}

SFTPResult<> SFTPSession::connectTransport(const QString &host, qint64 port, const QString &username)
{
    if (port < 1 || port > 65535)
        return SFTPError::connectionFailed(QStringLiteral("The port %1 is not between 1 and 65535").arg(port));
    closeConnection();
    const SFTPResult<int> socket = openSocket(host, port);
    if (!socket)
        return socket.failure<std::monostate>();
    m_ssh = ssh_new();
    if (!m_ssh) {
        closeSocket();
        return SFTPError::connectionFailed(QStringLiteral("Out of memory"));
    }
    // The library gets a descriptor of its own; ours stays open for abort() until the library
    // is done.
    socket_t libraryFd = ::fcntl(socket.value(), F_DUPFD_CLOEXEC, 0);
    if (libraryFd < 0) {
        const QString text = errnoText(errno);
        closeConnection();
        return SFTPError::connectionFailed(text);
    }
    struct stat socketInfo {};
    m_socketInode = ::fstat(libraryFd, &socketInfo) == 0 ? socketInfo.st_ino : 0;
    m_libraryFd = libraryFd;
    const QByteArray hostText = host.toUtf8();
    const QByteArray userText = username.toUtf8();
    const unsigned int portNumber = static_cast<unsigned int>(port);
    const long timeout = connectTimeoutSeconds;
    // The saved fields are the whole truth: no ~/.ssh/config rewrites host, port or user.
    const bool processConfig = false;
    // The library finds the home folder through the password database; the user's HOME decides.
    const QByteArray sshDir = QFile::encodeName(QDir::homePath() + QStringLiteral("/.ssh"));
    const QByteArray knownHosts = sshDir + "/known_hosts";
    ssh_options_set(m_ssh, SSH_OPTIONS_FD, &libraryFd);
    ssh_options_set(m_ssh, SSH_OPTIONS_HOST, hostText.constData());
    ssh_options_set(m_ssh, SSH_OPTIONS_PORT, &portNumber);
    ssh_options_set(m_ssh, SSH_OPTIONS_USER, userText.constData());
    ssh_options_set(m_ssh, SSH_OPTIONS_TIMEOUT, &timeout);
    ssh_options_set(m_ssh, SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
    ssh_options_set(m_ssh, SSH_OPTIONS_SSH_DIR, sshDir.constData());
    ssh_options_set(m_ssh, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData());
    if (ssh_connect(m_ssh) != SSH_OK) {
        const QString text = sshErrorText();
        closeConnection();
        return SFTPError::connectionFailed(text);
    }
    return {};
}

SFTPHostKeyCheck SFTPSession::checkHostKey(const QString &host, qint64 port)
{
    SFTPHostKeyCheck check;
    check.host = host;
    check.port = port;
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(m_ssh, &key) == SSH_OK) {
        if (const char *type = ssh_key_type_to_char(ssh_key_type(key)))
            check.keyType = QString::fromLatin1(type);
        unsigned char *hash = nullptr;
        size_t length = 0;
        if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == SSH_OK) {
            char *text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
            if (text)
                check.fingerprint = QString::fromLatin1(text);
            ssh_string_free_char(text);
            ssh_clean_pubkey_hash(&hash);
        }
        ssh_key_free(key);
    }
    switch (ssh_session_is_known_server(m_ssh)) {
    case SSH_KNOWN_HOSTS_OK: check.outcome = SFTPHostKeyCheck::Outcome::known; break;
    case SSH_KNOWN_HOSTS_CHANGED: check.outcome = SFTPHostKeyCheck::Outcome::changed; break;
    case SSH_KNOWN_HOSTS_OTHER: check.outcome = SFTPHostKeyCheck::Outcome::otherType; break;
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND: check.outcome = SFTPHostKeyCheck::Outcome::unknown; break;
    case SSH_KNOWN_HOSTS_ERROR: check.outcome = SFTPHostKeyCheck::Outcome::unreadable; break;
    }
    if (check.fingerprint.isEmpty())
        check.outcome = SFTPHostKeyCheck::Outcome::unreadable;
    return check;
}

namespace {

// The login methods a server offers, as its own words.
QString offeredMethods(int methods)
{
    QStringList names;
    if (methods & SSH_AUTH_METHOD_PUBLICKEY)
        names << QStringLiteral("publickey");
    if (methods & SSH_AUTH_METHOD_PASSWORD)
        names << QStringLiteral("password");
    if (methods & SSH_AUTH_METHOD_INTERACTIVE)
        names << QStringLiteral("keyboard-interactive");
    if (methods & SSH_AUTH_METHOD_HOSTBASED)
        names << QStringLiteral("hostbased");
    if (methods & SSH_AUTH_METHOD_GSSAPI_MIC)
        names << QStringLiteral("gssapi-with-mic");
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}

} // namespace

int SFTPSession::answerPasswordPrompts(const QByteArray &password)
{
    // A server that offers only keyboard-interactive login asks for the password as a prompt
    // that hides what is typed. The password answers the first such prompt; a round that asks for
    // anything else (a code, a visible answer) cannot be answered here and ends the login.
    bool answered = false;
    int rc = ssh_userauth_kbdint(m_ssh, nullptr, nullptr);
    for (int round = 0; rc == SSH_AUTH_INFO && round < 8; ++round) {
        const int prompts = ssh_userauth_kbdint_getnprompts(m_ssh);
        for (int i = 0; i < prompts; ++i) {
            char echo = 0;
            ssh_userauth_kbdint_getprompt(m_ssh, static_cast<unsigned>(i), &echo);
            if (echo || answered)
                return SSH_AUTH_PARTIAL;
            if (ssh_userauth_kbdint_setanswer(m_ssh, static_cast<unsigned>(i), password.constData()) < 0)
                return SSH_AUTH_ERROR;
            answered = true;
        }
        rc = ssh_userauth_kbdint(m_ssh, nullptr, nullptr);
    }
    return rc == SSH_AUTH_INFO ? SSH_AUTH_DENIED : rc;
}

SFTPResult<> SFTPSession::authenticate(const Login &login)
{
    // Asking with no method first gives the methods the server offers (or lets in a login that
    // needs none).
    int rc = ssh_userauth_none(m_ssh, nullptr);
    if (rc == SSH_AUTH_SUCCESS)
        return {};
    if (rc == SSH_AUTH_ERROR)
        return SFTPError::connectionFailed(sshErrorText());
    const int methods = ssh_userauth_list(m_ssh, nullptr);
    const auto notOffered = [methods](const QString &method) {
        return SFTPError::connectionFailed(QStringLiteral("Authentication failed: the server does not accept %1 login; "
                                                          "it offers: %2")
                                               .arg(method, offeredMethods(methods)));
    };
    if (login.authMethod.kind() == SFTPAuthMethod::Case::publicKey) {
        if (methods != 0 && !(methods & SSH_AUTH_METHOD_PUBLICKEY))
            return notOffered(QStringLiteral("key"));
        const QByteArray path = QFile::encodeName(login.authMethod.keyPath());
        QByteArray passphrase = login.secret ? login.secret->toUtf8() : QByteArray();
        ssh_key key = nullptr;
        const int imported = ssh_pki_import_privkey_file(path.constData(), login.secret ? passphrase.constData() : nullptr,
                                                         nullptr, nullptr, &key);
        passphrase.fill('\0');
        if (imported != SSH_OK) {
            return SFTPError::connectionFailed(
                QStringLiteral("Authentication failed: the key file %1 could not be read, or its passphrase is missing "
                               "or wrong")
                    .arg(login.authMethod.keyPath()));
        }
        rc = ssh_userauth_publickey(m_ssh, nullptr, key);
        ssh_key_free(key);
    } else {
        const bool byPassword = methods == 0 || (methods & SSH_AUTH_METHOD_PASSWORD);
        const bool byPrompts = methods & SSH_AUTH_METHOD_INTERACTIVE;
        if (!byPassword && !byPrompts)
            return notOffered(QStringLiteral("password"));
        QByteArray password = login.secret.value_or(QString()).toUtf8();
        rc = byPassword ? ssh_userauth_password(m_ssh, nullptr, password.constData()) : SSH_AUTH_DENIED;
        if (rc == SSH_AUTH_DENIED && byPrompts)
            rc = answerPasswordPrompts(password);
        password.fill('\0');
    }
    switch (rc) {
    case SSH_AUTH_SUCCESS: return {};
    case SSH_AUTH_DENIED: return SFTPError::connectionFailed(QStringLiteral("Authentication failed: access denied"));
    case SSH_AUTH_PARTIAL:
        return SFTPError::connectionFailed(QStringLiteral("Authentication failed: the server asks for a further step"));
    default: return SFTPError::connectionFailed(sshErrorText());
    }
}

SFTPResult<> SFTPSession::open(const Login &login, SFTPHostKeyCheck *hostKey)
{
    SFTPResult<> transport = connectTransport(login.host, login.port, login.username);
    if (!transport)
        return transport;
    // No secret leaves this machine before the server has shown the key we know it by.
    const SFTPHostKeyCheck check = checkHostKey(login.host, login.port);
    if (hostKey)
        *hostKey = check;
    QString refusal;
    switch (check.outcome) {
    case SFTPHostKeyCheck::Outcome::known: break;
    case SFTPHostKeyCheck::Outcome::unknown:
        refusal = QStringLiteral("The host key of %1 is not known (%2). Connect only after checking and accepting "
                                 "this key.")
                      .arg(check.displayHost(), check.fingerprint);
        break;
    case SFTPHostKeyCheck::Outcome::changed:
        refusal = QStringLiteral("The host key of %1 has changed (%2). The server may not be the one you saved, so "
                                 "the connection was refused.")
                      .arg(check.displayHost(), check.fingerprint);
        break;
    case SFTPHostKeyCheck::Outcome::otherType:
        refusal = QStringLiteral("The host key of %1 (%2) is of a type the known hosts do not record for it, so the "
                                 "connection was refused.")
                      .arg(check.displayHost(), check.fingerprint);
        break;
    case SFTPHostKeyCheck::Outcome::unreadable:
        refusal = QStringLiteral("The host key of %1 (%2) could not be checked against the known hosts: %3")
                      .arg(check.displayHost(), check.fingerprint.isEmpty() ? QStringLiteral("no fingerprint")
                                                                            : check.fingerprint,
                           sshErrorText());
        break;
    }
    if (!refusal.isEmpty()) {
        closeConnection();
        return SFTPError::connectionFailed(refusal);
    }
    SFTPResult<> auth = authenticate(login);
    if (!auth) {
        closeConnection();
        return auth;
    }
    m_sftp = sftp_new(m_ssh);
    if (!m_sftp || sftp_init(m_sftp) != SSH_OK) {
        const QString text = QStringLiteral("The SFTP channel could not be opened: ") + sshErrorText();
        closeConnection();
        return SFTPError::connectionFailed(text);
    }
    auto alive = std::make_unique<SFTPSessionLock>();
    m_journal = {SFTPPartialUploads::loginKey(login.username, login.host, login.port), alive->id()};
    {
        std::lock_guard lock(m_socketMutex);
        if (!m_aborted)
            m_alive = std::move(alive);
    }
    const SFTPPartialUploads::Abandoned left = SFTPPartialUploads::abandoned(m_journal.login);
    removePartialUploads(left.files);
    finishInterruptedSwaps(left.swaps);
    return {};
}

bool SFTPSession::exists(const QByteArray &path)
{
    sftp_attributes attributes = sftp_lstat(m_sftp, path.constData());
    sftp_attributes_free(attributes);
    return attributes != nullptr;
}

void SFTPSession::finishInterruptedSwaps(const QList<std::pair<SFTPPartialUploads::Writer, SFTPPartialUploads::Swap>> &swaps)
{
    for (const auto &[writer, swap] : swaps) {
        if (SFTPPartialUploads::isSwapNames(swap)) {
            const bool hasTarget = exists(swap.target);
            const bool hasAside = exists(swap.aside);
            if (hasAside && !hasTarget) {
                // Cut off after the old item stepped aside: it goes back.
                if (rename(SFTPRemoteName::decode(swap.aside), SFTPRemoteName::decode(swap.target)))
                    log(SystemLog::Type::Info, QStringLiteral("Put back %1, which an interrupted replace had moved aside")
                                                   .arg(SFTPRemoteName::decode(swap.target)));
            } else if (hasAside) {
                // Cut off after the new copy took its place: the old item goes.
                remove(SFTPRemoteName::decode(swap.aside));
            }
            if (exists(swap.staged))
                remove(SFTPRemoteName::decode(swap.staged));
        }
        if (!isLinkUp())
            return;
        SFTPPartialUploads::forgetSwap(writer, swap);
    }
}

void SFTPSession::removePartialUploads(const QList<std::pair<SFTPPartialUploads::Writer, QByteArray>> &files)
{
    for (const auto &[writer, path] : files) {
        const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
        if (SFTPPartialUploads::isPartialName(name)) {
            sftp_attributes attributes = sftp_lstat(m_sftp, path.constData());
            const bool plainFile = attributes && attributes->type == SSH_FILEXFER_TYPE_REGULAR;
            sftp_attributes_free(attributes);
            if (plainFile && sftp_unlink(m_sftp, path.constData()) == 0)
                log(SystemLog::Type::Info, QStringLiteral("Removed the unfinished upload ") + SFTPRemoteName::decode(path));
        }
        SFTPPartialUploads::forget(writer, path);
    }
}

SFTPResult<> SFTPSession::trustHostKey(const QString &host, qint64 port, const QString &fingerprint)
{
    SFTPResult<> transport = connectTransport(host, port, QString());
    if (!transport)
        return transport;
    const SFTPHostKeyCheck check = checkHostKey(host, port);
    SFTPResult<> result;
    if (check.fingerprint != fingerprint) {
        result = SFTPError::connectionFailed(
            QStringLiteral("The server %1 now shows the key %2, not the accepted %3; nothing was recorded.")
                .arg(check.displayHost(), check.fingerprint, fingerprint));
    } else if (check.outcome == SFTPHostKeyCheck::Outcome::unknown) {
        QDir().mkpath(QDir::homePath() + QStringLiteral("/.ssh"));
        QFile::setPermissions(QDir::homePath() + QStringLiteral("/.ssh"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (ssh_session_update_known_hosts(m_ssh) != SSH_OK)
            result = SFTPError::connectionFailed(QStringLiteral("The known hosts could not be written: ") + sshErrorText());
        else
            log(SystemLog::Type::Info, QStringLiteral("Recorded the host key of %1 (%2)").arg(check.displayHost(), fingerprint));
    } else if (check.outcome != SFTPHostKeyCheck::Outcome::known) {
        // A recorded key that differs is never overwritten from here: that is the case the
        // check exists for, and the user has to remove the old key knowingly.
        result = SFTPError::connectionFailed(
            QStringLiteral("Another key is recorded for %1; remove it from the known hosts before accepting a new one.")
                .arg(check.displayHost()));
    }
    closeConnection();
    return result;
}

// ---- remote operations ---------------------------------------------------------------------

SFTPResult<QList<SFTPFileItem>> SFTPSession::listDirectory(const QString &path, const QUuid &connectionId,
                                                           const SFTPFirstRowsHandler &firstRows,
                                                           const SFTPCancelFlag &cancel)
{
    auto failed = [&](const QString &text) -> SFTPResult<QList<SFTPFileItem>> {
        log(SystemLog::Type::Error, QStringLiteral("Failed to list directory %1: %2").arg(path, text));
        return SFTPError::operationFailed(text);
    };
    if (!m_sftp || m_closing)
        return failed(QStringLiteral("The connection was closed"));
    sftp_dir dir = sftp_opendir(m_sftp, bytes(path).constData());
    if (!dir)
        return failed(sftpErrorText());
    if (const std::optional<QString> refused = refusedHandle(qsizetype(ssh_string_len(dir->handle)))) {
        sftp_closedir(dir);
        return failed(*refused);
    }
    QList<SFTPFileItem> items;
    qsizetype nameBytes = 0;
    QList<int> links;
    // Stops early: the answer is no longer wanted, or the server does not come to an end.
    const auto stop = [&]() -> std::optional<SFTPResult<QList<SFTPFileItem>>> {
        if (isCancelled(cancel))
            return SFTPResult<QList<SFTPFileItem>>(SFTPError::transferCancelled());
        if (items.size() >= maxListedEntries)
            return failed(QStringLiteral("The server listed more than %1 entries; the listing stopped there")
                              .arg(maxListedEntries));
        if (nameBytes > maxListedNameBytes)
            return failed(QStringLiteral("The server listed names of more than %1 bytes in all; the listing stopped "
                                         "after %2 entries")
                              .arg(maxListedNameBytes)
                              .arg(items.size()));
        return std::nullopt;
    };
    while (sftp_attributes attributes = sftp_readdir(m_sftp, dir)) {
        touch();
        if (std::optional<SFTPResult<QList<SFTPFileItem>>> stopped = stop()) {
            sftp_attributes_free(attributes);
            sftp_closedir(dir);
            return *stopped;
        }
        const char *name = attributes->name;
        if (name && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
            nameBytes += qsizetype(std::strlen(name));
            if (attributes->type == SSH_FILEXFER_TYPE_SYMLINK
                || ((attributes->flags & SSH_FILEXFER_ATTR_PERMISSIONS) && (attributes->permissions & 0170000) == 0120000))
                links.append(int(items.size()));
            items.append(itemFrom(attributes, path, connectionId));
            if (firstRows && items.size() == firstRowsCount)
                firstRows(items);
        }
        sftp_attributes_free(attributes);
    }
    const bool complete = sftp_dir_eof(dir);
    const QString error = complete ? QString() : sftpErrorText();
    sftp_closedir(dir);
    if (!complete)
        return failed(error);
    // A link to a folder is a folder to open, as in the local panes; its own mode keeps the
    // link type so that it still shows as a link.
    for (int index : std::as_const(links)) {
        if (isCancelled(cancel))
            return SFTPError::transferCancelled();
        SFTPFileItem &item = items[index];
        if (sftp_attributes target = sftp_stat(m_sftp, bytes(item.path).constData())) {
            item.isDirectory = (target->flags & SSH_FILEXFER_ATTR_PERMISSIONS) && isFolderMode(target->permissions);
            if (item.isDirectory)
                item.size = 0;
            sftp_attributes_free(target);
        }
        touch();
    }
    return items;
}

SFTPResult<std::optional<SFTPFileItem>> SFTPSession::entryAt(const QString &path, const QUuid &connectionId)
{
    if (!m_sftp || m_closing)
        return SFTPError::operationFailed(QStringLiteral("The connection was closed"));
    sftp_attributes attributes = sftp_lstat(m_sftp, bytes(path).constData());
    if (!attributes) {
        if (isLinkUp() && sftp_get_error(m_sftp) == SSH_FX_NO_SUCH_FILE)
            return std::optional<SFTPFileItem>();
        return SFTPError::operationFailed(sftpErrorText());
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    SFTPFileItem item = itemFrom(attributes, path.left(std::max<qsizetype>(slash, 1)), connectionId);
    item.name = path.mid(slash + 1);
    item.path = path;
    sftp_attributes_free(attributes);
    return std::optional(item);
}

SFTPResult<QString> SFTPSession::homeDirectory()
{
    if (!m_sftp || m_closing)
        return SFTPError::operationFailed(QStringLiteral("The connection was closed"));
    char *path = sftp_canonicalize_path(m_sftp, ".");
    if (!path)
        return SFTPError::operationFailed(sftpErrorText());
    const QString home = QString::fromUtf8(path);
    ssh_string_free_char(path);
    return home;
}

SFTPResult<> SFTPSession::createDirectory(const QString &path)
{
    const QString error = !m_sftp || m_closing ? QStringLiteral("The connection was closed")
                          : sftp_mkdir(m_sftp, bytes(path).constData(), 0777) != 0 ? sftpErrorText()
                                                                                      : QString();
    if (!error.isEmpty()) {
        log(SystemLog::Type::Error, QStringLiteral("Failed to create directory %1: %2").arg(path, error));
        return SFTPError::operationFailed(error);
    }
    log(SystemLog::Type::Info, QStringLiteral("Created directory: ") + path);
    return {};
}

SFTPResult<> SFTPSession::rename(const QString &from, const QString &to)
{
    QString error;
    if (!m_sftp || m_closing) {
        error = QStringLiteral("The connection was closed");
    } else if (sftp_attributes existing = sftp_lstat(m_sftp, bytes(to).constData())) {
        // A rename never replaces another entry, whatever the server would allow.
        sftp_attributes_free(existing);
        error = QStringLiteral("An item named %1 already exists").arg(to);
    } else if (sftp_rename(m_sftp, bytes(from).constData(), bytes(to).constData()) != 0) {
        error = sftpErrorText();
    }
    if (!error.isEmpty()) {
        log(SystemLog::Type::Error, QStringLiteral("Failed to rename %1: %2").arg(from, error));
        return SFTPError::operationFailed(error);
    }
    log(SystemLog::Type::Info, QStringLiteral("Renamed %1 to %2").arg(from, to));
    return {};
}

SFTPResult<> SFTPSession::removeTree(const QString &path, const SFTPCancelFlag &cancel)
{
    const QByteArray encoded = bytes(path);
    sftp_dir dir = sftp_opendir(m_sftp, encoded.constData());
    if (!dir)
        return SFTPError::operationFailed(sftpErrorText());
    if (const std::optional<QString> refused = refusedHandle(qsizetype(ssh_string_len(dir->handle)))) {
        sftp_closedir(dir);
        return SFTPError::operationFailed(*refused);
    }
    QList<std::pair<QString, bool>> children;
    qsizetype nameBytes = 0;
    while (sftp_attributes attributes = sftp_readdir(m_sftp, dir)) {
        touch();
        // A listing that does not come to an end stops at a Cancel, and at the listing's limits.
        std::optional<SFTPError> stop;
        if (isCancelled(cancel))
            stop = SFTPError::transferCancelled();
        else if (children.size() >= maxListedEntries || nameBytes > maxListedNameBytes)
            stop = SFTPError::operationFailed(
                QStringLiteral("%1: the server listed more entries than one listing may hold; they were not removed")
                    .arg(path));
        if (stop) {
            sftp_attributes_free(attributes);
            sftp_closedir(dir);
            return *stop;
        }
        const char *name = attributes->name;
        nameBytes += name ? qsizetype(std::strlen(name)) : 0;
        if (name && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
            const bool folder = (attributes->flags & SSH_FILEXFER_ATTR_PERMISSIONS) && isFolderMode(attributes->permissions);
            children.append({joinRemote(path, SFTPRemoteName::decode(name)), folder});
        }
        sftp_attributes_free(attributes);
    }
    const bool complete = sftp_dir_eof(dir);
    const QString listError = complete ? QString() : sftpErrorText();
    sftp_closedir(dir);
    if (!complete)
        return SFTPError::operationFailed(listError);
    for (const auto &[child, folder] : children) {
        touch();
        if (m_closing)
            return SFTPError::operationFailed(QStringLiteral("The connection was closed"));
        if (isCancelled(cancel))
            return SFTPError::transferCancelled();
        if (folder) {
            static thread_local int depth = 0;
            if (depth >= maxFolderDepth)
                return SFTPError::operationFailed(
                    QStringLiteral("%1: more than %2 folders deep; not removed").arg(child).arg(maxFolderDepth));
            ++depth;
            SFTPResult<> removed = removeTree(child, cancel);
            --depth;
            if (!removed)
                return removed;
        } else if (sftp_unlink(m_sftp, bytes(child).constData()) != 0) {
            return SFTPError::operationFailed(QStringLiteral("%1: %2").arg(child, sftpErrorText()));
        }
    }
    if (sftp_rmdir(m_sftp, encoded.constData()) != 0)
        return SFTPError::operationFailed(sftpErrorText());
    return {};
}

SFTPResult<> SFTPSession::remove(const QString &path, const SFTPCancelFlag &cancel)
{
    SFTPResult<> result;
    if (isCancelled(cancel)) {
        result = SFTPError::transferCancelled();
    } else if (!m_sftp || m_closing) {
        result = SFTPError::operationFailed(QStringLiteral("The connection was closed"));
    } else if (sftp_attributes attributes = sftp_lstat(m_sftp, bytes(path).constData())) {
        const bool folder = (attributes->flags & SSH_FILEXFER_ATTR_PERMISSIONS) && isFolderMode(attributes->permissions);
        sftp_attributes_free(attributes);
        if (folder)
            result = removeTree(path, cancel);
        else if (sftp_unlink(m_sftp, bytes(path).constData()) != 0)
            result = SFTPError::operationFailed(sftpErrorText());
    } else {
        result = SFTPError::operationFailed(sftpErrorText());
    }
    if (!result) {
        if (result.error()->kind() == SFTPError::Case::transferCancelled)
            log(SystemLog::Type::Info, QStringLiteral("Stopped removing %1: cancelled").arg(path));
        else
            log(SystemLog::Type::Error, QStringLiteral("Failed to remove %1: %2").arg(path, result.error()->payload()));
        return result;
    }
    log(SystemLog::Type::Info, QStringLiteral("Removed: ") + path);
    return result;
}

void SFTPSession::noteReplace(const QString &staged, const QString &target, const QString &aside)
{
    SFTPPartialUploads::rememberSwap(m_journal, {bytes(target), bytes(aside), bytes(staged)});
}

SFTPResult<> SFTPSession::abandonReplace(const QString &staged, const QString &target, const QString &aside)
{
    SFTPResult<> removed;
    if (m_sftp && !m_closing && exists(bytes(staged)))
        removed = remove(staged);
    if (m_sftp && isLinkUp())
        SFTPPartialUploads::forgetSwap(m_journal, {bytes(target), bytes(aside), bytes(staged)});
    return removed;
}

SFTPResult<SFTPReplaceOutcome> SFTPSession::replaceWithStaged(const QString &staged, const QString &target,
                                                              const QString &aside)
{
    SFTPReplaceOutcome outcome;
    const auto reason = [](const SFTPResult<> &result) {
        return result.error() ? result.error()->payload() : result.errorDescription();
    };
    const SFTPPartialUploads::Swap noted{bytes(target), bytes(aside), bytes(staged)};
    struct Forget {
        SFTPSession &session;
        const SFTPPartialUploads::Swap &swap;
        ~Forget()
        {
            if (session.isLinkUp())
                SFTPPartialUploads::forgetSwap(session.m_journal, swap);
        }
    } forget{*this, noted};
    if (const SFTPResult<> movedAside = rename(target, aside); !movedAside) {
        outcome.oldKept = true;
        outcome.problem = reason(movedAside);
        remove(staged);
        return outcome;
    }
    if (const SFTPResult<> swapped = rename(staged, target); !swapped) {
        outcome.problem = reason(swapped);
        if (rename(aside, target)) {
            outcome.oldKept = true;
            remove(staged);
        } else {
            outcome.problem += QStringLiteral("; the old item is at %1 and the new one at %2")
                                   .arg(SFTPRemoteName::display(aside), SFTPRemoteName::display(staged));
        }
        return outcome;
    }
    outcome.replaced = true;
    if (const SFTPResult<> removed = remove(aside); !removed)
        outcome.problem = QStringLiteral("replaced, but the old item could not be removed (%1); it is at %2")
                              .arg(reason(removed), SFTPRemoteName::display(aside));
    return outcome;
}

// ---- transfers -----------------------------------------------------------------------------

SFTPUploadChannel *SFTPSession::uploadChannel(QString *error)
{
    if (m_upload && m_upload->isOpen())
        return m_upload.get();
    m_upload = std::make_unique<SFTPUploadChannel>(m_ssh);
    if (!m_upload->open(error)) {
        m_upload.reset();
        return nullptr;
    }
    return m_upload.get();
}

SFTPResult<> SFTPSession::uploadFile(const QString &localPath, const QString &remotePath,
                                     const SFTPProgressHandler &progress, const SFTPCancelFlag &cancel)
{
    log(SystemLog::Type::Info, QStringLiteral("Uploading %1 to %2").arg(localPath, remotePath));
    const QString fileName = localPath.mid(localPath.lastIndexOf(QLatin1Char('/')) + 1);
    QString error;
    int fd = -1;
    SFTPUploadChannel *channel = nullptr;
    std::optional<QByteArray> handle;
    const qsizetype slash = remotePath.lastIndexOf(QLatin1Char('/'));
    const QString remoteName = remotePath.mid(slash + 1);
    // The new contents go to a temporary name beside the target and take its name only when
    // complete, so a failed upload never leaves a half-written file where the old one was.
    const QByteArray temporary = bytes(remotePath.left(slash + 1))
        + NativePath::temporaryName(bytes(remoteName), ".velmora-" + randomSuffix().toLatin1() + ".part");
    const QByteArray target = bytes(remotePath);
    bool noted = false;
    std::deque<std::pair<uint32_t, uint32_t>> inFlight; // request id, bytes

    auto fail = [&](const QString &text, bool cancelled = false) -> SFTPResult<> {
        if (fd >= 0)
            ::close(fd);
        // The answers to writes still under way are of no use now.
        if (channel) {
            for (const auto &[id, length] : inFlight)
                channel->forgetRequest(id);
        }
        QString ignored;
        if (handle && channel && channel->isOpen())
            channel->closeFile(*handle, &ignored);
        bool removed = false;
        if (handle) {
            if (channel && channel->isOpen())
                removed = channel->remove(temporary, &ignored);
            else if (m_sftp && !m_closing && isLinkUp())
                removed = sftp_unlink(m_sftp, temporary.constData()) == 0;
        }
        // A file the server still has is removed by the next connection of this login.
        if (noted && (removed || !handle))
            SFTPPartialUploads::forget(m_journal, temporary);
        log(SystemLog::Type::Error, QStringLiteral("Failed to upload %1: %2").arg(localPath, text));
        return cancelled ? SFTPError::transferCancelled() : SFTPError::operationFailed(text);
    };

    if (!m_sftp || m_closing)
        return fail(QStringLiteral("The connection was closed"));
    if (isCancelled(cancel))
        return fail(QStringLiteral("Cancelled"), true);
    struct stat info {};
    const QByteArray localName = bytes(localPath);
    // The type first: opening a named pipe waits for a writer, and a device has no end. The open
    // cannot wait either (the item could have changed since), and what it opened is checked again.
    if (::stat(localName.constData(), &info) != 0)
        return fail(errnoText(errno));
    if (S_ISDIR(info.st_mode))
        return fail(errnoText(EISDIR));
    if (!S_ISREG(info.st_mode))
        return fail(unsupportedKind(info.st_mode) + QStringLiteral("; skipped"));
    fd = ::open(localName.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail(errnoText(errno));
    if (::fstat(fd, &info) != 0)
        return fail(errnoText(errno));
    if (!S_ISREG(info.st_mode))
        return fail(S_ISDIR(info.st_mode) ? errnoText(EISDIR) : unsupportedKind(info.st_mode) + QStringLiteral("; skipped"));
    const qint64 total = static_cast<qint64>(info.st_size);

    channel = uploadChannel(&error);
    if (!channel)
        return fail(error);
    SFTPPartialUploads::remember(m_journal, temporary);
    noted = true;
    // Write, create, truncate; exclusive, so the temporary name never takes over another file.
    // Readable by the owner only until it has its final mode.
    handle = channel->openFile(temporary, 0x02 | 0x08 | 0x10 | 0x20, &error, 0600);
    if (!handle)
        return fail(error);

    std::vector<char> buffer(chunkSize);
    uint64_t offset = 0;
    qint64 written = 0;
    qint64 nextSlice = sliceBytes;
    bool endOfFile = false;
    bool pausing = false;
    while (!endOfFile || !inFlight.empty()) {
        if (m_closing)
            return fail(QStringLiteral("The connection was closed"));
        if (isCancelled(cancel))
            return fail(QStringLiteral("Cancelled"), true);
        while (!endOfFile && !pausing && inFlight.size() < requestsInFlight) {
            const ssize_t n = UniqueFd::readSome(fd, buffer.data(), chunkSize);
            if (n < 0)
                return fail(errnoText(errno));
            if (n == 0) {
                endOfFile = true;
                break;
            }
            uint32_t id = 0;
            if (!channel->sendWrite(*handle, offset, buffer.data(), static_cast<uint32_t>(n), &id, &error))
                return fail(error);
            inFlight.emplace_back(id, static_cast<uint32_t>(n));
            offset += static_cast<uint64_t>(n);
        }
        if (inFlight.empty()) {
            if (pausing) {
                runWaitingQuickWork();
                pausing = false;
            }
            continue;
        }
        const auto [id, length] = inFlight.front();
        inFlight.pop_front();
        if (!channel->waitStatus(id, &error)) {
            // A server whose disk is full answers with a bare "Failure": say what it is, asked
            // before the half-written file goes and frees its room again.
            if (SFTPUploadChannel::isBareFailure(error) && channel->isOpen()) {
                const QString folder = slash < 0 ? QStringLiteral(".") : remotePath.left(std::max<qsizetype>(slash, 1));
                error = SFTPUploadChannel::diskFullReason(error, channel->freeBytes(bytes(folder)),
                                                          static_cast<uint64_t>(std::max<qint64>(total - written, 0)));
            }
            return fail(error);
        }
        touch();
        written += length;
        if (progress)
            progress({written, total, fileName, 0, 1});
        if (written >= nextSlice) {
            nextSlice = written + sliceBytes;
            pausing = quickWorkWaiting();
        }
    }
    ::close(fd);
    fd = -1;
    // Done only once the server has the file closed: a failed close can mean lost data.
    const QByteArray openHandle = *handle;
    handle.reset();
    if (!channel->closeFile(openHandle, &error)) {
        handle = openHandle; // so that the failure path removes the temporary file
        return fail(error);
    }
    handle = openHandle;
    // The source's permission bits (never more) and times, as a copy keeps them.
    // Sent ahead of the rename, whose answer comes after its own.
    QString ignored;
    uint32_t attributesId = 0;
    const bool attributesSent = channel->sendModeAndTimes(temporary, info.st_mode & 0777,
                                                          static_cast<uint32_t>(info.st_atim.tv_sec),
                                                          static_cast<uint32_t>(info.st_mtim.tv_sec), &attributesId, &ignored);
    const bool renamed = channel->renameReplacing(temporary, target, &error);
    if (attributesSent)
        channel->waitStatus(attributesId, &ignored);
    if (!renamed) {
        QString cleanup;
        if (channel->remove(temporary, &cleanup))
            SFTPPartialUploads::forget(m_journal, temporary);
        handle.reset();
        log(SystemLog::Type::Error, QStringLiteral("Failed to upload %1: %2").arg(localPath, error));
        return SFTPError::operationFailed(error);
    }
    SFTPPartialUploads::forget(m_journal, temporary);
    log(SystemLog::Type::Info, QStringLiteral("Uploaded %1 (%2 bytes)").arg(fileName).arg(written));
    return {};
}

SFTPResult<> SFTPSession::downloadFile(const QString &remotePath, const QString &localPath,
                                       const SFTPProgressHandler &progress, const SFTPCancelFlag &cancel, bool followGrowth)
{
    // The folder the user chose is taken as it is; below it nothing is reached through a path.
    const QByteArray local = bytes(localPath);
    const UniqueFd folder(::open(NativePath::parentFolder(local).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isValid()) {
        const QString error = errnoText(errno);
        log(SystemLog::Type::Info, QStringLiteral("Downloading %1 to %2").arg(remotePath, localPath));
        log(SystemLog::Type::Error, QStringLiteral("Failed to download %1: %2").arg(remotePath, error));
        return SFTPError::operationFailed(error);
    }
    return downloadFileAt(remotePath, folder.get(), NativePath::fileName(local), localPath, progress, cancel, followGrowth);
}

qint64 SFTPSession::growthAllowance(qint64 announced)
{
    return std::max<qint64>(4 * 1024 * 1024, announced / 8);
}


SFTPResult<> SFTPSession::downloadFileAt(const QString &remotePath, int folderFd, const QByteArray &name,
                                         const QString &localPath, const SFTPProgressHandler &progress,
                                         const SFTPCancelFlag &cancel, bool followGrowth)
{
    log(SystemLog::Type::Info, QStringLiteral("Downloading %1 to %2").arg(remotePath, localPath));
    sftp_file file = nullptr;
    int fd = -1;
    QByteArray temporary;
    std::deque<std::pair<uint32_t, std::pair<uint64_t, uint32_t>>> inFlight; // id, (offset, length)
    std::vector<char> buffer(chunkSize);

    auto fail = [&](const QString &text, bool cancelled = false) -> SFTPResult<> {
        if (fd >= 0)
            ::close(fd);
        if (!temporary.isEmpty())
            ::unlinkat(folderFd, temporary.constData(), 0);
        if (file) {
            // Collect the answers still on their way, so that none is left queued in the channel.
            if (!m_closing && isLinkUp()) {
                for (const auto &request : inFlight) {
                    file->eof = 0;
                    sftp_async_read(file, buffer.data(), chunkSize, request.first);
                }
            }
            sftp_close(file);
        }
        log(SystemLog::Type::Error, QStringLiteral("Failed to download %1: %2").arg(remotePath, text));
        return cancelled ? SFTPError::transferCancelled() : SFTPError::operationFailed(text);
    };

    if (!m_sftp || m_closing)
        return fail(QStringLiteral("The connection was closed"));
    if (isCancelled(cancel))
        return fail(QStringLiteral("Cancelled"), true);
    const QByteArray remote = bytes(remotePath);
    sftp_attributes attributes = sftp_stat(m_sftp, remote.constData());
    if (!attributes)
        return fail(sftpErrorText());
    touch();
    const qint64 total = (attributes->flags & SSH_FILEXFER_ATTR_SIZE) ? static_cast<qint64>(attributes->size) : 0;
    const bool modeKnown = attributes->flags & SSH_FILEXFER_ATTR_PERMISSIONS;
    const uint32_t remoteMode = modeKnown ? attributes->permissions : 0;
    // The server's permission bits, never more than the user's umask allows.
    const mode_t mode = (modeKnown ? (remoteMode & 0777) : 0666) & ~processUmask();
    std::optional<std::pair<qint64, qint64>> remoteTimes;
    if (attributes->flags & SSH_FILEXFER_ATTR_ACMODTIME)
        remoteTimes = std::pair<qint64, qint64>(attributes->atime, attributes->mtime);
    sftp_attributes_free(attributes);
    if (modeKnown && isFolderMode(remoteMode))
        return fail(errnoText(EISDIR));
    // A pipe would hold the server's side until someone wrote to it, and a device has no end:
    // only regular files are opened.
    if (modeKnown && (remoteMode & 0170000) != 0100000)
        return fail(unsupportedKind(remoteMode) + QStringLiteral("; skipped"));
    file = sftp_open(m_sftp, remote.constData(), O_RDONLY, 0);
    if (!file)
        return fail(sftpErrorText());
    if (const std::optional<QString> refused = refusedHandle(qsizetype(ssh_string_len(file->handle))))
        return fail(*refused);
    touch();

    // The download lands in a temporary file beside the target and replaces it by rename only
    // when complete: the earlier file stays whole on any failure, and a link at the target is
    // replaced rather than followed.
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = NativePath::temporaryName(name, ".velmora-" + randomSuffix().toLatin1());
        fd = ::openat(folderFd, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && (errno != EEXIST || attempt > 100)) {
            const int error = errno;
            temporary.clear();
            return fail(errnoText(error));
        }
    }
    ::fchmod(fd, mode);

    // The size the server reported is asked for in many requests at once; past it (or when no
    // size came) one request at a time until a read returns nothing, so a file that grew is
    // fetched whole and the end is seen without a flood of empty answers. A file that keeps
    // growing (or a server whose size was wrong) is taken only up to an allowance past the
    // announced size, unless the caller follows a growing file.
    const bool sizeKnown = total > 0;
    const qint64 allowance = growthAllowance(total);
    const qint64 limit = followGrowth || total > std::numeric_limits<qint64>::max() - allowance
        ? std::numeric_limits<qint64>::max()
        : total + allowance;
    uint64_t requested = 0;
    uint32_t requestSize = chunkSize; // smaller once the server answered with less
    qint64 received = 0;
    qint64 nextSlice = sliceBytes;
    bool pausing = false;
    auto collectInFlight = [&] {
        // An answer of "end of file" makes the library skip later answers; they are collected
        // anyway so that none stays queued in the channel.
        for (const auto &request : inFlight) {
            file->eof = 0;
            sftp_async_read(file, buffer.data(), chunkSize, request.first);
        }
        file->eof = 0;
        inFlight.clear();
    };
    // Reads the range sequentially; false with `ended` when the file ends first.
    // A server may answer with a byte at a time: each answer is looked at for a Cancel.
    auto readRange = [&](uint64_t offset, uint32_t length, bool *ended, QString *error) -> bool {
        while (length > 0) {
            if (m_closing || isCancelled(cancel))
                return *error = QString(), false;
            if (sftp_seek64(file, offset) != 0)
                return *error = sftpErrorText(), false;
            const int id = sftp_async_read_begin(file, length);
            if (id < 0)
                return *error = sftpErrorText(), false;
            const int got = sftp_async_read(file, buffer.data(), length, static_cast<uint32_t>(id));
            if (got < 0)
                return *error = sftpErrorText(), false;
            touch();
            if (got == 0) {
                *ended = true;
                return true;
            }
            if (!UniqueFd::writeAll(fd, buffer.data(), static_cast<size_t>(got)))
                return *error = errnoText(errno), false;
            received += got;
            offset += static_cast<uint64_t>(got);
            length -= static_cast<uint32_t>(got);
            if (progress)
                progress({received, std::max(total, received), remotePath, 0, 1});
        }
        return true;
    };
    // A read that did not finish: failed, cancelled, or its connection closing.
    const auto stopped = [&](const QString &error) {
        if (m_closing)
            return fail(QStringLiteral("The connection was closed"));
        if (isCancelled(cancel))
            return fail(QStringLiteral("Cancelled"), true);
        return fail(error);
    };
    for (;;) {
        if (m_closing)
            return fail(QStringLiteral("The connection was closed"));
        if (isCancelled(cancel))
            return fail(QStringLiteral("Cancelled"), true);
        while (sizeKnown && !pausing && inFlight.size() < requestsInFlight && requested < static_cast<uint64_t>(total)) {
            const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(requestSize, total - requested));
            if (sftp_seek64(file, requested) != 0)
                return fail(sftpErrorText());
            const int id = sftp_async_read_begin(file, length);
            if (id < 0)
                return fail(sftpErrorText());
            inFlight.emplace_back(static_cast<uint32_t>(id), std::make_pair(requested, length));
            requested += length;
        }
        if (inFlight.empty()) {
            if (pausing) {
                runWaitingQuickWork();
                pausing = false;
                continue;
            }
            if (received >= limit)
                return fail(QStringLiteral("The file is larger than the server reported (%1 bytes); the download stopped "
                                           "after %2 bytes")
                                .arg(total)
                                .arg(received));
            bool ended = false;
            QString error;
            const qint64 before = received;
            const uint32_t length = static_cast<uint32_t>(std::min<qint64>(requestSize, limit - received));
            if (!readRange(static_cast<uint64_t>(received), length, &ended, &error))
                return stopped(error);
            if (ended && received == before)
                break;
            requested = static_cast<uint64_t>(received);
            if (received >= nextSlice) {
                nextSlice = received + sliceBytes;
                pausing = quickWorkWaiting();
            }
            continue;
        }
        const auto [id, request] = inFlight.front();
        inFlight.pop_front();
        const int n = sftp_async_read(file, buffer.data(), request.second, id);
        if (n < 0)
            return fail(sftpErrorText());
        touch();
        bool ended = n == 0;
        if (n > 0) {
            if (!UniqueFd::writeAll(fd, buffer.data(), static_cast<size_t>(n)))
                return fail(errnoText(errno));
            received += n;
            if (progress)
                progress({received, total, remotePath, 0, 1});
            // A short answer before the end: the answers to the later requests are taken in turn
            // and dropped, and the reads go on from here in requests of the size the server
            // gives. (The rest of the range asked for at once would take the later answers out
            // of turn, and the library then waits for more of them than are on their way.)
            if (static_cast<uint32_t>(n) < request.second) {
                collectInFlight();
                requested = static_cast<uint64_t>(received);
                requestSize = static_cast<uint32_t>(n);
                continue;
            }
        }
        if (ended) {
            // The file is shorter than it was: what is there has been written.
            collectInFlight();
            break;
        }
        if (received >= nextSlice) {
            nextSlice = received + sliceBytes;
            pausing = quickWorkWaiting();
        }
    }
    if (remoteTimes) {
        const timespec times[2] = {{static_cast<time_t>(remoteTimes->first), 0},
                                   {static_cast<time_t>(remoteTimes->second), 0}};
        ::futimens(fd, times);
    }
    if (::close(fd) != 0) {
        fd = -1;
        return fail(errnoText(errno));
    }
    fd = -1;
    if (::renameat(folderFd, temporary.constData(), folderFd, name.constData()) != 0)
        return fail(errnoText(errno));
    temporary.clear();
    sftp_close(file);
    file = nullptr;
    if (received > total && sizeKnown)
        log(SystemLog::Type::Info, QStringLiteral("Downloaded %1 (%2 bytes; the server had reported %3)")
                                       .arg(remotePath)
                                       .arg(received)
                                       .arg(total));
    else
        log(SystemLog::Type::Info, QStringLiteral("Downloaded %1 (%2 bytes)").arg(remotePath).arg(received));
    return {};
}

// What a folder transfer met on its way: the entries that failed (each with its reason) and
// whether it had to stop (cancelled, or the connection went).
struct SFTPSession::FolderReport {
    QStringList failures;
    std::optional<SFTPError> stop;
};

namespace {

QString relativeName(const QString &prefix, const QString &name)
{
    return prefix.isEmpty() ? SFTPRemoteName::display(name) : prefix + QLatin1Char('/') + SFTPRemoteName::display(name);
}

} // namespace

SFTPResult<> SFTPSession::finishFolder(const FolderReport &report, const QString &what)
{
    if (report.stop)
        return *report.stop;
    if (report.failures.isEmpty())
        return {};
    QString text = report.failures.size() == 1
        ? QStringLiteral("1 item could not be %1: ").arg(what)
        : QStringLiteral("%1 items could not be %2: ").arg(report.failures.size()).arg(what);
    // Every failure goes to the log when the error names only the first ones.
    const QString all = report.failures.join(QStringLiteral("; "));
    const QString named = SFTPError::namedFailures(report.failures, QStringLiteral("; "));
    if (named != all)
        log(SystemLog::Type::Error, text + all);
    return SFTPError::operationFailed(text + named);
}

SFTPResult<> SFTPSession::uploadDirectory(const QString &localPath, const QString &remotePath,
                                          const SFTPProgressHandler &progress, const SFTPCancelFlag &cancel, bool merge)
{
    struct stat info {};
    if (::stat(bytes(localPath).constData(), &info) != 0)
        return PlatformError::fromErrno(errno, localPath);
    // The folder stays the user's own until its contents are in; then it takes the source's mode.
    if (!m_sftp || m_closing || sftp_mkdir(m_sftp, bytes(remotePath).constData(), 0700) != 0) {
        bool existing = false;
        if (merge && m_sftp && !m_closing) {
            sftp_attributes attributes = sftp_lstat(m_sftp, bytes(remotePath).constData());
            existing = attributes && attributes->type == SSH_FILEXFER_TYPE_DIRECTORY;
            sftp_attributes_free(attributes);
        }
        if (!existing) {
            const QString error = !m_sftp || m_closing ? QStringLiteral("The connection was closed") : sftpErrorText();
            log(SystemLog::Type::Error, QStringLiteral("Failed to create directory %1: %2").arg(remotePath, error));
            return SFTPError::operationFailed(error);
        }
    } else {
        log(SystemLog::Type::Info, QStringLiteral("Created directory: ") + remotePath);
    }
    FolderReport report;
    uploadTree(localPath, remotePath, progress, cancel, merge, report);
    if (!report.stop && isLinkUp()) {
        sftp_attributes_struct attributes {};
        attributes.flags = SSH_FILEXFER_ATTR_PERMISSIONS | SSH_FILEXFER_ATTR_ACMODTIME;
        attributes.permissions = info.st_mode & 0777;
        attributes.atime = static_cast<uint32_t>(info.st_atim.tv_sec);
        attributes.mtime = static_cast<uint32_t>(info.st_mtim.tv_sec);
        sftp_setstat(m_sftp, bytes(remotePath).constData(), &attributes);
    }
    return finishFolder(report, QStringLiteral("uploaded"));
}

void SFTPSession::uploadTree(const QString &localPath, const QString &remotePath, const SFTPProgressHandler &progress,
                             const SFTPCancelFlag &cancel, bool merge, FolderReport &report)
{
    static thread_local QString prefix;
    const QByteArray folder = bytes(localPath);
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    DIR *dir = folderFd >= 0 ? ::fdopendir(folderFd) : nullptr;
    if (!dir) {
        if (folderFd >= 0)
            ::close(folderFd);
        report.failures.append(QStringLiteral("%1 (%2)").arg(prefix.isEmpty() ? QStringLiteral(".") : prefix, errnoText(errno)));
        return;
    }
    const HiddenFiles hidden = HiddenFiles::forDirectory(localPath);
    struct Entry {
        QString name;
        struct stat info;
    };
    QList<Entry> entries;
    errno = 0;
    while (dirent *entry = ::readdir(dir)) {
        if (hidden.isHidden(entry->d_name))
            continue; // also "." and ".."
        Entry found{SFTPRemoteName::decode(entry->d_name), {}};
        // Never through a link: a link is sent as a link.
        if (::fstatat(::dirfd(dir), entry->d_name, &found.info, AT_SYMLINK_NOFOLLOW) != 0) {
            report.failures.append(QStringLiteral("%1 (%2)").arg(relativeName(prefix, found.name), errnoText(errno)));
            continue;
        }
        entries.append(found);
    }
    ::closedir(dir);

    const int totalFiles = static_cast<int>(
        std::count_if(entries.begin(), entries.end(), [](const Entry &e) { return !S_ISDIR(e.info.st_mode); }));
    int finished = 0;
    // Small files go together at the end, several in flight at once.
    QString channelError;
    SFTPUploadChannel *channel = m_sftp && !m_closing ? uploadChannel(&channelError) : nullptr;
    const bool batchable = channel && channel->renamesInOneRequest();
    QList<SFTPFileBatchUpload::File> small;
    // One file on its own (a large one, or one the batch could not take); false when the whole
    // upload stops.
    const auto sendAlone = [&](const QString &local, const QString &remote, const QString &name, const QString &shown) {
        SFTPProgressHandler inner;
        if (progress) {
            inner = [&progress, name, &finished, totalFiles](const SFTPTransferProgress &update) {
                progress({update.bytesTransferred, update.totalBytes, name, finished, totalFiles});
            };
        }
        const SFTPResult<> sent = uploadFile(local, remote, inner, cancel);
        ++finished;
        if (sent)
            return true;
        if (sent.error() && sent.error()->kind() == SFTPError::Case::transferCancelled) {
            report.stop = *sent.error();
            return false;
        }
        report.failures.append(QStringLiteral("%1 (%2)").arg(shown, sent.error() ? sent.error()->payload() : sent.errorDescription()));
        return true;
    };
    for (const Entry &entry : std::as_const(entries)) {
        if (isCancelled(cancel)) {
            report.stop = SFTPError::transferCancelled();
            return;
        }
        if (m_closing || !isLinkUp()) {
            report.stop = SFTPError::operationFailed(sshErrorText());
            return;
        }
        touch();
        const QString local = localPath + QLatin1Char('/') + entry.name;
        const QString remote = joinRemote(remotePath, entry.name);
        const QString shown = relativeName(prefix, entry.name);
        const QByteArray remoteBytes = bytes(remote);
        if (S_ISLNK(entry.info.st_mode)) {
            std::vector<char> target(size_t(std::max<off_t>(entry.info.st_size, 255)) + 2);
            const ssize_t length = ::readlink(bytes(local).constData(), target.data(), target.size() - 1);
            if (length < 0) {
                report.failures.append(QStringLiteral("%1 (%2)").arg(shown, errnoText(errno)));
                continue;
            }
            target[size_t(length)] = '\0';
            if (merge) {
                if (sftp_attributes existing = sftp_lstat(m_sftp, remoteBytes.constData())) {
                    const bool isLink = existing->type == SSH_FILEXFER_TYPE_SYMLINK;
                    sftp_attributes_free(existing);
                    if (isLink)
                        sftp_unlink(m_sftp, remoteBytes.constData());
                }
            }
            if (sftp_symlink(m_sftp, target.data(), remoteBytes.constData()) != 0)
                report.failures.append(QStringLiteral("%1 (a symbolic link the server did not take: %2; skipped)")
                                           .arg(shown, sftpErrorText()));
            continue;
        }
        if (S_ISDIR(entry.info.st_mode)) {
            if (sftp_mkdir(m_sftp, remoteBytes.constData(), 0700) != 0) {
                bool existing = false;
                if (merge) {
                    sftp_attributes attributes = sftp_lstat(m_sftp, remoteBytes.constData());
                    existing = attributes && attributes->type == SSH_FILEXFER_TYPE_DIRECTORY;
                    sftp_attributes_free(attributes);
                }
                if (!existing) {
                    report.failures.append(QStringLiteral("%1 (%2)").arg(shown, sftpErrorText()));
                    continue;
                }
            }
            const QString outer = prefix;
            prefix = shown;
            uploadTree(local, remote, progress, cancel, merge, report);
            prefix = outer;
            if (report.stop)
                return;
            sftp_attributes_struct attributes {};
            attributes.flags = SSH_FILEXFER_ATTR_PERMISSIONS | SSH_FILEXFER_ATTR_ACMODTIME;
            attributes.permissions = entry.info.st_mode & 0777;
            attributes.atime = static_cast<uint32_t>(entry.info.st_atim.tv_sec);
            attributes.mtime = static_cast<uint32_t>(entry.info.st_mtim.tv_sec);
            sftp_setstat(m_sftp, remoteBytes.constData(), &attributes);
            continue;
        }
        if (!S_ISREG(entry.info.st_mode)) {
            report.failures.append(QStringLiteral("%1 (not a regular file; skipped)").arg(shown));
            ++finished;
            continue;
        }
        if (entry.info.st_size <= SFTPFileBatchUpload::smallFileLimit && batchable) {
            small.append({bytes(local), remoteBytes, entry.name, shown});
            continue;
        }
        if (!sendAlone(local, remote, entry.name, shown))
            return;
    }
    if (small.isEmpty())
        return;
    SFTPFileBatchUpload::Hooks hooks;
    hooks.stopping = [this, &cancel] { return isCancelled(cancel) || m_closing; };
    hooks.answered = [this] { touch(); };
    hooks.sent = [&progress, &finished, totalFiles](const SFTPFileBatchUpload::File &file, qint64 size) {
        ++finished;
        if (progress)
            progress({size, size, file.name, finished, totalFiles});
    };
    hooks.quickWorkWaiting = [this] { return quickWorkWaiting(); };
    hooks.runQuickWork = [this] { runWaitingQuickWork(); };
    const SFTPFileBatchUpload::Outcome outcome = SFTPFileBatchUpload(*channel, m_journal, hooks).run(small);
    report.failures.append(outcome.failures);
    if (outcome.broken) {
        report.stop = SFTPError::operationFailed(isLinkUp() ? *outcome.broken : sshErrorText());
        return;
    }
    if (outcome.stopped) {
        report.stop = m_closing ? SFTPError::operationFailed(QStringLiteral("The connection was closed"))
                                : SFTPError::transferCancelled();
        return;
    }
    for (const SFTPFileBatchUpload::File &file : outcome.tooLarge) {
        if (!sendAlone(SFTPRemoteName::decode(file.localPath), SFTPRemoteName::decode(file.remotePath), file.name,
                       file.shownName))
            return;
    }
}

SFTPResult<> SFTPSession::downloadDirectory(const QString &remotePath, const QString &localPath,
                                            const QUuid &connectionId, const SFTPProgressHandler &progress,
                                            const SFTPCancelFlag &cancel)
{
    const QByteArray local = bytes(localPath);
    const QByteArray parentPath = NativePath::parentFolder(local);
    const QByteArray name = NativePath::fileName(local);
    std::error_code created;
    std::filesystem::create_directories(std::filesystem::path(parentPath.toStdString()), created);
    if (created)
        return PlatformError::fromErrno(created.value(), localPath, true);
    const UniqueFd parent(::open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.isValid())
        return PlatformError::fromErrno(errno, localPath, true);
    if (::mkdirat(parent.get(), name.constData(), 0700) != 0 && errno != EEXIST)
        return PlatformError::fromErrno(errno, localPath, true);
    // An existing folder takes the contents; a link where the folder should be is not entered.
    const UniqueFd folder(::openat(parent.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isValid())
        return PlatformError::fromErrno(errno == ELOOP ? ENOTDIR : errno, localPath, true);
    if (!m_sftp || m_closing)
        return SFTPError::operationFailed(QStringLiteral("The connection was closed"));
    // The folder's own mode and time (through a link: what it points to).
    uint32_t mode = 0755;
    std::optional<qint64> modified;
    if (sftp_attributes attributes = sftp_stat(m_sftp, bytes(remotePath).constData())) {
        if (attributes->flags & SSH_FILEXFER_ATTR_PERMISSIONS)
            mode = attributes->permissions & 0777;
        if (attributes->flags & SSH_FILEXFER_ATTR_ACMODTIME)
            modified = attributes->mtime;
        sftp_attributes_free(attributes);
    }
    FolderReport report;
    downloadTree(remotePath, folder.get(), localPath, connectionId, progress, cancel, mode, modified, report);
    return finishFolder(report, QStringLiteral("downloaded"));
}

void SFTPSession::downloadTree(const QString &remotePath, int folderFd, const QString &localPath,
                               const QUuid &connectionId, const SFTPProgressHandler &progress,
                               const SFTPCancelFlag &cancel, uint32_t mode, std::optional<qint64> modified,
                               FolderReport &report)
{
    static thread_local QString prefix;
    static thread_local int depth = 0; // of the folder below the one downloaded
    // Writable by the user while it fills; its own mode and time come last. Both go through the
    // folder's descriptor: a path could have been swapped for a link meanwhile.
    auto finishLocalFolder = [&] {
        ::fchmod(folderFd, mode & ~processUmask());
        if (modified) {
            const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(*modified), 0}};
            ::futimens(folderFd, times);
        }
    };
    ::fchmod(folderFd, 0700);
    // A Cancel stops the listing too: a folder's listing may not come to an end.
    SFTPResult<QList<SFTPFileItem>> listed = listDirectory(remotePath, connectionId, {}, cancel);
    if (!listed) {
        if (!isLinkUp() || listed.error()->kind() == SFTPError::Case::transferCancelled)
            report.stop = *listed.error();
        else
            report.failures.append(QStringLiteral("%1 (%2)").arg(prefix.isEmpty() ? QStringLiteral(".") : prefix,
                                                                listed.error()->payload()));
        finishLocalFolder();
        return;
    }
    QList<SFTPFileItem> items;
    for (const SFTPFileItem &item : listed.value()) {
        // Every local target has to lie inside the folder: names that could climb out are passed
        // over (and named: the folder did not arrive whole).
        if (item.name == QLatin1String(".") || item.name == QLatin1String(".."))
            continue;
        if (item.name.contains(QLatin1Char('/'))) {
            report.failures.append(
                QStringLiteral("%1 (the name cannot be used at the target; skipped)").arg(relativeName(prefix, item.name)));
            continue;
        }
        if (item.name.isEmpty()) {
            report.failures.append(QStringLiteral("%1 (an entry without a name; skipped)")
                                       .arg(prefix.isEmpty() ? QStringLiteral(".") : prefix));
            continue;
        }
        items.append(item);
    }
    const int totalFiles = static_cast<int>(std::count_if(items.begin(), items.end(), [](const SFTPFileItem &i) { return !i.isDirectory; }));
    int finished = 0;
    for (const SFTPFileItem &item : std::as_const(items)) {
        if (isCancelled(cancel)) {
            report.stop = SFTPError::transferCancelled();
            break;
        }
        if (m_closing || !isLinkUp()) {
            report.stop = SFTPError::operationFailed(sshErrorText());
            break;
        }
        touch();
        const QByteArray name = bytes(item.name);
        const QString target = localPath + QLatin1Char('/') + item.name;
        const QString shown = relativeName(prefix, item.name);
        const uint32_t type = item.permissions.value_or(0) & 0170000;
        const bool isLink = type == 0120000;
        // What is already here is looked at itself: a merge never enters or writes through a link.
        struct stat existing {};
        if (::fstatat(folderFd, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(existing.st_mode)) {
            report.failures.append(QStringLiteral("%1 (a link is in its place here; left as it is)").arg(shown));
            if (!item.isDirectory)
                ++finished;
            continue;
        }
        if (item.isDirectory) {
            // Links to folders inside a tree are not followed: they could lead round in a circle.
            if (isLink) {
                report.failures.append(QStringLiteral("%1 (a link to a folder inside the folder; not followed)").arg(shown));
                continue;
            }
            if (depth >= maxFolderDepth) {
                report.failures.append(
                    QStringLiteral("%1 (more than %2 folders deep; not downloaded)").arg(shown).arg(maxFolderDepth));
                continue;
            }
            if (::mkdirat(folderFd, name.constData(), 0700) != 0 && errno != EEXIST) {
                report.failures.append(QStringLiteral("%1 (%2)").arg(shown, errnoText(errno)));
                continue;
            }
            const UniqueFd child(::openat(folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.isValid()) {
                report.failures.append(QStringLiteral("%1 (%2)").arg(shown, errnoText(errno == ELOOP ? ENOTDIR : errno)));
                continue;
            }
            const QString outer = prefix;
            prefix = shown;
            ++depth;
            downloadTree(item.path, child.get(), target, connectionId, progress, cancel,
                         item.permissions.value_or(0755) & 0777,
                         item.modificationDate ? std::optional(item.modificationDate->toSecsSinceEpoch()) : std::nullopt,
                         report);
            --depth;
            prefix = outer;
            if (report.stop)
                break;
            continue;
        }
        // Pipes, devices and sockets are named and passed over; links are taken for what they
        // point to, which the download checks the same way.
        if (type != 0 && type != 0100000 && !isLink) {
            report.failures.append(QStringLiteral("%1 (%2; skipped)").arg(shown, unsupportedKind(type)));
            ++finished;
            continue;
        }
        SFTPProgressHandler inner;
        if (progress) {
            inner = [&progress, &item, &finished, totalFiles](const SFTPTransferProgress &update) {
                progress({update.bytesTransferred, update.totalBytes, item.name, finished, totalFiles});
            };
        }
        const SFTPResult<> fetched = downloadFileAt(item.path, folderFd, name, target, inner, cancel, false);
        ++finished;
        if (fetched)
            continue;
        if (fetched.error() && fetched.error()->kind() == SFTPError::Case::transferCancelled) {
            report.stop = *fetched.error();
            break;
        }
        report.failures.append(QStringLiteral("%1 (%2)").arg(shown, fetched.error() ? fetched.error()->payload() : fetched.errorDescription()));
    }
    finishLocalFolder();
}
