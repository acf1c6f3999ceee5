#include "support/TestSshServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <filesystem>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString sshdPath = QStringLiteral("/usr/sbin/sshd");
const QString userHomePath = QStringLiteral("/var/tmp/velmora-sftp-home");

struct Run {
    int exitCode = -1;
    QByteArray output;
    QByteArray error;
};

Run run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    Run result;
    if (!process.waitForStarted(5000))
        return result;
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(30000);
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAllStandardOutput();
    result.error = process.readAllStandardError();
    return result;
}

bool writeFile(const QString &path, const QByteArray &contents, QFile::Permissions permissions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
        return false;
    file.close();
    return file.setPermissions(permissions);
}

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

QString TestSshServer::password() const { return QStringLiteral("Velmora sftp test 7"); }
QString TestSshServer::userHome() const { return userHomePath; }

TestSshServer::TestSshServer(Logins logins) : m_logins(logins)
{
    if (canStart() && ensureUser())
        start();
}

bool TestSshServer::canStart()
{
    if (!QFile::exists(sshdPath) || QStandardPaths::findExecutable(QStringLiteral("ssh-keygen")).isEmpty()) {
        m_failure = QStringLiteral("OpenSSH's sshd and ssh-keygen are not installed");
        return false;
    }
    if (!m_dir.isValid() || !m_scratch.isValid()) {
        m_failure = QStringLiteral("cannot make temporary folders");
        return false;
    }
    return true;
}

