#include "support/TestSessionBus.h"

#include "platform/SecretStore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <csignal>

#include <sys/prctl.h>

namespace {

const char *busConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

// The process's one bus daemon; it dies with the process (the parent-death signal), since
// nothing is left at exit to end it. Its socket and configuration lie in the run's runtime
// folder (see TestMain), which goes with the run.
struct SharedBus {
    QString dir;
    QProcess daemon;
    QString address;
    QString failure;
};

SharedBus &sharedBus()
{
    static SharedBus *bus = [] {
        auto *made = new SharedBus;
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            made->failure = QStringLiteral("dbus-daemon is not installed");
            return made;
        }
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR", QDir::tempPath());
        made->dir = QDir(runtime).filePath(QStringLiteral("test-session-bus"));
        if (!QDir().mkpath(made->dir)) {
            made->failure = QStringLiteral("cannot make the bus folder");
            return made;
        }
        const QString configPath = made->dir + QStringLiteral("/bus.conf");
        QFile config(configPath);
        if (!config.open(QIODevice::WriteOnly)) {
            made->failure = QStringLiteral("cannot write the bus configuration");
            return made;
        }
        config.write(QString::fromLatin1(busConfig).arg(made->dir).toUtf8());
        config.close();
        made->daemon.setProcessChannelMode(QProcess::SeparateChannels);
        made->daemon.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        made->daemon.start(daemon, {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                                    QStringLiteral("--print-address=1")});
        QDeadlineTimer deadline(10000);
        QByteArray output;
        while (!output.contains('\n') && !deadline.hasExpired() && made->daemon.state() != QProcess::NotRunning) {
            made->daemon.waitForReadyRead(100);
            output += made->daemon.readAllStandardOutput();
        }
        if (!output.contains('\n')) {
            made->failure = QStringLiteral("dbus-daemon did not start: ")
                            + QString::fromLocal8Bit(made->daemon.readAllStandardError());
            return made;
        }
        made->address = QString::fromUtf8(output.left(output.indexOf('\n')).trimmed());
        return made;
    }();
    return *bus;
}

} // namespace

TestSessionBus::TestSessionBus(bool withSecretService)
{
    m_hadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    m_savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const SharedBus &bus = sharedBus();
    if (!bus.failure.isEmpty()) {
        m_failure = bus.failure;
        return;
    }
    m_address = bus.address;
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    SecretStore::disconnect();
    if (withSecretService)
        startSecretService();
}

TestSessionBus::~TestSessionBus()
{
    // The next test's keyring is another service: let go of this one's before it goes.
    SecretStore::disconnect();
    stop(m_keyring);
    if (m_hadAddress)
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_savedAddress);
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

bool TestSessionBus::startSecretService()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (daemon.isEmpty()) {
        m_failure = QStringLiteral("gnome-keyring-daemon is not installed");
        return false;
    }
    // The environment carries the test's own HOME and XDG folders, so the keyring files go there.
    m_keyring.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    m_keyring.start(daemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                             QStringLiteral("--components=secrets")});
    if (!m_keyring.waitForStarted(5000)) {
        m_failure = QStringLiteral("gnome-keyring-daemon did not start");
        return false;
    }
    // --unlock reads the login keyring's password from standard input.
    m_keyring.write("velmora-test-keyring");
    m_keyring.waitForBytesWritten(5000);
    m_keyring.closeWriteChannel();

    const QString dbusSend = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
    bool registered = false;
    QDeadlineTimer deadline(15000);
    while (!dbusSend.isEmpty() && !deadline.hasExpired() && m_keyring.state() == QProcess::Running) {
        QProcess probe;
        probe.start(dbusSend, {QStringLiteral("--bus=") + m_address, QStringLiteral("--print-reply"),
                               QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                               QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                               QStringLiteral("string:org.freedesktop.secrets")});
        probe.waitForFinished(5000);
        if (probe.readAllStandardOutput().contains("boolean true")) {
            registered = true;
            break;
        }
        QThread::msleep(50);
    }
    if (!registered) {
        m_failure = QStringLiteral("the secret service did not come up: ")
                    + QString::fromLocal8Bit(m_keyring.readAllStandardError());
        return false;
    }
    return true;
}
