#include "git/GitCredentialManager.h"
#include "git/GitError.h"
#include "platform/NotificationHub.h"

#include "git/GitLogger.h"

#include "support/TestSessionBus.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(GitCredentialNormalizeTest, RemotesBecomeAccounts)
{
    const struct {
        const char *remote;
        const char *account;
    } cases[] = {
        {"Team/Repo.GIT//", "team/repo"},
        {"repo.git.git", "repo.git"},
        {"repo/.git", "repo/"},
        {"///", ""},
        {"https://user:s3cret@Example.com/Org/Repo.git/", "https://example.com/org/repo"},
        {"git@github.com:Org/Repo.git", "git@github.com:org/repo"},
    };
    for (const auto &row : cases)
        EXPECT_EQ(GitCredentialManager::normalizeRemote(row.remote), row.account) << row.remote;
}

class GitCredentialStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus = std::make_unique<TestSessionBus>(true);
        if (!bus->isReady())
            GTEST_SKIP() << "no secret service for the test: " << bus->failure().toStdString();
        for (const QString &name : {GitCredentialManager::credentialStoredNotification,
                                    GitCredentialManager::credentialUpdatedNotification,
                                    GitCredentialManager::credentialDeletedNotification}) {
            NotificationHub::shared().observe(name, &context,
                                              [this](const NotificationHub::Notification &note) { posts.append(note); });
        }
    }
    void TearDown() override { bus.reset(); }

    std::unique_ptr<TestSessionBus> bus;
    GitCredentialManager manager;
    QObject context;
    QList<NotificationHub::Notification> posts;
};

TEST_F(GitCredentialStoreTest, RoundTripInTheSecretService)
{
    EXPECT_TRUE(manager.listStoredRemotes().isEmpty());
    EXPECT_FALSE(manager.retrieveCredentials("https://example.com/org/repo"));
    manager.clearAllCredentials();

    GitCredential token{GitCredentialType::personalAccessToken, "example.com", QString("me"), std::nullopt,
                        QString("ghp_token"), std::nullopt, std::nullopt};
    manager.storeCredentials(token, "https://me:old-token@example.com/Org/Repo.git");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].name, GitCredentialManager::credentialStoredNotification);
    EXPECT_EQ(posts[0].userInfo.value("remote").toString(), "https://example.com/Org/Repo.git")
        << "no user information in notifications";
    EXPECT_EQ(posts[0].userInfo.value("type").toString(), "personalAccessToken");
    EXPECT_EQ(manager.listStoredRemotes(), QStringList{"https://example.com/org/repo"});

    // The same remote spelled differently replaces the item.
    GitCredential bare{GitCredentialType::sshKey, "host", {}, {}, {}, {}, {}};
    manager.storeCredentials(bare, "HTTPS://example.com/org/repo/");
    EXPECT_EQ(posts.last().name, GitCredentialManager::credentialUpdatedNotification);
    EXPECT_EQ(manager.retrieveCredentials("https://example.com/org/repo"), bare);
    EXPECT_EQ(bare.toJson(), R"({"host":"host","type":"sshKey"})");

    manager.storeCredentials(token, "git@example.com:other.git");
    EXPECT_EQ(manager.retrieveCredentials("git@example.com:other"), token);
    EXPECT_EQ(manager.listStoredRemotes().size(), 2);

    manager.deleteCredentials("https://example.com/org/repo.git");
    EXPECT_EQ(posts.last().name, GitCredentialManager::credentialDeletedNotification);
    EXPECT_FALSE(manager.retrieveCredentials("https://example.com/org/repo"));
    manager.deleteCredentials("https://example.com/org/repo");
    EXPECT_EQ(posts.last().name, GitCredentialManager::credentialDeletedNotification) << "nothing to delete is no error";

    manager.clearAllCredentials();
    EXPECT_TRUE(manager.listStoredRemotes().isEmpty());
}

TEST(GitCredentialNoServiceTest, EveryCallFailsWithoutASecretService)
{
    TestSessionBus bus(false);
    if (!bus.isReady())
        GTEST_SKIP() << bus.failure().toStdString();
    GitCredentialManager manager;
    try {
        manager.storeCredentials({GitCredentialType::sshKey, "h", {}, {}, {}, {}, {}}, "remote");
        ADD_FAILURE() << "stored without a secret service";
    } catch (const GitError &error) {
        EXPECT_EQ(error.texts().value(0), "store the credentials");
        // The Secret Service's words, never another system's status numbers.
        EXPECT_TRUE(error.texts().value(1).startsWith("no Secret Service (the desktop's keyring) answered"))
            << error.texts().value(1).toStdString();
        EXPECT_FALSE(error.localizedDescription().contains("eychain"));
    }
    EXPECT_THROW(manager.retrieveCredentials("remote"), GitError);
    EXPECT_THROW(manager.listStoredRemotes(), GitError);
}

