/*
 * Runs SFTPManager against a live SSH server that the fixture owns, covering logins by password,
 * key and prompt, host key checks, replaced sessions and dropped ones. A test takes a connection
 * from connectionFor(), logs in through connectServer() or calls the manager and waits for its
 * future, then compares the returned result with the state the manager keeps under the
 * connection's id. Where that is not enough, the server's log and the kernel's socket table show
 * what happened on the wire. Trust in the server's key comes from known_hosts under the temporary
 * home, so a test that needs an untrusted server changes that file before it connects.
 */
#include "SFTPServerFixture.h"

#include "platform/NotificationHub.h"
#include "sftp/SFTPConnectionStore.h"
#include "support/EventLoop.h"

#include <QFile>
#include <QThread>

namespace {

// One state notification as the observer received it, copied out so that it can be checked after
// the callback has returned.
struct StateReport {
    QUuid id;
    SFTPConnectionState state;
    // Has to be worked out inside the callback, the only place where the delivering thread is the
    // current one.
    bool onMainThread = false;
};

} // namespace

TEST_F(SFTPServerTest, APasswordLoginConnectsAnnouncesAndMarksTheConnectionUsed)
{
    const SFTPConnection connection = connectionFor();
    // The connection must be in the store before the login: dateLastUsed is read back further down
    // from the store's last entry.
    SFTPConnectionStore::shared().addConnection(connection);
    QList<StateReport> reports;
    const auto token = NotificationHub::shared().observe(
        SFTPManager::stateChangedNotification, nullptr, [&](const NotificationHub::Notification &n) {
            reports.append({n.userInfo.value("connectionId").toUuid(), n.userInfo.value("state").value<SFTPConnectionState>(),
                            QThread::currentThread() == qApp->thread()});
        });
    // The second of slack leaves room for a time kept in whole seconds: a start at 10:00:05.7
    // gives 10:00:04.7, and a login stored as 10:00:05 still passes.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);

    const SFTPResult<> connected = connectServer(connection, server->password());
    ASSERT_TRUE(connected.ok()) << connected.errorDescription().toStdString();
    EXPECT_EQ(SFTPManager::shared().connectionState(connection.id), SFTPConnectionState::connected());
    // The login's result can be there before its notifications are, so the test waits for both
    // reports before it indexes the list.
    ASSERT_TRUE(waitUntil([&] { return reports.size() >= 2; }));
    EXPECT_EQ(reports[0].state, SFTPConnectionState::connecting());
    EXPECT_EQ(reports[1].state, SFTPConnectionState::connected());
    EXPECT_EQ(reports[1].id, connection.id);
    EXPECT_TRUE(reports[1].onMainThread);
    const std::optional<QDateTime> used = SFTPConnectionStore::shared().connections().last().dateLastUsed;
    ASSERT_TRUE(used);
    EXPECT_GE(*used, before);
    EXPECT_EQ(awaitResult(SFTPManager::shared().homeDirectory(connection.id)).value(), server->userHome());

    // Waiting for the future first makes sure that the state and log checks below see a finished
    // disconnect.
    waitForFuture(SFTPManager::shared().disconnect(connection.id));
    EXPECT_EQ(SFTPManager::shared().connectionState(connection.id), SFTPConnectionState::disconnected());
    EXPECT_TRUE(logLines().contains("Disconnected from connection: " + connection.idText()));
    EXPECT_EQ(awaitResult(SFTPManager::shared().homeDirectory(connection.id)).error(), SFTPError::notConnected());
    // Covers the lines logged by the login, the request and the disconnect: the password may
    // appear in none of them.
    for (const QString &line : logLines())
        EXPECT_FALSE(line.contains(server->password())) << line.toStdString();
    NotificationHub::shared().remove(token);
}

