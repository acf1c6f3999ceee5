#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

// `git daemon` serving every repository below one folder on 127.0.0.1 at a free port, for the
// length of one test.
class GitDaemon
{
public:
    explicit GitDaemon(const QString &basePath)
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        m_process.start(QStringLiteral("git"),
                        {"daemon", "--reuseaddr", "--export-all", "--informative-errors", "--base-path=" + basePath,
                         "--listen=127.0.0.1", QStringLiteral("--port=%1").arg(m_port), basePath});
        m_process.waitForStarted();
        // Ready once it accepts a connection.
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(200)) {
                m_ready = true;
                break;
            }
            QProcess().execute(QStringLiteral("sleep"), {"0.05"});
        }
    }
    ~GitDaemon()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }
    GitDaemon(const GitDaemon &) = delete;
    GitDaemon &operator=(const GitDaemon &) = delete;

    bool isReady() const { return m_ready; }
    QString url(const QString &repository) const { return QStringLiteral("git://127.0.0.1:%1/%2").arg(m_port).arg(repository); }

private:
    QProcess m_process;
    quint16 m_port = 0;
    bool m_ready = false;
};