QString keygen(const QStringList &arguments)
{
    QProcess process;
    process.start("/usr/bin/ssh-keygen", arguments);
    process.waitForFinished(-1);
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(GitSSHKeysTest, KeyPairsWithPassphraseStateAndFingerprints)
{
    QTemporaryDir home;
    const QString ssh = home.filePath(".ssh");
    GitCredentialManager manager(ssh);
    EXPECT_TRUE(manager.availableSSHKeys().isEmpty()) << "no .ssh folder";

    QDir().mkpath(ssh);
    keygen({"-q", "-t", "ed25519", "-N", "", "-C", "plain", "-f", ssh + "/id_ed25519"});
    keygen({"-q", "-t", "ed25519", "-N", "secret words", "-C", "locked", "-f", ssh + "/id_locked"});
    // A PEM key with an encryption header, paired with a public key of its own.
    QFile pem(ssh + "/legacy");
    ASSERT_TRUE(pem.open(QIODevice::WriteOnly));
    pem.write("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\nAAAA\n"
              "-----END RSA PRIVATE KEY-----\n");
    pem.close();
    QFile::copy(ssh + "/id_ed25519.pub", ssh + "/legacy.pub");
    for (const char *name : {"lonely.pub", "config", "config.pub", "known_hosts", "notes.txt"}) {
        QFile file(ssh + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    const QList<SSHKey> keys = manager.availableSSHKeys();
    ASSERT_EQ(keys.size(), 3);
    const struct {
        const char *name;
        bool hasPassphrase;
    } expected[] = {{"id_ed25519", false}, {"id_locked", true}, {"legacy", true}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(keys[i].name, expected[i].name);
        EXPECT_EQ(keys[i].path, ssh + "/" + expected[i].name);
        EXPECT_EQ(keys[i].hasPassphrase, expected[i].hasPassphrase);
        const QString publicPath = keys[i].path + ".pub";
        EXPECT_EQ(keys[i].fingerprint, keygen({"-lf", publicPath}).split(' ').value(1));
        EXPECT_TRUE(keys[i].publicKey->startsWith("ssh-ed25519 "));
    }

    GitCredentialManager silent(ssh, "/bin/true");
    EXPECT_FALSE(silent.availableSSHKeys().value(0).fingerprint) << "no output, no fingerprint";
}

// A key folder may hold things that never answer: a FIFO in a key's place, or an ssh-keygen
// that hangs. The listing still ends, each such key without what could not be read.
TEST(GitSSHKeysTest, AHangingKeygenOrAFifoNeverStopsTheListing)
{
    QTemporaryDir home;
    const QString ssh = home.filePath(".ssh");
    ASSERT_TRUE(QDir().mkpath(ssh));
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(ssh + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const QStringList fifos = {ssh + "/id_fifo", ssh + "/id_pubfifo.pub"};
    for (const QString &fifo : fifos)
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    write("id_fifo.pub", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIFifo fifo\n");
    write("id_pubfifo", "-----BEGIN OPENSSH PRIVATE KEY-----\n-----END OPENSSH PRIVATE KEY-----\n");

    // The stand-in for ssh-keygen never ends on its own; it notes its pid so a failing run can end it.
    const QString pids = home.filePath("keygen.pids");
    const QString keygen = home.filePath("hanging-keygen");
    QFile script(keygen);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\necho $$ >> '%1'\nexec sleep 600\n").arg(pids).toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    GitCredentialManager manager(ssh, keygen);
    QFuture<QList<SSHKey>> listing = QtConcurrent::run([&manager] { return manager.availableSSHKeys(); });
    QDeadlineTimer deadline(4 * GitCredentialManager::fingerprintTimeLimitMs + 20000);
    while (!listing.isFinished() && !deadline.hasExpired())
        QThread::msleep(20);
    const bool ended = listing.isFinished();
    // Unblocks a listing that waits, so a failure ends the test instead of hanging it.
    while (!listing.isFinished()) {
        for (const QString &fifo : fifos) {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        QFile noted(pids);
        if (noted.open(QIODevice::ReadOnly))
            for (const QByteArray &pid : noted.readAll().split('\n'))
                if (pid.toInt() > 0)
                    ::kill(pid.toInt(), SIGKILL);
        QThread::msleep(20);
    }
    ASSERT_TRUE(ended) << "the key listing waited without end";

    const QList<SSHKey> keys = listing.result();
    ASSERT_EQ(keys.size(), 2);
    EXPECT_EQ(keys[0].name, "id_fifo");
    EXPECT_FALSE(keys[0].hasPassphrase);
    EXPECT_EQ(keys[0].publicKey, "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIFifo fifo");
    EXPECT_FALSE(keys[0].fingerprint) << "the program did not answer in time";
    EXPECT_EQ(keys[1].name, "id_pubfifo");
    EXPECT_FALSE(keys[1].publicKey);
    EXPECT_FALSE(keys[1].fingerprint);

    // The hanging program was ended, not left behind, and the failure is in the Git log.
    QFile noted(pids);
    ASSERT_TRUE(noted.open(QIODevice::ReadOnly));
    const QList<QByteArray> started = noted.readAll().trimmed().split('\n');
    ASSERT_EQ(started.size(), 1) << "asked only about the public key that is a file";
    EXPECT_NE(::kill(started[0].toInt(), 0), 0);
    bool logged = false;
    for (const GitLogger::LogEntry &entry : GitLogger::shared().recentEntries())
        logged = logged
            || (entry.level == GitLogger::Level::error && entry.message.startsWith("List SSH keys: Error - ")
                && entry.message.contains("did not finish within 5 seconds") && entry.message.contains("id_fifo.pub"));
    EXPECT_TRUE(logged);
}

} // namespace
