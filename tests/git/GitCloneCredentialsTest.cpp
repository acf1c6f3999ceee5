#include "git/GitCloneOperation.h"
#include "git/GitCredentialManager.h"
#include "git/GitError.h"
#include "git/GitLogger.h"
#include "git/GitOperationsManager.h"

#include "PasswordGitServer.h"
#include "support/AwaitFuture.h"
#include "support/GitFixture.h"
#include "support/TempHome.h"
#include "support/TestSessionBus.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <optional>

#include <gtest/gtest.h>

namespace {


TEST(GitCloneCredentialsTest, APasswordInTheAddressReachesNoCommandLineAndNoConfiguration)
{
    GitFixture fixture;
    const QString source = fixture.makeRepository("source");
    fixture.git("", {"clone", "-q", "--bare", source, fixture.path("served/project.git")});
    // A helper the user configured would be asked first and would store what it is given.
    fixture.git("", {"config", "--global", "credential.helper", "store --file=" + fixture.path("stored")});

    const QString secret = PasswordGitServer::uniquePassword("s3cret-");
    std::optional<PasswordGitServer> http(std::in_place, fixture.path("served"), secret);
    ASSERT_TRUE(http->isReady());
    const QString address = http->url("project.git", "alice:" + secret);
    const GitOperationsManager operations;
    GitCloneOperation(operations).run(address, fixture.path("clone"), false, {}, {});
    const QByteArray seen = http->requests();
    const QString stripped = http->url("project.git");
    http.reset();

    EXPECT_TRUE(QFile::exists(fixture.path("clone/README.md")));
    EXPECT_GE(seen.count("request\n"), 2) << "the server saw the clone";
    EXPECT_FALSE(seen.contains("HIT")) << seen.constData();
    QFile config(fixture.path("clone/.git/config"));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QByteArray written = config.readAll();
    EXPECT_FALSE(written.contains(secret.toUtf8())) << written.constData();
    EXPECT_TRUE(written.contains(("url = " + stripped).toUtf8())) << written.constData();
    EXPECT_FALSE(QFile::exists(fixture.path("stored"))) << "a credential helper was handed the password";
    EXPECT_FALSE(GitLogger::shared().generateReport().contains(secret));
}

TEST(GitCloneCredentialsTest, AWrongPasswordFailsWithoutWaiting)
{
    GitFixture fixture;
    const QString source = fixture.makeRepository("source");
    fixture.git("", {"clone", "-q", "--bare", source, fixture.path("served/project.git")});
    PasswordGitServer http(fixture.path("served"), "right");
    ASSERT_TRUE(http.isReady());
    const GitOperationsManager operations;
    EXPECT_THROW(GitCloneOperation(operations).run(http.url("project.git", "alice:wrong"), fixture.path("clone"), false, {}, {}),
                 GitError);
    EXPECT_FALSE(QDir(fixture.path("clone")).exists());
}

// A password the user chose to keep lives in the Secret Service only, and the next clone, fetch,
// pull and push of that remote find it there.
TEST(GitCloneCredentialsTest, AKeptPasswordServesTheRemoteNextTime)
{
    TempHome home; // the keyring's files, gone with the test
    TestSessionBus bus(true);
    if (!bus.isReady())
        GTEST_SKIP() << "no secret service for the test: " << bus.failure().toStdString();
    GitFixture fixture;
    const QString source = fixture.makeRepository("source");
    fixture.git("", {"clone", "-q", "--bare", source, fixture.path("served/project.git")});
    const QString secret = PasswordGitServer::uniquePassword("kept-");
    PasswordGitServer http(fixture.path("served"), secret);
    ASSERT_TRUE(http.isReady());
    const GitOperationsManager operations;
    const QString typed = http.url("project.git", "alice:" + secret);
    GitCloneOperation(operations).run(typed, fixture.path("first"), false, {}, {});
    const GitRepositoryPtr first = GitRepository::open(fixture.path("first"));
    ASSERT_TRUE(first);

    // Nothing kept yet: git asks nobody and the server refuses.
    fixture.git(source, {"commit", "-q", "--allow-empty", "-m", "second"});
    fixture.git(source, {"push", "-q", fixture.path("served/project.git"), "HEAD"});
    EXPECT_THROW(awaitResult(operations.fetch("origin", first, false)), GitError);

    GitCredentialManager keeper;
    keeper.storeAddressPassword(typed);
    const std::optional<GitCredential> kept = keeper.retrieveCredentials(http.url("project.git"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->username, QString("alice"));
    EXPECT_EQ(kept->password, secret);
    EXPECT_EQ(keeper.listStoredRemotes(), QStringList{GitCredentialManager::normalizeRemote(http.url("project.git"))});
    EXPECT_THROW(keeper.storeAddressPassword(http.url("project.git")), GitError) << "an address without a password";

    EXPECT_EQ(awaitResult(operations.fetch("origin", first, false)).kind, FetchResult::Kind::success);
    EXPECT_EQ(fixture.git(fixture.path("first"), {"rev-parse", "origin/HEAD"}), fixture.git(source, {"rev-parse", "HEAD"}));
    EXPECT_EQ(awaitResult(operations.pull("origin", std::nullopt, first, false)).kind, PullResult::Kind::success);
    fixture.git(fixture.path("first"), {"commit", "-q", "--allow-empty", "-m", "from the clone"});
    EXPECT_NO_THROW(awaitResult(operations.push("origin", std::nullopt, first, false, false)));
    EXPECT_EQ(fixture.git(fixture.path("served/project.git"), {"log", "-1", "--format=%s"}), "from the clone\n");
    // A clone of the address without the password (or with the same user) is served too.
    GitCloneOperation(operations).run(http.url("project.git"), fixture.path("second"), false, {}, {});
    GitCloneOperation(operations).run(http.url("project.git", "alice"), fixture.path("third"), false, {}, {});
    EXPECT_TRUE(QFile::exists(fixture.path("third/README.md")));
    // Another user's address is not handed alice's password.
    EXPECT_THROW(GitCloneOperation(operations).run(http.url("project.git", "bob"), fixture.path("fourth"), false, {}, {}),
                 GitError);

    const QByteArray seen = http.requests();
    EXPECT_FALSE(seen.contains("HIT")) << seen.constData();
    for (const QString clone : {"first", "second", "third"}) {
        QFile config(fixture.path(clone + "/.git/config"));
        ASSERT_TRUE(config.open(QIODevice::ReadOnly));
        EXPECT_FALSE(config.readAll().contains(secret.toUtf8())) << clone.toStdString();
    }
    EXPECT_FALSE(GitLogger::shared().generateReport().contains(secret));
}

} // namespace