namespace {

QString shellQuoted(const QString &word)
{
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

TestSshServer::TestSshServer(const QString &program, const QStringList &arguments)
{
    QStringList words{shellQuoted(program)};
    for (const QString &argument : arguments)
        words << shellQuoted(argument);
    m_peerCommand = words.join(QLatin1Char(' '));
    if (canStart() && ensurePeerUser())
        start();
}

TestSshServer::~TestSshServer()
{
    // A stopped connection would outlive the server.
    for (qint64 pid : std::as_const(m_stopped)) {
        ::kill(static_cast<pid_t>(pid), SIGCONT);
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    if (m_sshd.state() != QProcess::NotRunning) {
        m_sshd.terminate();
        if (!m_sshd.waitForFinished(5000))
            m_sshd.kill();
        m_sshd.waitForFinished(2000);
    }
    releaseUser();
    // Names that are not UTF-8 (which tests put there) cannot be removed through QDir: the folder
    // goes by its bytes before QTemporaryDir tries.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(m_scratch.path()).toStdString()), ignored);
}

namespace {

// The test processes that use the user right now, one pid a line. The user has a known
// password only while this list is not empty, so it never stays a way into the machine.
const char *usersFile = "/var/tmp/velmora-sftp-users";
const char *lockFile = "/tmp/velmora-sftp-user.lock";

class UserLock
{
public:
    UserLock() : m_fd(::open(lockFile, O_CREAT | O_RDWR | O_CLOEXEC, 0600))
    {
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~UserLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    int m_fd;
};

// The pids that still run, with `add` added and `remove` taken out; written back.
QList<qint64> updateUsers(qint64 add, qint64 remove)
{
    QList<qint64> alive;
    QFile file(QString::fromLatin1(usersFile));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            const qint64 pid = line.trimmed().toLongLong();
            if (pid > 0 && pid != remove && ::kill(static_cast<pid_t>(pid), 0) == 0 && !alive.contains(pid))
                alive.append(pid);
        }
        file.close();
    }
    if (add > 0 && !alive.contains(add))
        alive.append(add);
    QByteArray contents;
    for (qint64 pid : std::as_const(alive))
        contents += QByteArray::number(pid) + '\n';
    writeFile(QString::fromLatin1(usersFile), contents, QFile::ReadOwner | QFile::WriteOwner);
    return alive;
}

} // namespace

bool TestSshServer::ensureUser()
{
    // Test programs run in parallel and share the one user: set it up under a lock.
    UserLock lock;
    const QByteArray name = userName.toUtf8();
    if (::geteuid() != 0) {
        m_failure = QStringLiteral("sshd needs root to create and log in the test user %1").arg(userName);
        return false;
    }
    // No shell: the user exists only for the SFTP subsystem of the test's own sshd.
    const QString noShell = QFile::exists(QStringLiteral("/usr/sbin/nologin")) ? QStringLiteral("/usr/sbin/nologin")
                                                                               : QStringLiteral("/bin/false");
    if (!::getpwnam(name.constData())) {
        const Run added = run(QStringLiteral("useradd"), {QStringLiteral("--no-create-home"), QStringLiteral("--home-dir"),
                                                          userHomePath, QStringLiteral("--shell"), noShell, userName});
        if (!::getpwnam(name.constData())) {
            m_failure = QStringLiteral("useradd failed: ") + QString::fromLocal8Bit(added.error);
            return false;
        }
    } else if (QString::fromLocal8Bit(::getpwnam(name.constData())->pw_shell) != noShell) {
        run(QStringLiteral("usermod"), {QStringLiteral("--shell"), noShell, userName});
    }
    const Run changed = run(QStringLiteral("chpasswd"), {}, (userName + QLatin1Char(':') + password() + QLatin1Char('\n')).toUtf8());
    if (changed.exitCode != 0) {
        m_failure = QStringLiteral("chpasswd failed: ") + QString::fromLocal8Bit(changed.error);
        return false;
    }
    updateUsers(::getpid(), 0);
    m_registered = true;
    const passwd *user = ::getpwnam(name.constData());
    QDir().mkpath(userHomePath);
    if (::chown(QFile::encodeName(userHomePath).constData(), user->pw_uid, user->pw_gid) != 0
        || ::chown(QFile::encodeName(m_scratch.path()).constData(), user->pw_uid, user->pw_gid) != 0) {
        m_failure = QStringLiteral("cannot hand the test folders to the test user");
        return false;
    }
    QFile::setPermissions(m_scratch.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return true;
}

bool TestSshServer::ensurePeerUser()
{
    UserLock lock;
    const QByteArray name = peerUserName.toUtf8();
    if (::geteuid() != 0) {
        m_failure = QStringLiteral("sshd needs root to create and log in the test user %1").arg(peerUserName);
        return false;
    }
    // sshd runs a program of its configuration through the user's shell. The user has no
    // password ("*" matches none, and is not a locked account, which sshd would refuse a key
    // for) and a home that does not exist (so no keys of its own); its one way in is the key of
    // a server like this one, whose every session runs the test's program whatever the client
    // asks for.
    const QString shell = QStringLiteral("/bin/sh");
    const QString home = QStringLiteral("/nonexistent");
    if (!::getpwnam(name.constData())) {
        const Run added = run(QStringLiteral("useradd"), {QStringLiteral("--no-create-home"), QStringLiteral("--home-dir"),
                                                          home, QStringLiteral("--shell"), shell,
                                                          QStringLiteral("--password"), QStringLiteral("*"), peerUserName});
        if (!::getpwnam(name.constData())) {
            m_failure = QStringLiteral("useradd failed: ") + QString::fromLocal8Bit(added.error);
            return false;
        }
    } else {
        run(QStringLiteral("usermod"), {QStringLiteral("--home"), home, QStringLiteral("--shell"), shell,
                                        QStringLiteral("--password"), QStringLiteral("*"), peerUserName});
    }
    return true;
}

void TestSshServer::releaseUser()
{
    if (!m_registered)
        return;
    UserLock lock;
    if (updateUsers(0, ::getpid()).isEmpty())
        run(QStringLiteral("chpasswd"), {QStringLiteral("--encrypted")}, (userName + QStringLiteral(":!\n")).toUtf8());
}

bool TestSshServer::start()
{
    const QString dir = m_dir.path();
    // sshd reads the authorised keys as the user: the folder has to be open to it.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                   | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    const QString hostKey = m_dir.filePath(QStringLiteral("host_key"));
    const QString keygen = QStandardPaths::findExecutable(QStringLiteral("ssh-keygen"));
    if (run(keygen, {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                     QString(), QStringLiteral("-f"), hostKey})
                .exitCode != 0
        || run(keygen, {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                        QString(), QStringLiteral("-f"), keyPath()})
                   .exitCode != 0
        || run(keygen, {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                        keyPassphrase(), QStringLiteral("-f"), encryptedKeyPath()})
                   .exitCode != 0) {
        m_failure = QStringLiteral("ssh-keygen failed");
        return false;
    }
    QFile plain(keyPath() + QStringLiteral(".pub"));
    QFile protectedKey(encryptedKeyPath() + QStringLiteral(".pub"));
    if (!plain.open(QIODevice::ReadOnly) || !protectedKey.open(QIODevice::ReadOnly)
        || !writeFile(m_dir.filePath(QStringLiteral("authorized_keys")), plain.readAll() + protectedKey.readAll(),
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup)) {
        m_failure = QStringLiteral("cannot write the authorised keys");
        return false;
    }
    // Privilege separation wants its empty folder.
    QDir().mkpath(QStringLiteral("/run/sshd"));

    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freePort();
        const QString config = QStringLiteral("Port %1\n"
                                              "ListenAddress 127.0.0.1\n"
                                              "HostKey %2\n"
                                              "PidFile %3/sshd.pid\n"
                                              "AuthorizedKeysFile %3/authorized_keys\n"
                                              "StrictModes no\n"
                                              "%5"
                                              "PubkeyAuthentication yes\n"
                                              "PermitRootLogin no\n"
                                              "AllowUsers %4\n"
                                              "%6"
                                              "LogLevel VERBOSE\n")
                                   .arg(m_port)
                                   .arg(hostKey, dir, m_peerCommand.isEmpty() ? userName : peerUserName,
                                        !m_peerCommand.isEmpty()
                                            ? QStringLiteral("UsePAM no\nPasswordAuthentication no\n"
                                                             "KbdInteractiveAuthentication no\n")
                                        : m_logins == Logins::promptsOnly
                                            ? QStringLiteral("UsePAM yes\nPasswordAuthentication no\n"
                                                             "KbdInteractiveAuthentication yes\n")
                                            : QStringLiteral("UsePAM no\nPasswordAuthentication yes\n"
                                                             "KbdInteractiveAuthentication no\n"),
                                        m_peerCommand.isEmpty()
                                            ? QStringLiteral("Subsystem sftp internal-sftp\n")
                                            : QStringLiteral("Subsystem sftp %1\nForceCommand %1\n"
                                                             "DisableForwarding yes\nPermitTTY no\n")
                                                  .arg(m_peerCommand));
        if (!writeFile(m_dir.filePath(QStringLiteral("sshd_config")), config.toUtf8(), QFile::ReadOwner | QFile::WriteOwner)) {
            m_failure = QStringLiteral("cannot write the sshd configuration");
            return false;
        }
        QFile::remove(m_dir.filePath(QStringLiteral("sshd.log")));
        // PAM names its rules after the program: under a name of its own the server gets the
        // system's default rules ("other"), not those of the system's own sshd.
        QString program = sshdPath;
        if (m_logins == Logins::promptsOnly) {
            program = m_dir.filePath(QStringLiteral("velmora-prompts-sshd"));
            QFile::link(sshdPath, program);
        }
        m_sshd.start(program, {QStringLiteral("-D"), QStringLiteral("-f"), m_dir.filePath(QStringLiteral("sshd_config")),
                                QStringLiteral("-E"), m_dir.filePath(QStringLiteral("sshd.log"))});
        if (!m_sshd.waitForStarted(5000))
            continue;
        // The port was free when picked, but another test's server may have taken it since: a
        // connection to it could reach that server while this one fails to bind and exits.
        // Only this server's own word that it listens says the port is its own.
        const QString listening = QStringLiteral("Server listening on 127.0.0.1 port %1.").arg(m_port);
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (log().contains(listening)) {
                m_failure.clear();
                return true;
            }
            if (m_sshd.state() == QProcess::NotRunning || m_sshd.waitForFinished(50))
                break;
        }
        m_failure = QStringLiteral("sshd did not start: ") + log();
        if (m_sshd.state() != QProcess::NotRunning) {
            m_sshd.kill();
            m_sshd.waitForFinished(2000);
        }
    }
    return false;
}

bool TestSshServer::writeKnownHosts(const QString &home) const
{
    const Run scan = run(QStringLiteral("ssh-keyscan"), {QStringLiteral("-p"), QString::number(m_port),
                                                         QStringLiteral("-t"), QStringLiteral("ed25519"), host()});
    if (scan.exitCode != 0 || !scan.output.contains("ssh-ed25519"))
        return false;
    QDir().mkpath(home + QStringLiteral("/.ssh"));
    return writeFile(home + QStringLiteral("/.ssh/known_hosts"), scan.output, QFile::ReadOwner | QFile::WriteOwner);
}

bool TestSshServer::writeWrongKnownHost(const QString &home) const
{
    const QString other = m_dir.filePath(QStringLiteral("other_host_key"));
    QFile::remove(other);
    QFile::remove(other + QStringLiteral(".pub"));
    if (run(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                           QStringLiteral("-N"), QString(), QStringLiteral("-f"), other})
            .exitCode != 0)
        return false;
    QFile publicKey(other + QStringLiteral(".pub"));
    if (!publicKey.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> fields = publicKey.readAll().split(' ');
    const QByteArray line = QStringLiteral("[%1]:%2 ").arg(host()).arg(m_port).toUtf8() + fields.value(0) + ' '
                            + fields.value(1).trimmed() + '\n';
    QDir().mkpath(home + QStringLiteral("/.ssh"));
    return writeFile(home + QStringLiteral("/.ssh/known_hosts"), line, QFile::ReadOwner | QFile::WriteOwner);
}

QString TestSshServer::hostKeyFingerprint() const
{
    const Run print = run(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"),
                                                         QStringLiteral("-f"), m_dir.filePath(QStringLiteral("host_key.pub"))});
    return QString::fromUtf8(print.output.split(' ').value(1));
}

