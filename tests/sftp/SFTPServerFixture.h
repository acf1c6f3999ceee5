#pragma once

#include "platform/SystemLog.h"
#include "sftp/SFTPConnection.h"
#include "sftp/SFTPManager.h"
#include "support/AwaitFuture.h"
#include "support/TempHome.h"
#include "support/TestSshServer.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

// A test with a real sshd, the test HOME's known_hosts filled with its key, and the session
// manager's log lines captured. Connections made through `connectServer` are closed afterwards.
class SFTPServerTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        server = makeServer();
        if (!server->isRunning())
            GTEST_SKIP() << "no sshd for the test: " << server->failure().toStdString();
        ASSERT_TRUE(server->writeKnownHosts(tempHome.home()));
        SystemLog::setSinkForTesting([this](const SystemLog::Record &record) {
            QMutexLocker lock(&m_mutex);
            if (record.channel == QLatin1String("SFTPManager"))
                m_lines.append(record.message);
        });
    }

    void TearDown() override
    {
        for (const QUuid &id : std::as_const(m_connected))
            waitForFuture(SFTPManager::shared().disconnect(id));
        SystemLog::setSinkForTesting({});
        server.reset();
    }

    // The test's sshd; a test of another SFTP program makes its own.
    virtual std::unique_ptr<TestSshServer> makeServer() { return std::make_unique<TestSshServer>(); }

    SFTPConnection connectionFor(const SFTPAuthMethod &method = SFTPAuthMethod::password()) const
    {
        return SFTPConnection::make(QStringLiteral("Test server"), server->host(), server->port(),
                                    TestSshServer::userName, method);
    }

    SFTPResult<> connectServer(const SFTPConnection &connection, const std::optional<QString> &password)
    {
        m_connected.append(connection.id);
        return awaitResult(SFTPManager::shared().connect(connection, password));
    }

    // A connected password login; its id names it in the manager's calls.
    QUuid connectedId()
    {
        const SFTPConnection connection = connectionFor();
        const SFTPResult<> connected = connectServer(connection, server->password());
        EXPECT_TRUE(connected.ok()) << connected.errorDescription().toStdString();
        return connection.id;
    }

    QStringList logLines()
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    void clearLog()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }

    std::unique_ptr<TestSshServer> server;

private:
    QMutex m_mutex;
    QStringList m_lines;
    QList<QUuid> m_connected;
};

// A test that starts connected: `id` names a password login to the test server, `remote` is a
// scratch folder on it and `localDir` a local one. The server's connections run again after
// each test, also one the test held still.
class SFTPConnectedTest : public SFTPServerTest
{
protected:
    void SetUp() override
    {
        SFTPServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        id = connectedId();
        remote = server->scratch();
    }
    void TearDown() override
    {
        if (server)
            server->resumeConnections();
        SFTPServerTest::TearDown();
    }

    // Makes a file made here the server user's, as if the server had made it.
    void ownedByServer(const QString &path)
    {
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), QFileInfo(remote).ownerId(), QFileInfo(remote).groupId()), 0);
    }

    SFTPManager &manager() { return SFTPManager::shared(); }
    QString local(const QString &name) const { return localDir.filePath(name); }

    QUuid id;
    QString remote;
    QTemporaryDir localDir;
};
