#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real OpenSSH server on 127.0.0.1 at a free high port, with its own configuration and host
// key, for the life of the object. It logs in one throw-away system user ("velmora-sftp") by
// password or by an authorised key; the user is created when missing, which needs root (as
// CI runs). It has no shell, and its password is set only while some test uses it (locked
// again by the last one). `scratch()` is a fresh folder that the user owns and the test can
// read directly.
class TestSshServer
{
public:
    static inline const QString userName = QStringLiteral("velmora-sftp");

    // How the server lets the user in: by password or key, or only by keyboard-interactive
    // prompts (answered by PAM's own password check, as many servers are set up).
    enum class Logins { passwordOrKey, promptsOnly };

    explicit TestSshServer(Logins logins = Logins::passwordOrKey);
    // A server whose SFTP is `program` with `arguments` (run by the shell as `peerUserName`,
    // reading the client's requests on its standard input), not the server's own: every session
    // of a connection runs it, whatever the client asks for. The peer user logs in by the
    // authorised key only (`keyPath()`); `scratch()` is not its own.
    TestSshServer(const QString &program, const QStringList &arguments);
    static inline const QString peerUserName = QStringLiteral("velmora-sftp-peer");
    ~TestSshServer();

    TestSshServer(const TestSshServer &) = delete;
    TestSshServer &operator=(const TestSshServer &) = delete;

    bool isRunning() const { return m_failure.isEmpty(); }
    // Why the server could not be started (for the skip message).
    QString failure() const { return m_failure; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    QString password() const;
    // An authorised key without a passphrase, and one protected by `keyPassphrase()`.
    QString keyPath() const { return m_dir.filePath(QStringLiteral("client_key")); }
    QString encryptedKeyPath() const { return m_dir.filePath(QStringLiteral("client_key_protected")); }
    QString keyPassphrase() const { return QStringLiteral("key passphrase"); }
    QString scratch() const { return m_scratch.path(); }
    QString userHome() const;

    // Writes what ssh-keyscan finds for the server into `home`/.ssh/known_hosts.
    bool writeKnownHosts(const QString &home) const;
    // Writes a different key of the same type for the server into `home`/.ssh/known_hosts.
    bool writeWrongKnownHost(const QString &home) const;
    // The server's key as "SHA256:..." (ssh-keygen's form).
    QString hostKeyFingerprint() const;
    // Ends every open client connection on the server's side, as a dropped network would;
    // the server keeps listening.
    void dropConnections();
    // Stops (SIGSTOP) or lets go on (SIGCONT) every process serving a client connection, as a
    // server that stops answering while its connections stay open.
    void stopConnections();
    void resumeConnections();
    // What the server logged so far.
    QString log() const;

private:
    QList<qint64> connectionProcesses() const;
    QList<qint64> m_stopped;
    // sshd, ssh-keygen and the temporary folders are there; otherwise says which is missing.
    bool canStart();
    bool ensureUser();
    bool ensurePeerUser();
    void releaseUser();
    bool start();

    QTemporaryDir m_dir;
    QTemporaryDir m_scratch;
    QProcess m_sshd;
    Logins m_logins = Logins::passwordOrKey;
    QString m_peerCommand; // the shell's command line of the SFTP program; empty for the server's own
    quint16 m_port = 0;
    QString m_failure;
    bool m_registered = false;
};