TEST_F(SFTPServerTest, FailedLoginsEndInTheirErrorAndState)
{
    // One failing login: the port and password that go in, the kind of error that comes out, and a
    // piece of text the state's message must contain.
    struct Case {
        const char *what;
        qint64 port; // 0: the server's
        std::optional<QString> password;
        SFTPError::Case expected;
        const char *statePart;
    };
    const Case cases[] = {
        {"wrong password", 0, QString("not the password"), SFTPError::Case::authenticationFailed, "Authentication failed"},
        {"no password", 0, std::nullopt, SFTPError::Case::authenticationFailed,
         "Authentication failed. Please check your credentials."},
        {"port out of range", 70000, QString("x"), SFTPError::Case::connectionFailed, "70000"},
        {"port zero", -1, QString("x"), SFTPError::Case::connectionFailed, "not between 1 and 65535"},
        {"nothing listens", 1, QString("x"), SFTPError::Case::connectionFailed, ""},
    };
    for (const Case &c : cases) {
        SFTPConnection connection = connectionFor();
        // Zero keeps the port that connectionFor() set, so port 0 itself has to be written as a
        // negative number: -1 becomes 0, while 70000 goes through unchanged.
        if (c.port)
            connection.port = c.port < 0 ? 0 : c.port;
        const SFTPResult<> result = connectServer(connection, c.password);
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error()->kind(), c.expected) << c.what;
        const SFTPConnectionState state = SFTPManager::shared().connectionState(connection.id);
        EXPECT_EQ(state.kind(), SFTPConnectionState::Case::error) << c.what;
        EXPECT_TRUE(state.message().contains(QLatin1String(c.statePart))) << c.what << ": " << state.message().toStdString();
        // For a connection failure the error text is the state's message behind a fixed prefix, so
        // the caller and the state display tell the same story.
        if (c.expected == SFTPError::Case::connectionFailed) {
            EXPECT_EQ(result.errorDescription(), "Connection failed: " + state.message()) << c.what;
        }
    }
}

TEST_F(SFTPServerTest, KeyLoginsUseTheKeyFileAndItsPassphrase)
{
    // Asked before any login: the need for a passphrase is found out from the key file's path
    // alone.
    EXPECT_FALSE(SFTPManager::keyFileNeedsPassphrase(server->keyPath()));
    EXPECT_TRUE(SFTPManager::keyFileNeedsPassphrase(server->encryptedKeyPath()));

    EXPECT_TRUE(connectServer(connectionFor(SFTPAuthMethod::publicKey(server->keyPath())), std::nullopt).ok());
    const SFTPConnection locked = connectionFor(SFTPAuthMethod::publicKey(server->encryptedKeyPath()));
    // The passphrase travels in the password argument, and nullopt means that none was given. A
    // locked key then ends as an authentication failure, not as a connection failure.
    const SFTPResult<> withoutPassphrase = connectServer(locked, std::nullopt);
    ASSERT_FALSE(withoutPassphrase.ok());
    EXPECT_EQ(withoutPassphrase.error(), SFTPError::authenticationFailed());
    // Reuses the connection that has just failed, so an error state must not stand in the way of a
    // later login.
    const SFTPResult<> withPassphrase = connectServer(locked, server->keyPassphrase());
    EXPECT_TRUE(withPassphrase.ok()) << withPassphrase.errorDescription().toStdString();
    EXPECT_TRUE(awaitResult(SFTPManager::shared().listDirectory("/", locked.id)).ok());
}

TEST_F(SFTPServerTest, UnknownAndChangedHostKeysAreRefusedBeforeAnyPasswordIsSent)
{
    struct Case {
        const char *what;
        bool wrongKey; // else: no key at all
        SFTPHostKeyCheck::Outcome outcome;
        const char *part;
    };
    const Case cases[] = {
        {"unknown", false, SFTPHostKeyCheck::Outcome::unknown, "is not known"},
        {"changed", true, SFTPHostKeyCheck::Outcome::changed, "has changed"},
    };
    // Both the error text and the stored check must carry this exact string; acceptHostKey() takes
    // a fingerprint in the same form.
    const QString fingerprint = server->hostKeyFingerprint();
    ASSERT_TRUE(fingerprint.startsWith("SHA256:"));
    for (const Case &c : cases) {
        // An entry that is already there would decide the outcome, so both rounds start without
        // the file: no entry leads to unknown, a wrong one to changed.
        QFile::remove(tempHome.home() + "/.ssh/known_hosts");
        if (c.wrongKey) {
            ASSERT_TRUE(server->writeWrongKnownHost(tempHome.home()));
        }
        const SFTPConnection connection = connectionFor();
        // The password is the right one, so the refusal can only come from the host key.
        const SFTPResult<> result = connectServer(connection, server->password());
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error()->kind(), SFTPError::Case::connectionFailed) << c.what;
        EXPECT_TRUE(result.errorDescription().contains(c.part)) << result.errorDescription().toStdString();
        EXPECT_TRUE(result.errorDescription().contains(fingerprint)) << result.errorDescription().toStdString();
        EXPECT_EQ(SFTPManager::shared().connectionState(connection.id).kind(), SFTPConnectionState::Case::error);
        // The check stays available after the failed login, so a caller can still find out which
        // key the server showed and why it was refused.
        const std::optional<SFTPHostKeyCheck> check = SFTPManager::shared().lastHostKeyCheck(connection.id);
        ASSERT_TRUE(check);
        EXPECT_EQ(check->outcome, c.outcome);
        EXPECT_EQ(check->fingerprint, fingerprint);
    }
    // The server never saw a login attempt.
    EXPECT_FALSE(server->log().contains("password")) << server->log().toStdString();
}

