#include "git/GitCommitOperations.h"

#include "LocalOperationsFixture.h"

namespace {

using Case = GitError::Case;

GitSignature person(const QString &name, const QString &email)
{
    GitSignature signature;
    signature.name = name;
    signature.email = email;
    return signature;
}

class GitCommitOperationsTest : public LocalOperationsFixture
{
};

TEST(GitCommitCommands, ArgumentLists)
{
    const GitSignature author = person("Ann Other", "ann@example.com");
    const struct {
        bool amend;
        std::optional<GitSignature> author;
        QStringList expected;
    } cases[] = {
        {true, std::nullopt, {"-C", "/w", "commit", "--amend", "--cleanup=verbatim", "-m", "-m text"}},
        {true, author, {"-C", "/w", "commit", "--amend", "--cleanup=verbatim", "-m", "-m text", "--author", "Ann Other <ann@example.com>"}},
        {false, author, {"-C", "/w", "commit", "--cleanup=verbatim", "-m", "-m text", "--author", "Ann Other <ann@example.com>"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GitCommitOperations::commitCommand("-m text", c.author, c.amend).arguments("/w"), c.expected);
}

TEST_F(GitCommitOperationsTest, CommitStagedChangesUntrimmed)
{
    // libgit2 takes the identity from the repository's configuration (it reads no GIT_CONFIG_GLOBAL).
    git({"config", "user.name", "Test User"});
    git({"config", "user.email", "test@example.com"});
    EXPECT_EQ(errorOf([&] { manager.commit(repository, " \n\t "); }).kind(), Case::emptyCommitMessage);
    const GitError nothing = errorOf([&] { manager.commit(repository, "Nothing staged"); });
    EXPECT_EQ(nothing.kind(), Case::commitFailed);

    fixture.write("work/a.txt", "a");
    git({"add", "a.txt"});
    fixture.write("work/unstaged.txt", "u");
    const QString before = git({"rev-parse", "HEAD"});
    const GitCommit made = manager.commit(repository, "  Adds a\n");
    EXPECT_EQ(made.id, git({"rev-parse", "HEAD"}));
    EXPECT_EQ(git({"rev-parse", "HEAD~1"}), before);
    EXPECT_EQ(git({"cat-file", "-p", "HEAD"}).section("\n\n", 1), "  Adds a");
    EXPECT_EQ(git({"show", "--name-only", "--format=", "HEAD"}), "a.txt");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].name, GitOperationsManager::commitCreatedNotification);
    EXPECT_EQ(posts[0].userInfo.value("commit").value<GitCommit>(), made);
}

TEST_F(GitCommitOperationsTest, AmendAndExplicitAuthorRunGit)
{
    const QString parent = git({"rev-parse", "HEAD"});
    commitFile("b.txt", "b", "Typo");
    manager.commit(repository, "Fixed message", std::nullopt, true);
    EXPECT_EQ(git({"log", "-1", "--format=%s"}), "Fixed message");
    EXPECT_EQ(git({"rev-parse", "HEAD~1"}), parent) << "amending replaces HEAD, it adds no commit";
    EXPECT_EQ(posts.last().name, GitOperationsManager::commitAmendedNotification);

    fixture.write("work/c.txt", "c");
    git({"add", "c.txt"});
    const GitCommit byAnn = manager.commit(repository, "By Ann", person("Ann Other", "ann@example.com"));
    EXPECT_EQ(git({"log", "-1", "--format=%an <%ae>|%cn"}), "Ann Other <ann@example.com>|Test User");
    EXPECT_EQ(byAnn.author.name, "Ann Other");
    EXPECT_EQ(posts.last().name, GitOperationsManager::commitCreatedNotification);

    const GitError failed = errorOf([&] { manager.commit(repository, "Nothing", person("A", "a@example.com")); });
    EXPECT_EQ(failed.kind(), Case::commitFailed);
}

TEST_F(GitCommitOperationsTest, HeadCommitOfUnbornRepositoryIsNone)
{
    const GitRepositoryPtr empty = GitRepository::open(fixture.makeRepository("empty", false));
    EXPECT_FALSE(manager.headCommit(empty));
    EXPECT_EQ(manager.headCommit(repository)->id, git({"rev-parse", "HEAD"}));
}

} // namespace
