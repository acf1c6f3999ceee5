#include "sftp/SFTPSession.h"

#include "platform/HiddenFiles.h"
#include "platform/SystemLog.h"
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
#include <filesystem>
#include <thread>

#include <dirent.h>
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

bool writeAll(int fd, const char *data, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

ssize_t readSome(int fd, char *buffer, size_t length)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, length);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

SFTPFileItem itemFrom(sftp_attributes attributes, const QString &folder, const QUuid &connectionId)
{
    SFTPFileItem item;
    item.id = QUuid::createUuid();
    item.name = QString::fromUtf8(attributes->name);
    item.path = joinRemote(folder, item.name);
    item.size = (attributes->flags & SSH_FILEXFER_ATTR_SIZE) ? static_cast<qint64>(attributes->size) : 0;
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

std::shared_ptr<SFTPSession> SFTPSession::start()
{
    std::shared_ptr<SFTPSession> session(new SFTPSession);
    // The thread keeps its session alive and ends by itself after close(): nobody has to wait
    // for it, so dropping a session never blocks the GUI thread behind a transfer.
    std::thread(&SFTPSession::run, session).detach();
    return session;
}

SFTPSession::~SFTPSession()
{
    m_upload.reset();
    if (m_sftp)
        sftp_free(m_sftp);
    if (m_ssh) {
        ssh_disconnect(m_ssh);
        ssh_free(m_ssh);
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
        next.task(*self);
    }
}

void SFTPSession::enqueue(Work work, Task task)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_exited) {
            m_queue.push_back({work, std::move(task), false});
            m_wake.notify_one();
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
    m_wake.notify_one();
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
        ssh_disconnect(m_ssh);
        ssh_free(m_ssh);
        m_ssh = nullptr;
    }
    return error;
}

// ---- connecting ----------------------------------------------------------------------------

QString SFTPSession::sshErrorText() const
{
    const char *text = m_ssh ? ssh_get_error(m_ssh) : nullptr;
    if (!text || !*text)
        return QStringLiteral("The connection was closed");
    return QString::fromUtf8(text);
}

bool SFTPSession::isLinkUp() const
{
    return m_ssh && ssh_is_connected(m_ssh);
}

