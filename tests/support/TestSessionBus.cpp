#include "support/TestSessionBus.h"

#include "platform/SecretStore.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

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

} // namespace

TestSessionBus::TestSessionBus(bool withSecretService)
{
    m_hadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    m_savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (startBus() && withSecretService)
        startSecretService();
}

TestSessionBus::~TestSessionBus()
{
    // Let go of the bus before it goes away: a client whose session bus closes under it may
    // be told to quit.
    SecretStore::disconnect();
    stop(m_keyring);
    stop(m_bus);
    if (m_hadAddress)
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_savedAddress);
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    SecretStore::disconnect();
}

bool TestSessionBus::startBus()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty() || !m_dir.isValid()) {
        m_failure = QStringLiteral("dbus-daemon is not installed");
        return false;
    }
    const QString configPath = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly)) {
        m_failure = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    config.write(QString::fromLatin1(busConfig).arg(m_dir.path()).toUtf8());
    config.close();
    m_bus.setProcessChannelMode(QProcess::SeparateChannels);
    m_bus.start(daemon, {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                         QStringLiteral("--print-address=1")});
    QDeadlineTimer deadline(10000);
    QByteArray output;
    while (!output.contains('\n') && !deadline.hasExpired() && m_bus.state() != QProcess::NotRunning) {
        m_bus.waitForReadyRead(100);
        output += m_bus.readAllStandardOutput();
    }
    if (!output.contains('\n')) {
        m_failure = QStringLiteral("dbus-daemon did not start: ") + QString::fromLocal8Bit(m_bus.readAllStandardError());
        return false;
    }
    m_address = QString::fromUtf8(output.left(output.indexOf('\n')).trimmed());
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    SecretStore::disconnect();
    return true;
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
