#include "git/GitCredentialManager.h"

#include "git/GitAskPass.h"
#include "git/GitError.h"
#include "git/GitLogger.h"
#include "git/GitOperationLog.h"
#include "git/GitRemote.h"
#include "platform/NotificationHub.h"
#include "platform/SecretStore.h"
#include "platform/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

GitError keychainError(const QString &operation, int status)
{
    return GitError::operationFailed(operation, SecretStore::describe(status));
}

// Runs `work` under the logger bracket `log`, closing it as failed when it throws.
template <typename Work>
auto bracketed(const GitOperationLog &log, Work work)
{
    try {
        return work();
    } catch (const std::exception &error) {
        log.failed(error);
        throw;
    }
}

QString remoteForDisplay(const QString &remote)
{
    return GitRemote::withoutCredentials(remote);
}

// Key files are a few kilobytes; anything larger is not a key.
constexpr qint64 maxKeyFileBytes = 1024 * 1024;

// The text of a regular file of the .ssh folder; none when it is not UTF-8, too large or not a
// regular file. Opening never blocks, so a FIFO or device there is refused, not waited on.
std::optional<QString> readUtf8(const QString &path)
{
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (!fd.isValid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const std::optional<QByteArray> read = UniqueFd::readAll(fd.get(), maxKeyFileBytes);
    if (!read)
        return std::nullopt;
    const QByteArray &bytes = *read;
    const QString text = QString::fromUtf8(bytes);
    if (text.contains(QChar::ReplacementCharacter) && !bytes.contains("\xef\xbf\xbd"))
        return std::nullopt;
    return text;
}

// The cipher named in an OpenSSH-format private key ("none" for a key without passphrase), or
// none when the text is not such a key.
std::optional<QByteArray> openSshCipher(const QString &text)
{
    static const QString begin = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----");
    static const QString end = QStringLiteral("-----END OPENSSH PRIVATE KEY-----");
    const qsizetype start = text.indexOf(begin);
    const qsizetype stop = text.indexOf(end, start + 1);
    if (start < 0 || stop < 0)
        return std::nullopt;
    QByteArray body = text.mid(start + begin.size(), stop - start - begin.size()).toLatin1();
    body = body.simplified().replace(' ', "");
    const QByteArray blob = QByteArray::fromBase64(body);
    static const QByteArray magic("openssh-key-v1", 15); // with its terminating NUL
    if (!blob.startsWith(magic) || blob.size() < magic.size() + 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(blob.constData() + magic.size());
    if (length > quint32(blob.size() - magic.size() - 4))
        return std::nullopt;
    return blob.mid(magic.size() + 4, qsizetype(length));
}

} // namespace

GitCredentialManager::GitCredentialManager(const QString &sshDirectory, const QString &keygen)
    : m_sshDirectory(sshDirectory.isEmpty() ? QDir::homePath() + QStringLiteral("/.ssh") : sshDirectory),
      m_keygen(keygen.isEmpty() ? QStringLiteral("/usr/bin/ssh-keygen") : keygen)
{
}

GitCredentialManager &GitCredentialManager::shared()
{
    static GitCredentialManager instance;
    return instance;
}

QString GitCredentialManager::normalizeRemote(const QString &remote)
{
    // A URL's user information (a token, a password) never becomes part of the account, which
    // the Secret Service keeps in the clear.
    QString text = GitRemote::withoutCredentials(remote).toLower();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    if (text.endsWith(QLatin1String(".git")))
        text.chop(4);
    return text;
}

void GitCredentialManager::storeCredentials(const GitCredential &credential, const QString &remote) const
{
    const QString shown = remoteForDisplay(remote);
    const QString type = gitCredentialTypeRawValue(credential.type);
    GitOperationLog log(QStringLiteral("Store credentials"), QStringLiteral("Remote: %1, Type: %2").arg(shown, type));
    bracketed(log, [&] {
        const QString account = normalizeRemote(remote);
        const bool exists = SecretStore::find(keychainService, account).status == SecretStore::Success;
        const int status = SecretStore::store(keychainService, account, credential.toJson());
        if (status != SecretStore::Success)
            throw keychainError(exists ? QStringLiteral("update the stored credentials") : QStringLiteral("store the credentials"), status);
        NotificationHub::shared().post(exists ? credentialUpdatedNotification : credentialStoredNotification, this,
                                       {{QStringLiteral("remote"), shown}, {QStringLiteral("type"), type}});
    });
    log.completed();
}

void GitCredentialManager::storeAddressPassword(const QString &address) const
{
    const std::optional<GitAskPass::Credentials> typed = GitAskPass::fromAddress(address);
    if (!typed)
        throw GitError::operationFailed(QStringLiteral("store the credentials"),
                                        QStringLiteral("The address holds no password"));
    GitCredential credential;
    credential.type = GitCredentialType::usernamePassword;
    credential.host = QUrl(typed->address).host();
    credential.username = typed->user;
    credential.password = typed->password;
    storeCredentials(credential, typed->address);
}

std::optional<GitCredential> GitCredentialManager::retrieveCredentials(const QString &remote) const
{
    GitOperationLog log(QStringLiteral("Retrieve credentials"), QStringLiteral("Remote: %1").arg(remoteForDisplay(remote)));
    const std::optional<GitCredential> credential = bracketed(log, [&]() -> std::optional<GitCredential> {
        const SecretStore::LookupResult found = SecretStore::find(keychainService, normalizeRemote(remote));
        if (found.status == SecretStore::ItemNotFound) {
            GitLogger::shared().info(QStringLiteral("Retrieve credentials: Not found"));
            return std::nullopt;
        }
        if (found.status != SecretStore::Success)
            throw keychainError(QStringLiteral("read the stored credentials"), found.status);
        QString error;
        std::optional<GitCredential> decoded = GitCredential::fromJson(found.secret, &error);
        if (!decoded)
            throw GitError::operationFailed(QStringLiteral("retrieveCredentials"),
                                            QStringLiteral("Failed to decode credential: ") + error);
        return decoded;
    });
    log.completed();
    return credential;
}

void GitCredentialManager::deleteCredentials(const QString &remote) const
{
    const QString shown = remoteForDisplay(remote);
    GitOperationLog log(QStringLiteral("Delete credentials"), QStringLiteral("Remote: %1").arg(shown));
    bracketed(log, [&] {
        const int status = SecretStore::remove(keychainService, normalizeRemote(remote));
        if (status != SecretStore::Success && status != SecretStore::ItemNotFound)
            throw keychainError(QStringLiteral("delete the stored credentials"), status);
        NotificationHub::shared().post(credentialDeletedNotification, this, {{QStringLiteral("remote"), shown}});
    });
    log.completed();
}

QStringList GitCredentialManager::listStoredRemotes() const
{
    const SecretStore::AccountsResult result = SecretStore::accounts(keychainService);
    if (result.status == SecretStore::ItemNotFound)
        return {};
    if (result.status != SecretStore::Success)
        throw keychainError(QStringLiteral("list the stored credentials"), result.status);
    return result.accounts;
}

void GitCredentialManager::clearAllCredentials() const
{
    GitOperationLog log(QStringLiteral("Clear all credentials"));
    bracketed(log, [&] {
        const int status = SecretStore::removeAll(keychainService);
        if (status != SecretStore::Success && status != SecretStore::ItemNotFound)
            throw keychainError(QStringLiteral("remove all stored credentials"), status);
    });
    log.completed();
}

bool GitCredentialManager::isKeyEncrypted(const QString &privateKeyPath)
{
    const std::optional<QString> text = readUtf8(privateKeyPath);
    if (!text)
        return false;
    // An OpenSSH-format key does not show its encryption in the text: its cipher tells.
    if (const std::optional<QByteArray> cipher = openSshCipher(*text))
        return *cipher != "none";
    return text->contains(QLatin1String("ENCRYPTED"));
}

std::optional<QString> GitCredentialManager::keyFingerprint(const QString &publicKeyPath) const
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(m_keygen, {QStringLiteral("-lf"), publicKeyPath});
    if (!process.waitForStarted(fingerprintTimeLimitMs))
        return std::nullopt;
    if (!process.waitForFinished(fingerprintTimeLimitMs)) {
        // A key listing must end: a program that hangs (on a public key that is a FIFO, on a
        // stalled mount) costs this key its fingerprint, not the whole list.
        process.kill();
        process.waitForFinished(fingerprintTimeLimitMs);
        GitLogger::shared().error(QStringLiteral("List SSH keys: Error - %1 did not finish within %2 seconds for %3")
                                      .arg(m_keygen)
                                      .arg(fingerprintTimeLimitMs / 1000)
                                      .arg(publicKeyPath));
        return std::nullopt;
    }
    const QByteArray bytes = process.readAllStandardOutput();
    const QString text = QString::fromUtf8(bytes).trimmed();
    if (text.isEmpty() || text.contains(QChar::ReplacementCharacter))
        return std::nullopt;
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() < 2)
        return std::nullopt;
    return parts[1];
}