QString SFTPSession::sftpErrorText() const
{
    if (!m_sftp || !m_ssh || !ssh_is_connected(m_ssh))
        return sshErrorText();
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

SFTPResult<> SFTPSession::connectTransport(const QString &host, qint64 port, const QString &username)
{
    if (port < 1 || port > 65535)
        return SFTPError::connectionFailed(QStringLiteral("The port %1 is not between 1 and 65535").arg(port));
    closeConnection();
    m_ssh = ssh_new();
    if (!m_ssh)
        return SFTPError::connectionFailed(QStringLiteral("Out of memory"));
    const QByteArray hostText = host.toUtf8();
    const QByteArray userText = username.toUtf8();
    const unsigned int portNumber = static_cast<unsigned int>(port);
    const long timeout = connectTimeoutSeconds;
    // The saved fields are the whole truth: no ~/.ssh/config rewrites host, port or user.
    const bool processConfig = false;
    // The library finds the home folder through the password database; the user's HOME decides.
    const QByteArray sshDir = QFile::encodeName(QDir::homePath() + QStringLiteral("/.ssh"));
    const QByteArray knownHosts = sshDir + "/known_hosts";
    ssh_options_set(m_ssh, SSH_OPTIONS_HOST, hostText.constData());
    ssh_options_set(m_ssh, SSH_OPTIONS_PORT, &portNumber);
    ssh_options_set(m_ssh, SSH_OPTIONS_USER, userText.constData());
    ssh_options_set(m_ssh, SSH_OPTIONS_TIMEOUT, &timeout);
    ssh_options_set(m_ssh, SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
    ssh_options_set(m_ssh, SSH_OPTIONS_SSH_DIR, sshDir.constData());
    ssh_options_set(m_ssh, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData());
    // Requests are small and many are in flight: waiting to coalesce them only adds latency.
    const int noDelay = 1;
    ssh_options_set(m_ssh, SSH_OPTIONS_NODELAY, &noDelay);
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

SFTPResult<> SFTPSession::authenticate(const Login &login)
{
    int rc = SSH_AUTH_ERROR;
    if (login.authMethod.kind() == SFTPAuthMethod::Case::publicKey) {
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
        QByteArray password = login.secret.value_or(QString()).toUtf8();
        rc = ssh_userauth_password(m_ssh, nullptr, password.constData());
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
    return {};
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

SFTPResult<QList<SFTPFileItem>> SFTPSession::listDirectory(const QString &path, const QUuid &connectionId)
{
    auto failed = [&](const QString &text) -> SFTPResult<QList<SFTPFileItem>> {
        log(SystemLog::Type::Error, QStringLiteral("Failed to list directory %1: %2").arg(path, text));
        return SFTPError::operationFailed(text);
    };
    if (!m_sftp || m_closing)
        return failed(QStringLiteral("The connection was closed"));
    sftp_dir dir = sftp_opendir(m_sftp, path.toUtf8().constData());
    if (!dir)
        return failed(sftpErrorText());
    QList<SFTPFileItem> items;
    while (sftp_attributes attributes = sftp_readdir(m_sftp, dir)) {
        const char *name = attributes->name;
        if (name && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            items.append(itemFrom(attributes, path, connectionId));
        sftp_attributes_free(attributes);
    }
    const bool complete = sftp_dir_eof(dir);
    const QString error = complete ? QString() : sftpErrorText();
    sftp_closedir(dir);
    if (!complete)
        return failed(error);
    return items;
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
                          : sftp_mkdir(m_sftp, path.toUtf8().constData(), 0777) != 0 ? sftpErrorText()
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
    } else if (sftp_attributes existing = sftp_lstat(m_sftp, to.toUtf8().constData())) {
        // A rename never replaces another entry, whatever the server would allow.
        sftp_attributes_free(existing);
        error = QStringLiteral("An item named %1 already exists").arg(to);
    } else if (sftp_rename(m_sftp, from.toUtf8().constData(), to.toUtf8().constData()) != 0) {
        error = sftpErrorText();
    }
    if (!error.isEmpty()) {
        log(SystemLog::Type::Error, QStringLiteral("Failed to rename %1: %2").arg(from, error));
        return SFTPError::operationFailed(error);
    }
    log(SystemLog::Type::Info, QStringLiteral("Renamed %1 to %2").arg(from, to));
    return {};
}

SFTPResult<> SFTPSession::removeTree(const QString &path)
{
    const QByteArray encoded = path.toUtf8();
    sftp_dir dir = sftp_opendir(m_sftp, encoded.constData());
    if (!dir)
        return SFTPError::operationFailed(sftpErrorText());
    QList<std::pair<QString, bool>> children;
    while (sftp_attributes attributes = sftp_readdir(m_sftp, dir)) {
        const char *name = attributes->name;
        if (name && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
            const bool folder = (attributes->flags & SSH_FILEXFER_ATTR_PERMISSIONS) && isFolderMode(attributes->permissions);
            children.append({joinRemote(path, QString::fromUtf8(name)), folder});
        }
        sftp_attributes_free(attributes);
    }
    const bool complete = sftp_dir_eof(dir);
    const QString listError = complete ? QString() : sftpErrorText();
    sftp_closedir(dir);
    if (!complete)
        return SFTPError::operationFailed(listError);
    for (const auto &[child, folder] : children) {
        if (m_closing)
            return SFTPError::operationFailed(QStringLiteral("The connection was closed"));
        if (folder) {
            SFTPResult<> removed = removeTree(child);
            if (!removed)
                return removed;
        } else if (sftp_unlink(m_sftp, child.toUtf8().constData()) != 0) {
            return SFTPError::operationFailed(QStringLiteral("%1: %2").arg(child, sftpErrorText()));
        }
    }
    if (sftp_rmdir(m_sftp, encoded.constData()) != 0)
        return SFTPError::operationFailed(sftpErrorText());
    return {};
}

SFTPResult<> SFTPSession::remove(const QString &path)
{
    SFTPResult<> result;
    if (!m_sftp || m_closing) {
        result = SFTPError::operationFailed(QStringLiteral("The connection was closed"));
    } else if (sftp_attributes attributes = sftp_lstat(m_sftp, path.toUtf8().constData())) {
        const bool folder = (attributes->flags & SSH_FILEXFER_ATTR_PERMISSIONS) && isFolderMode(attributes->permissions);
        sftp_attributes_free(attributes);
        if (folder)
            result = removeTree(path);
        else if (sftp_unlink(m_sftp, path.toUtf8().constData()) != 0)
            result = SFTPError::operationFailed(sftpErrorText());
    } else {
        result = SFTPError::operationFailed(sftpErrorText());
    }
    if (!result) {
        log(SystemLog::Type::Error, QStringLiteral("Failed to remove %1: %2").arg(path, result.error()->payload()));
        return result;
    }
    log(SystemLog::Type::Info, QStringLiteral("Removed: ") + path);
    return result;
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
                                     const SFTPProgressHandler &progress)
{
    log(SystemLog::Type::Info, QStringLiteral("Uploading %1 to %2").arg(localPath, remotePath));
    const QString fileName = QFileInfo(localPath).fileName();
    QString error;
    int fd = -1;
    SFTPUploadChannel *channel = nullptr;
    std::optional<QByteArray> handle;
    const qsizetype slash = remotePath.lastIndexOf(QLatin1Char('/'));
    const QString remoteName = remotePath.mid(slash + 1);
    // The new contents go to a temporary name beside the target and take its name only when
    // complete, so a failed upload never leaves a half-written file where the old one was.
    const QByteArray temporary =
        (remotePath.left(slash + 1) + QLatin1Char('.') + remoteName.left(180) + QStringLiteral(".velmora-")
         + randomSuffix() + QStringLiteral(".part"))
            .toUtf8();
    const QByteArray target = remotePath.toUtf8();

    auto fail = [&](const QString &text) -> SFTPResult<> {
        if (fd >= 0)
            ::close(fd);
        QString ignored;
        if (handle && channel && channel->isOpen())
            channel->closeFile(*handle, &ignored);
        if (handle) {
            if (channel && channel->isOpen())
                channel->remove(temporary, &ignored);
            else if (m_sftp && !m_closing && ssh_is_connected(m_ssh))
                sftp_unlink(m_sftp, temporary.constData());
        }
        log(SystemLog::Type::Error, QStringLiteral("Failed to upload %1: %2").arg(localPath, text));
        return SFTPError::operationFailed(text);
    };

    if (!m_sftp || m_closing)
        return fail(QStringLiteral("The connection was closed"));
    struct stat info {};
    const QByteArray localName = QFile::encodeName(localPath);
    fd = ::open(localName.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(errnoText(errno));
    if (::fstat(fd, &info) != 0)
        return fail(errnoText(errno));
    if (S_ISDIR(info.st_mode))
        return fail(errnoText(EISDIR));
    const qint64 total = S_ISREG(info.st_mode) ? static_cast<qint64>(info.st_size) : 0;

    channel = uploadChannel(&error);
    if (!channel)
        return fail(error);
    // Write, create, truncate; exclusive, so the temporary name never takes over another file.
    handle = channel->openFile(temporary, 0x02 | 0x08 | 0x10 | 0x20, &error);
    if (!handle)
        return fail(error);

    std::vector<char> buffer(chunkSize);
    std::deque<std::pair<uint32_t, uint32_t>> inFlight; // request id, bytes
    uint64_t offset = 0;
    qint64 written = 0;
    qint64 nextSlice = sliceBytes;
    bool endOfFile = false;
    bool pausing = false;
    while (!endOfFile || !inFlight.empty()) {
        if (m_closing)
            return fail(QStringLiteral("The connection was closed"));
        while (!endOfFile && !pausing && inFlight.size() < requestsInFlight) {
            const ssize_t n = readSome(fd, buffer.data(), chunkSize);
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
        if (!channel->waitStatus(id, &error))
            return fail(error);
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
    bool exists = false;
    QString ignored;
    if (const std::optional<uint32_t> permissions = channel->regularFilePermissions(target, &exists, &ignored))
        channel->setPermissions(temporary, *permissions, &ignored);
    if (!channel->renameReplacing(temporary, target, &error)) {
        QString cleanup;
        channel->remove(temporary, &cleanup);
        handle.reset();
        log(SystemLog::Type::Error, QStringLiteral("Failed to upload %1: %2").arg(localPath, error));
        return SFTPError::operationFailed(error);
    }
    log(SystemLog::Type::Info, QStringLiteral("Uploaded %1 (%2 bytes)").arg(fileName).arg(written));
    return {};
}

SFTPResult<> SFTPSession::downloadFile(const QString &remotePath, const QString &localPath,
                                       const SFTPProgressHandler &progress)
{
    log(SystemLog::Type::Info, QStringLiteral("Downloading %1 to %2").arg(remotePath, localPath));
    sftp_file file = nullptr;
    int fd = -1;
    QByteArray temporary;
    std::deque<std::pair<uint32_t, std::pair<uint64_t, uint32_t>>> inFlight; // id, (offset, length)
    std::vector<char> buffer(chunkSize);

    auto fail = [&](const QString &text) -> SFTPResult<> {
        if (fd >= 0)
            ::close(fd);
        if (!temporary.isEmpty())
            ::unlink(temporary.constData());
        if (file) {
            // Collect the answers still on their way, so that none is left queued in the channel.
            if (!m_closing && ssh_is_connected(m_ssh)) {
                file->eof = 0;
                for (const auto &request : inFlight)
                    sftp_async_read(file, buffer.data(), chunkSize, request.first);
            }
            sftp_close(file);
        }
        log(SystemLog::Type::Error, QStringLiteral("Failed to download %1: %2").arg(remotePath, text));
        return SFTPError::operationFailed(text);
    };

    if (!m_sftp || m_closing)
        return fail(QStringLiteral("The connection was closed"));
    const QByteArray remote = remotePath.toUtf8();
    sftp_attributes attributes = sftp_stat(m_sftp, remote.constData());
    if (!attributes)
        return fail(sftpErrorText());
    const qint64 total = (attributes->flags & SSH_FILEXFER_ATTR_SIZE) ? static_cast<qint64>(attributes->size) : 0;
    sftp_attributes_free(attributes);
    file = sftp_open(m_sftp, remote.constData(), O_RDONLY, 0);
    if (!file)
        return fail(sftpErrorText());

    // The download lands in a temporary file beside the target and replaces it by rename only
    // when complete: the earlier file stays whole on any failure, and a link at the target is
    // replaced rather than followed.
    const QFileInfo target(localPath);
    temporary = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName().left(180)
                                  + QStringLiteral(".velmora-XXXXXX"));
    fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        temporary.clear();
        return fail(errnoText(error));
    }
    struct stat existing {};
    const QByteArray localName = QFile::encodeName(localPath);
    const mode_t mode = (::lstat(localName.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
                            ? (existing.st_mode & 07777)
                            : (0666 & ~processUmask());
    ::fchmod(fd, mode);

    // The size the server reported is asked for in many requests at once; past it (or when no
    // size came) one request at a time until a read returns nothing, so a file that grew is
    // fetched whole and the end is seen without a flood of empty answers.
    const bool sizeKnown = total > 0;
    uint64_t requested = 0;
    qint64 received = 0;
    qint64 nextSlice = sliceBytes;
    bool pausing = false;
    auto collectInFlight = [&] {
        // An answer of "end of file" makes the library skip later answers; they are collected
        // anyway so that none stays queued in the channel.
        file->eof = 0;
        for (const auto &request : inFlight)
            sftp_async_read(file, buffer.data(), chunkSize, request.first);
        inFlight.clear();
    };
    // Reads the range sequentially; false with `ended` when the file ends first.
    auto readRange = [&](uint64_t offset, uint32_t length, bool *ended, QString *error) -> bool {
        while (length > 0) {
            if (sftp_seek64(file, offset) != 0)
                return *error = sftpErrorText(), false;
            const int id = sftp_async_read_begin(file, length);
            if (id < 0)
                return *error = sftpErrorText(), false;
            const int got = sftp_async_read(file, buffer.data(), length, static_cast<uint32_t>(id));
            if (got < 0)
                return *error = sftpErrorText(), false;
            if (got == 0) {
                *ended = true;
                return true;
            }
            if (!writeAll(fd, buffer.data(), static_cast<size_t>(got)))
                return *error = errnoText(errno), false;
            received += got;
            offset += static_cast<uint64_t>(got);
            length -= static_cast<uint32_t>(got);
            if (progress)
                progress({received, total, remotePath, 0, 1});
        }
        return true;
    };
    for (;;) {
        if (m_closing)
            return fail(QStringLiteral("The connection was closed"));
        while (sizeKnown && !pausing && inFlight.size() < requestsInFlight && requested < static_cast<uint64_t>(total)) {
            const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(chunkSize, total - requested));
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
            bool ended = false;
            QString error;
            const qint64 before = received;
            if (!readRange(static_cast<uint64_t>(received), chunkSize, &ended, &error))
                return fail(error);
            if (ended && received == before)
                break;
            requested = static_cast<uint64_t>(received);
            continue;
        }
        const auto [id, request] = inFlight.front();
        inFlight.pop_front();
        const int n = sftp_async_read(file, buffer.data(), request.second, id);
        if (n < 0)
            return fail(sftpErrorText());
        bool ended = n == 0;
        if (n > 0) {
            if (!writeAll(fd, buffer.data(), static_cast<size_t>(n)))
                return fail(errnoText(errno));
            received += n;
            if (progress)
                progress({received, total, remotePath, 0, 1});
            // A short answer before the end: the rest of its range comes before later answers.
            QString error;
            if (static_cast<uint32_t>(n) < request.second
                && !readRange(request.first + static_cast<uint64_t>(n), request.second - static_cast<uint32_t>(n), &ended,
                              &error))
                return fail(error);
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
    if (::close(fd) != 0) {
        fd = -1;
        return fail(errnoText(errno));
    }
    fd = -1;
    if (::rename(temporary.constData(), localName.constData()) != 0)
        return fail(errnoText(errno));
    temporary.clear();
    sftp_close(file);
    file = nullptr;
    log(SystemLog::Type::Info, QStringLiteral("Downloaded %1 (%2 bytes)").arg(remotePath).arg(received));
    return {};
}

SFTPResult<> SFTPSession::uploadDirectory(const QString &localPath, const QString &remotePath,
                                          const SFTPProgressHandler &progress)
{
    SFTPResult<> created = createDirectory(remotePath);
    if (!created)
        return created;
    const QByteArray folder = QFile::encodeName(localPath);
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return PlatformError::fromErrno(errno, localPath);
    const HiddenFiles hidden = HiddenFiles::forDirectory(localPath);
    QList<std::pair<QString, bool>> entries; // name, is a folder
    errno = 0;
    while (dirent *entry = ::readdir(dir)) {
        if (hidden.isHidden(entry->d_name))
            continue; // also "." and ".."
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            isFolder = ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        entries.append({QFile::decodeName(entry->d_name), isFolder});
    }
    const int listError = errno;
    ::closedir(dir);
    if (listError != 0)
        return PlatformError::fromErrno(listError, localPath);

    const int totalFiles = static_cast<int>(std::count_if(entries.begin(), entries.end(), [](const auto &e) { return !e.second; }));
    int finished = 0;
    for (const auto &[name, isFolder] : entries) {
        const QString local = localPath + QLatin1Char('/') + name;
        const QString remote = joinRemote(remotePath, name);
        if (isFolder) {
            SFTPResult<> sent = uploadDirectory(local, remote, progress);
            if (!sent)
                return sent;
            continue;
        }
        SFTPProgressHandler inner;
        if (progress) {
            inner = [&progress, &name, &finished, totalFiles](const SFTPTransferProgress &report) {
                progress({report.bytesTransferred, report.totalBytes, name, finished, totalFiles});
            };
        }
        SFTPResult<> sent = uploadFile(local, remote, inner);
        if (!sent)
            return sent;
        ++finished;
    }
    return {};
}

SFTPResult<> SFTPSession::downloadDirectory(const QString &remotePath, const QString &localPath,
                                            const QUuid &connectionId, const SFTPProgressHandler &progress)
{
    std::error_code created;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(localPath).toStdString()), created);
    if (created)
        return PlatformError::fromErrno(created.value(), localPath, true);
    SFTPResult<QList<SFTPFileItem>> listed = listDirectory(remotePath, connectionId);
    if (!listed)
        return listed.failure<std::monostate>();
    QList<SFTPFileItem> items;
    for (const SFTPFileItem &item : listed.value()) {
        // Every local target has to lie inside the folder: names that could climb out are passed over.
        if (item.name.isEmpty() || item.name.contains(QLatin1Char('/')) || item.name == QLatin1String(".")
            || item.name == QLatin1String(".."))
            continue;
        items.append(item);
    }
    const int totalFiles = static_cast<int>(std::count_if(items.begin(), items.end(), [](const SFTPFileItem &i) { return !i.isDirectory; }));
    int finished = 0;
    for (const SFTPFileItem &item : items) {
        const QString local = localPath + QLatin1Char('/') + item.name;
        if (item.isDirectory) {
            SFTPResult<> fetched = downloadDirectory(item.path, local, connectionId, progress);
            if (!fetched)
                return fetched;
            continue;
        }
        SFTPProgressHandler inner;
        if (progress) {
            inner = [&progress, &item, &finished, totalFiles](const SFTPTransferProgress &report) {
                progress({report.bytesTransferred, report.totalBytes, item.name, finished, totalFiles});
            };
        }
        SFTPResult<> fetched = downloadFile(item.path, local, inner);
        if (!fetched)
            return fetched;
        ++finished;
    }
    return {};
}