TEST_F(SFTPServerTest, AnAcceptedKeyIsRecordedOnlyWhenTheServerStillShowsIt)
{
    // With no recorded key to start from, the login below can only succeed if acceptHostKey() has
    // written one.
    QFile::remove(tempHome.home() + "/.ssh/known_hosts");
    const QString fingerprint = server->hostKeyFingerprint();
    // A fingerprint other than the one the server shows is refused before anything is written:
    // known_hosts is not even created.
    const SFTPResult<> wrong =
        awaitResult(SFTPManager::shared().acceptHostKey(server->host(), server->port(), "SHA256:somethingElse"));
    EXPECT_FALSE(wrong.ok());
    EXPECT_FALSE(QFile::exists(tempHome.home() + "/.ssh/known_hosts"));

    const SFTPResult<> accepted = awaitResult(SFTPManager::shared().acceptHostKey(server->host(), server->port(), fingerprint));
    ASSERT_TRUE(accepted.ok()) << accepted.errorDescription().toStdString();
    EXPECT_TRUE(connectServer(connectionFor(), server->password()).ok());

    // A recorded key that differs is not replaced from here.
    ASSERT_TRUE(server->writeWrongKnownHost(tempHome.home()));
    // The fingerprint is correct here, yet the call has to fail because the file already holds a
    // different key for this server.
    EXPECT_FALSE(awaitResult(SFTPManager::shared().acceptHostKey(server->host(), server->port(), fingerprint)).ok());
}

TEST_F(SFTPServerTest, ASecondConnectReplacesTheSessionAndATestLeavesItAlone)
{
    const SFTPConnection connection = connectionFor();
    ASSERT_TRUE(connectServer(connection, server->password()).ok());

    // The test logs in on a connection of its own and closes it again.
    EXPECT_TRUE(awaitResult(SFTPManager::shared().testConnection(connection, server->password())).ok());
    // A refused test must leave the live session under the same id alone just as a successful one
    // does, hence the state check and the listing that follow.
    EXPECT_FALSE(awaitResult(SFTPManager::shared().testConnection(connection, QString("wrong"))).ok());
    EXPECT_EQ(SFTPManager::shared().connectionState(connection.id), SFTPConnectionState::connected());
    EXPECT_TRUE(awaitResult(SFTPManager::shared().listDirectory("/", connection.id)).ok());

    // Counted right before the second connect, because the test login above can add such lines of
    // its own.
    const int closedBefore = server->log().count("Close session: user");
    ASSERT_TRUE(connectServer(connection, server->password()).ok());
    EXPECT_TRUE(awaitResult(SFTPManager::shared().listDirectory("/", connection.id)).ok());
    // The replaced session is closed, not left open.
    EXPECT_TRUE(waitUntil([&] { return server->log().count("Close session: user") > closedBefore; }, 10000))
        << server->log().toStdString();
}

namespace {

// Connections of this machine to `port` that are open (the client's side of each).
int openConnectionsTo(quint16 port)
{
    // Linux lists its IPv4 TCP sockets here, one to a line; IPv6 sockets are in a table of their
    // own and are not counted.
    QFile table(QStringLiteral("/proc/net/tcp"));
    // The -1 for an unreadable table differs from 0, so a check for no open connections fails
    // instead of passing without evidence.
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    // Addresses in the table end in a colon and the port as four uppercase hex digits: port 2222
    // is 8AE in hex and becomes ":08AE".
    const QByteArray remote = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    int open = 0;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Field 2 is the remote address, so the client's socket matches and the server's, which
        // has the port in its local address, does not. State 01 is an established connection; one
        // that is closing no longer counts. The size test skips the empty piece after the last
        // newline.
        if (fields.size() > 3 && fields.at(2).endsWith(remote) && fields.at(3) == "01")
            ++open;
    }
    return open;
}

} // namespace