QList<SSHKey> GitCredentialManager::availableSSHKeys() const
{
    GitOperationLog log(QStringLiteral("List SSH keys"));
    GitLogger &logger = GitLogger::shared();
    const QDir folder(m_sshDirectory);
    if (!QFileInfo::exists(m_sshDirectory)) {
        logger.info(QStringLiteral("List SSH keys: No .ssh directory"));
        log.completed();
        return {};
    }
    QList<SSHKey> keys;
    if (!QFileInfo(m_sshDirectory).isReadable() || !QFileInfo(m_sshDirectory).isDir()) {
        logger.error(QStringLiteral("List SSH keys: Error - The folder \"%1\" cannot be read").arg(m_sshDirectory));
    } else {
        const QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                   QDir::Name);
        for (const QString &name : names) {
            if (name.endsWith(QLatin1String(".pub")) || name == QLatin1String("known_hosts")
                || name == QLatin1String("authorized_keys") || name == QLatin1String("config"))
                continue;
            const QString publicPath = folder.filePath(name + QStringLiteral(".pub"));
            if (!QFileInfo::exists(publicPath))
                continue;
            SSHKey key;
            key.path = folder.filePath(name);
            key.name = name;
            key.hasPassphrase = isKeyEncrypted(key.path);
            if (const std::optional<QString> text = readUtf8(publicPath))
                key.publicKey = text->trimmed();
            // ssh-keygen would wait on a public key that is a FIFO; only a file is asked about.
            if (QFileInfo(publicPath).isFile())
                key.fingerprint = keyFingerprint(publicPath);
            keys.append(key);
        }
    }
    logger.info(QStringLiteral("List SSH keys: %1 keys found").arg(keys.size()));
    log.completed();
    return keys;
}
