#include "git/GitCommand.h"
#include "git/GitCommandRunner.h"
#include "git/GitLaunchError.h"
#include "git/GitOperationsManager.h"
#include "git/GitStatusManager.h"
#include "git/LibGit2Error.h"
#include "platform/NotificationHub.h"

#include "support/GitFixture.h"

#include <QObject>

#include <gtest/gtest.h>

namespace {

TEST(GitCommandTest, ArgumentLists)
{
    const struct {
        GitCommand command;
        QStringList expected;
    } cases[] = {
        {GitCommand("stash").arg("drop").revision("stash@{0}"),
         {"-C", "/w", "stash", "drop", "--end-of-options", "stash@{0}"}},
        {GitCommand("branch").arg("-m").revisions({"-old", "new"}),
         {"-C", "/w", "branch", "-m", "--end-of-options", "-old", "new"}},
        {GitCommand("diff").arg("--cached").path("-f.txt"), {"-C", "/w", "diff", "--no-textconv", "--no-ext-diff", "--cached", "--", "-f.txt"}},
        {GitCommand("log").revision("main").paths({"a", "b"}),
         {"-C", "/w", "log", "--no-textconv", "--no-ext-diff", "--no-show-signature", "--end-of-options", "main", "--", "a", "b"}},
        {GitCommand("status").arg("--porcelain"), {"-C", "/w", "status", "--porcelain"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.command.arguments("/w"), c.expected);
    EXPECT_EQ(GitCommand("clone").arg("https://u:secret@host/r.git").displayText(),
              QStringLiteral("git clone https://host/r.git"));
}

TEST(GitCommandTest, FixedEnvironment)
{
    QProcessEnvironment base;
    base.insert("LC_ALL", "de_DE.UTF-8");
    base.insert("HOME", "/home/x");
    const QProcessEnvironment plain = GitCommand("status").environment(base);
    EXPECT_EQ(plain.value("LC_ALL"), QStringLiteral("C.UTF-8"));
    EXPECT_EQ(plain.value("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    EXPECT_EQ(plain.value("HOME"), QStringLiteral("/home/x"));
    EXPECT_FALSE(plain.contains("GIT_LITERAL_PATHSPECS"));
    const QProcessEnvironment withPaths = GitCommand("add").path("*.txt").env("GIT_EDITOR", "true").environment(base);
    EXPECT_EQ(withPaths.value("GIT_LITERAL_PATHSPECS"), QStringLiteral("1"));
    EXPECT_EQ(withPaths.value("GIT_EDITOR"), QStringLiteral("true"));
}

class GitRunnerTest : public ::testing::Test
{
protected:
    GitFixture fixture;
};

TEST_F(GitRunnerTest, DrainsLargeOutputOnBothPipes)
{
    const QString root = fixture.makeRepository("work");
    // Over a megabyte of output, read while git writes it.
    QByteArray big;
    for (int i = 0; i < 40000; ++i)
        big += "line " + QByteArray::number(i) + " of a long file to show\n";
    fixture.write("work/big.txt", big);
    const GitCommandResult shown = GitCommandRunner().run(root, GitCommand("cat-file").arg("-p").revision(
                                                                   fixture.git("work", {"hash-object", "-w", "big.txt"}).trimmed()));
    EXPECT_TRUE(shown.succeeded());
    EXPECT_EQ(shown.standardOutput, big);

    // git reads nothing from the terminal: input is /dev/null.
    const GitCommandResult input = GitCommandRunner().run(root, GitCommand("hash-object").arg("--stdin"));
    EXPECT_EQ(input.output().trimmed(), QStringLiteral("e69de29bb2d1d6434b8b29ae775ad8c2e48c5391"));
}

TEST_F(GitRunnerTest, FailuresLaunchErrorsAndUndecodableOutput)
{
    const QString root = fixture.makeRepository("work");
    const GitCommandResult failed = GitCommandRunner().run(root, GitCommand("checkout").revision("no-such-branch"));
    EXPECT_FALSE(failed.succeeded());
    EXPECT_TRUE(failed.errorOutput().contains("no-such-branch")) << failed.errorOutput().toStdString();
    EXPECT_EQ(GitOperationsManager::failure("checkout", "  error: oops \n").errorDescription(),
              QStringLiteral("Checkout failed: error: oops"));

    EXPECT_THROW(GitCommandRunner("/nonexistent/git").run(root, GitCommand("status")), GitLaunchError);

    GitCommandResult bytes;
    bytes.standardError = QByteArray("\xff\xfe broken", 9);
    EXPECT_EQ(bytes.errorOutput(QStringLiteral("Unknown error")), QStringLiteral("Unknown error"));
    EXPECT_EQ(bytes.output(), QString());
}

TEST_F(GitRunnerTest, OperationFrameHelpers)
{
    const QString root = fixture.makeRepository("work");
    const GitRepositoryPtr repository = GitRepository::open(root);
    GitOperationsManager operations;

    // The precondition reads the tree as it is now, not a cached clean status.
    GitStatusManager::shared().getStatus(*repository);
    fixture.write("work/README.md", "changed\n");
    try {
        operations.requireCleanWorkingTree(*repository, "Cannot cherry-pick with uncommitted changes",
                                           "Commit or stash your changes first");
        ADD_FAILURE() << "the change must be seen";
    } catch (const GitError &error) {
        EXPECT_EQ(error.kind(), GitError::Case::uncommittedChanges);
        EXPECT_EQ(error.recoverySuggestion(), QStringLiteral("Commit or stash your changes first"));
    }
    // Untracked files do not count.
    fixture.git("work", {"checkout", "--", "README.md"});
    fixture.write("work/new.txt", "n");
    EXPECT_NO_THROW(operations.requireCleanWorkingTree(*repository, "m", "s"));

    GitStatusManager::shared().getStatus(*repository);
    operations.dropStatusCache(*repository);
    EXPECT_FALSE(GitStatusManager::shared().hasCachedStatus(*repository));

    // An operation under way is seen in a linked worktree too.
    fixture.git("work", {"worktree", "add", "-q", "-b", "side", fixture.path("linked")});
    const GitRepositoryPtr linked = GitRepository::open(fixture.path("linked"));
    EXPECT_FALSE(operations.isOperationInProgress(*linked, "CHERRY_PICK_HEAD"));
    fixture.write(linked->gitDirectory() + "CHERRY_PICK_HEAD", "x");
    EXPECT_TRUE(operations.isOperationInProgress(*linked, "CHERRY_PICK_HEAD"));
    EXPECT_FALSE(operations.isOperationInProgress(*repository, "CHERRY_PICK_HEAD"));

    QObject context;
    QList<NotificationHub::Notification> posts;
    NotificationHub::shared().observe(GitOperationsManager::branchSwitchedNotification, &context,
                                      [&](const NotificationHub::Notification &note) { posts.append(note); });
    operations.post(GitOperationsManager::branchSwitchedNotification, repository, {{"branchName", "main"}});
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.first().sender, &operations);
    EXPECT_EQ(posts.first().userInfo.value("repository").value<GitRepositoryPtr>(), repository);
    EXPECT_EQ(posts.first().userInfo.value("branchName").toString(), QStringLiteral("main"));

    fixture.git("", {"init", "-q", "--bare", "bare.git"});
    EXPECT_THROW(operations.runGit(*GitRepository::open(fixture.path("bare.git")), GitCommand("status")), LibGit2Error);
}

} // namespace

TEST_F(GitRunnerTest, BatchModeOnlyWithoutTheUsersOwnSshCommand)
{
    const QString plain = fixture.makeRepository("plain");
    const QString configured = fixture.makeRepository("configured");
    fixture.git("configured", {"config", "core.sshCommand", "ssh -i /home/me/.ssh/work -J jump"});
    QProcessEnvironment withOwn;
    withOwn.insert("GIT_SSH_COMMAND", "ssh -F /home/me/ssh-config");
    const struct {
        QString directory;
        QProcessEnvironment base;
        QString expected; // GIT_SSH_COMMAND git runs with
    } cases[] = {
        {plain, QProcessEnvironment(), "ssh -o BatchMode=yes"},
        {configured, QProcessEnvironment(), QString()}, // core.sshCommand decides
        {plain, withOwn, "ssh -F /home/me/ssh-config"},
        {QString(), QProcessEnvironment(), "ssh -o BatchMode=yes"}, // a clone
    };
    for (const auto &c : cases) {
        const QProcessEnvironment environment = GitCommand("fetch").remoteAccess().processEnvironment(c.directory, c.base);
        EXPECT_EQ(environment.value("GIT_SSH_COMMAND"), c.expected) << c.directory.toStdString();
    }
    EXPECT_FALSE(GitCommand("fetch").processEnvironment(plain, QProcessEnvironment()).contains("GIT_SSH_COMMAND"));
}