QString TestSshServer::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("sshd.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QList<qint64> TestSshServer::connectionProcesses() const
{
    QList<qint64> pids;
    if (m_sshd.state() != QProcess::Running)
        return pids;
    // Each client connection is a tree of processes under the listening sshd.
    QList<qint64> parents{m_sshd.processId()};
    while (!parents.isEmpty()) {
        const Run children = run(QStringLiteral("pgrep"), {QStringLiteral("-P"), QString::number(parents.takeFirst())});
        for (const QByteArray &line : children.output.split('\n')) {
            if (const qint64 pid = line.trimmed().toLongLong(); pid > 0) {
                pids.append(pid);
                parents.append(pid);
            }
        }
    }
    return pids;
}

void TestSshServer::dropConnections()
{
    // All of each connection's tree goes, and is gone before this returns.
    const QList<qint64> pids = connectionProcesses();
    for (qint64 pid : pids)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    const QDeadlineTimer deadline(10000);
    for (qint64 pid : pids) {
        while (::kill(static_cast<pid_t>(pid), 0) == 0 && !deadline.hasExpired())
            QThread::msleep(10);
    }
}

void TestSshServer::stopConnections()
{
    m_stopped = connectionProcesses();
    for (qint64 pid : std::as_const(m_stopped))
        ::kill(static_cast<pid_t>(pid), SIGSTOP);
}

void TestSshServer::resumeConnections()
{
    for (qint64 pid : std::as_const(m_stopped))
        ::kill(static_cast<pid_t>(pid), SIGCONT);
    m_stopped.clear();
}
