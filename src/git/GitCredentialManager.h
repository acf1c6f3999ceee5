#pragma once

#include "git/GitCredential.h"
#include "git/SSHKey.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One Git credential per remote in the desktop's Secret Service (service
// "com.velmora.git.credentials", account the normalised remote), and the user's SSH key pairs.
// There is no fallback store: without a secret service every credential call throws. Runs on
// the caller's thread; failures throw GitError operationFailed(<step>, SecretStore::describe(<status>)).
//
// Posts, with the manager as sender, "GitCredentialManager.credentialStored" or
// "...credentialUpdated" ("remote", "type") and "...credentialDeleted" ("remote"); the remote is
// given, like in the log, without any user information of its URL.
class GitCredentialManager
{
public:
    static inline const QString credentialStoredNotification = QStringLiteral("GitCredentialManager.credentialStored");
    static inline const QString credentialUpdatedNotification = QStringLiteral("GitCredentialManager.credentialUpdated");
    static inline const QString credentialDeletedNotification = QStringLiteral("GitCredentialManager.credentialDeleted");
    static inline const QString keychainService = QStringLiteral("com.velmora.git.credentials");

    // `sshDirectory` defaults to ".ssh" in the user's home folder; `keygen` to /usr/bin/ssh-keygen.
    explicit GitCredentialManager(const QString &sshDirectory = {}, const QString &keygen = {});
    static GitCredentialManager &shared();

    QString sshDirectory() const { return m_sshDirectory; }

    void storeCredentials(const GitCredential &credential, const QString &remote) const;
    // Keeps the user name and password of an http or https address (as typed for a clone) as
    // the credential of that address without them; GitAskPass::fromStore hands it to git the next
    // time the remote is used. Throws like storeCredentials, and when the address holds no password.
    void storeAddressPassword(const QString &address) const;
    std::optional<GitCredential> retrieveCredentials(const QString &remote) const;
    void deleteCredentials(const QString &remote) const;
    QStringList listStoredRemotes() const;
    void clearAllCredentials() const;
    // Never throws: a missing or unreadable folder gives an empty list.
    QList<SSHKey> availableSSHKeys() const;

    // Lower case, user information of a URL removed, trailing "/" removed, then one ".git".
    static QString normalizeRemote(const QString &remote);
    // PEM keys with a "Proc-Type: 4,ENCRYPTED" header or an "ENCRYPTED PRIVATE KEY" block, and
    // OpenSSH-format keys whose cipher is not "none".
    static bool isKeyEncrypted(const QString &privateKeyPath);
    // None when the program gives no fingerprint, or does not end within the time limit (it is
    // then killed and the failure logged).
    std::optional<QString> keyFingerprint(const QString &publicKeyPath) const;
    static constexpr int fingerprintTimeLimitMs = 5000;

private:
    QString m_sshDirectory;
    QString m_keygen;
};