// A test connection, and an accepted host key, log in (or only connect) on connections of
// their own: each is closed again on both sides, not left open until the program ends.
TEST_F(SFTPServerTest, TestConnectionsAndKeyChecksCloseTheirOwnConnections)
{
    const SFTPConnection connection = connectionFor();
    // Starting from zero is what lets a later zero show that the connection opened in between has
    // gone.
    ASSERT_EQ(openConnectionsTo(server->port()), 0);
    const int closedBefore = server->log().count("Close session: user");
    EXPECT_TRUE(awaitResult(SFTPManager::shared().testConnection(connection, server->password())).ok());
    EXPECT_TRUE(waitUntil([&] { return openConnectionsTo(server->port()) == 0; }, 10000)) << openConnectionsTo(server->port());
    EXPECT_TRUE(waitUntil([&] { return server->log().count("Close session: user") > closedBefore; }, 10000));

    // A refused login has opened a connection too, so the failure path must close it as well.
    EXPECT_FALSE(awaitResult(SFTPManager::shared().testConnection(connection, QString("wrong"))).ok());
    EXPECT_TRUE(waitUntil([&] { return openConnectionsTo(server->port()) == 0; }, 10000)) << openConnectionsTo(server->port());

    // The key is already on record and matches, which counts as success; what matters here is that
    // the connection made to look at it goes away.
    EXPECT_TRUE(awaitResult(SFTPManager::shared().acceptHostKey(server->host(), server->port(), server->hostKeyFingerprint())).ok());
    EXPECT_TRUE(waitUntil([&] { return openConnectionsTo(server->port()) == 0; }, 10000)) << openConnectionsTo(server->port());
}

TEST_F(SFTPServerTest, AConnectionTheServerDropsEndsInAnErrorStateAndConnectsAgain)
{
    const SFTPConnection connection = connectionFor();
    ASSERT_TRUE(connectServer(connection, server->password()).ok());
    server->dropConnections();

    // This request runs into the cut connection. Its failure must also move the state to error,
    // which is why the state is read after it.
    const SFTPResult<QList<SFTPFileItem>> listed = awaitResult(SFTPManager::shared().listDirectory("/", connection.id));
    ASSERT_FALSE(listed.ok());
    // No longer shown as connected: the sidebar offers to connect it again.
    EXPECT_EQ(SFTPManager::shared().connectionState(connection.id), SFTPConnectionState::error("Connection lost"));
    // Once the loss is noticed the session is gone, so a further request gets notConnected and not
    // another transfer error.
    const SFTPResult<QString> home = awaitResult(SFTPManager::shared().homeDirectory(connection.id));
    ASSERT_FALSE(home.ok());
    EXPECT_EQ(home.error()->kind(), SFTPError::Case::notConnected);

    // The same id connects again straight from the error state, with no disconnect in between.
    ASSERT_TRUE(connectServer(connection, server->password()).ok());
    EXPECT_EQ(SFTPManager::shared().connectionState(connection.id), SFTPConnectionState::connected());
    EXPECT_TRUE(awaitResult(SFTPManager::shared().listDirectory("/", connection.id)).ok());
}

// Many servers let a password in only through keyboard-interactive prompts (PAM): the password
// answers the prompt; a wrong one is still refused.
TEST_F(SFTPServerTest, AServerThatOnlyPromptsTakesThePasswordAsTheAnswer)
{
    server.reset(); // one server of this process at a time: the user's password is per process
    server = std::make_unique<TestSshServer>(TestSshServer::Logins::promptsOnly);
    if (!server->isRunning())
        GTEST_SKIP() << "no sshd for the test: " << server->failure().toStdString();
    // The new server's key has to be on record, or the login would be refused at the host key
    // check before a prompt is shown.
    ASSERT_TRUE(server->writeKnownHosts(tempHome.home()));
    const SFTPConnection connection = connectionFor();
    const SFTPResult<> connected = connectServer(connection, server->password());
    ASSERT_TRUE(connected.ok()) << connected.errorDescription().toStdString() << "\n" << server->log().toStdString();
    EXPECT_TRUE(awaitResult(SFTPManager::shared().listDirectory(server->scratch(), connection.id)).ok());

    const SFTPConnection wrong = connectionFor();
    // The result carries the plain authentication error, while the state's message adds the detail
    // "access denied".
    EXPECT_EQ(connectServer(wrong, QString("not the password")).error(), SFTPError::authenticationFailed());
    EXPECT_EQ(SFTPManager::shared().connectionState(wrong.id).message(), "Authentication failed: access denied");
}
