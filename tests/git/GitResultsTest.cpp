#include "git/GitCloneOperation.h"
#include "git/GitError.h"
#include "git/GitLogger.h"
#include "git/GitOperationsManager.h"
#include "git/GitRepository.h"
#include "git/GitSubmoduleManager.h"
#include "git/LibGit2Error.h"
#include "platform/SettingsStore.h"

#include "support/GitFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Results that must be true whatever git's state: a checkout completes or changes nothing,
// commits have an author, a refusal says what to do, a killed git says it was stopped.
class GitResultsTest : public ::testing::Test
{
protected:
    GitResultsTest() { root = fixture.makeRepository("work"); }

    GitFixture fixture;
    QString root;
    const GitOperationsManager operations;
};

TEST_F(GitResultsTest, ACheckoutOnALockedIndexChangesNothing)
{
    fixture.git("work", {"checkout", "-q", "-b", "other"});
    fixture.write("work/README.md", "other branch\n");
    fixture.write("work/added.txt", "only on other\n");
    fixture.commitAll("work", "Other");
    fixture.git("work", {"checkout", "-q", "main"});
    const GitRepositoryPtr repository = GitRepository::open(root);
    fixture.write("work/.git/index.lock", "");
    EXPECT_THROW(operations.checkoutBranch("other", repository), GitError);
    EXPECT_FALSE(QFile::exists(root + "/added.txt"));
    EXPECT_EQ(fixture.git("work", {"show", "HEAD:README.md"}), fixture.git("work", {"cat-file", "blob", ":README.md"}));
    EXPECT_EQ(fixture.git("work", {"symbolic-ref", "--short", "HEAD"}).trimmed(), QStringLiteral("main"));

    QFile::remove(root + "/.git/index.lock");
    operations.checkoutBranch("other", repository);
    EXPECT_TRUE(QFile::exists(root + "/added.txt"));
}

TEST_F(GitResultsTest, BranchMergedWhileCheckedOutInAnotherWorktree)
{
    fixture.git("work", {"branch", "elsewhere"});
    fixture.git("work", {"worktree", "add", "-q", fixture.path("second"), "elsewhere"});
    // git lists it as "+ elsewhere".
    ASSERT_TRUE(fixture.git("work", {"branch", "--merged"}).contains("+ elsewhere"));
    EXPECT_TRUE(operations.isBranchMerged("elsewhere", GitRepository::open(root)));
}

TEST_F(GitResultsTest, TheDefaultAuthorSignsWhereGitHasNoIdentity)
{
    // No identity anywhere: a global configuration without one.
    fixture.write("bare-config", "[init]\n\tdefaultBranch = main\n");
    qputenv("GIT_CONFIG_GLOBAL", QFile::encodeName(fixture.path("bare-config")));
    fixture.write("work/a.txt", "a");
    fixture.git("work", {"add", "a.txt"});
    const GitRepositoryPtr repository = GitRepository::open(root);
    try {
        operations.commit(repository, "Without anyone");
        ADD_FAILURE() << "committed without an author";
    } catch (const GitError &error) {
        EXPECT_TRUE(error.localizedDescription().contains("Default Author")) << error.localizedDescription().toStdString();
        EXPECT_TRUE(error.localizedDescription().contains("git config --global user.email"));
    }
    SettingsStore::setValue("GitDefaultAuthorName", "Pref Person");
    SettingsStore::setValue("GitDefaultAuthorEmail", "pref@example.com");
    operations.commit(repository, "Plain commit");
    EXPECT_EQ(fixture.git("work", {"log", "-1", "--format=%an <%ae>"}).trimmed(), QStringLiteral("Pref Person <pref@example.com>"));
    fixture.write("work/a.txt", "b");
    fixture.git("work", {"add", "a.txt"});
    operations.commit(repository, "Amended", std::nullopt, true);
    EXPECT_EQ(fixture.git("work", {"log", "-1", "--format=%cn <%ce>"}).trimmed(), QStringLiteral("Pref Person <pref@example.com>"));
    SettingsStore::remove("GitDefaultAuthorName");
    SettingsStore::remove("GitDefaultAuthorEmail");
}

TEST_F(GitResultsTest, AKilledCommitSaysGitWasStopped)
{
    // A hook that ends its git with a signal, as a killed process would.
    fixture.write("work/.git/hooks/pre-commit", "#!/bin/sh\nkill -9 $PPID\n");
    QFile::setPermissions(root + "/.git/hooks/pre-commit", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    fixture.write("work/a.txt", "a");
    fixture.git("work", {"add", "a.txt"});
    try {
        operations.commit(GitRepository::open(root), "Killed", std::nullopt, true);
        ADD_FAILURE() << "a killed commit was reported as made";
    } catch (const GitError &error) {
        EXPECT_TRUE(error.localizedDescription().endsWith("git was stopped")) << error.localizedDescription().toStdString();
    }
}

TEST_F(GitResultsTest, ARepositoryOfAnotherUserSaysHowToAllowIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to hand a folder to another user";
    const QString other = fixture.makeRepository("other");
    ASSERT_EQ(::system(QStringLiteral("chown -R nobody '%1'").arg(other).toLocal8Bit().constData()), 0);
    try {
        GitRepository::open(other);
        ADD_FAILURE() << "opened a repository git refuses";
    } catch (const LibGit2Error &error) {
        const QString text = error.localizedDescription();
        EXPECT_TRUE(text.contains("belongs to another user")) << text.toStdString();
        EXPECT_TRUE(text.contains("safe.directory '" + other + "'")) << text.toStdString();
        EXPECT_FALSE(text.contains("not found")) << text.toStdString();
    }
}

TEST_F(GitResultsTest, LocalRepositoriesAreSourcesForClonesAndSubmodules)
{
    fixture.git("", {"clone", "-q", "--bare", root, fixture.path("own.git")});
    const struct {
        QString url;
        bool valid;
    } cases[] = {
        {fixture.path("own.git"), true},
        {"file://" + fixture.path("own.git"), true},
        {fixture.path("missing.git"), false},
        {"relative/path", false},
        {"https://example.com/r.git", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GitCloneOperation::isValidRepositoryURL(c.url), c.valid) << c.url.toStdString();

    const GitCloneOperation clone(operations);
    clone.run(fixture.path("own.git"), fixture.path("from-path"), false, {}, {});
    EXPECT_TRUE(QFile::exists(fixture.path("from-path/README.md")));
    clone.run("file://" + fixture.path("own.git"), fixture.path("from-url"), false, {}, {});
    EXPECT_TRUE(QFile::exists(fixture.path("from-url/README.md")));

    GitSubmoduleManager().addSubmodule(fixture.path("own.git"), "lib", *GitRepository::open(root));
    EXPECT_TRUE(QFile::exists(root + "/lib/README.md"));
}

TEST_F(GitResultsTest, ASubmoduleAddressIsLoggedAndWrittenWithoutItsPassword)
{
    // Nothing listens there: the add fails, after everything it logs and writes.
    EXPECT_THROW(GitSubmoduleManager().addSubmodule("http://alice:secret@127.0.0.1:9/r.git", "lib", *GitRepository::open(root)),
                 std::exception);
    EXPECT_FALSE(GitLogger::shared().generateReport().contains("secret"));
    EXPECT_TRUE(GitLogger::shared().generateReport().contains("http://127.0.0.1:9/r.git"));
    for (const QString &file : {root + "/.gitmodules", root + "/.git/config"}) {
        QFile written(file);
        if (written.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(written.readAll().contains("secret")) << file.toStdString();
        }
    }
}

} // namespace
