#include "git/GitBranch.h"
#include "git/GitCommit.h"
#include "git/GitRemote.h"

#include <gtest/gtest.h>

namespace {

TEST(GitValueTypesTest, CommitSummaryIsTheFirstLine)
{
    const std::pair<QString, QString> cases[] = {
        {"Title\n\nBody", "Title"}, {"", ""}, {"\nTitle", ""}, {"One line", "One line"},
        {"Title\r\nBody", "Title"}, {QStringLiteral("A\u2028B"), "A"}};
    for (const auto &[message, summary] : cases) {
        GitCommit commit;
        commit.message = message;
        EXPECT_EQ(commit.summary(), summary) << message.toStdString();
    }
}

TEST(GitValueTypesTest, CommitsAreEqualByIdAlone)
{
    GitCommit a, b;
    a.id = b.id = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    a.message = QStringLiteral("one");
    b.message = QStringLiteral("two");
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
}

TEST(GitValueTypesTest, BranchShortName)
{
    struct Case {
        QString fullName;
        bool remote;
        QString name;
        QString expected;
    } cases[] = {
        {"refs/heads/feature/x", false, "feature/x", "feature/x"},
        {"refs/remotes/origin/main", true, "origin/main", "origin/main"},
        {"refs/remotes/origin/main", false, "other", "other"},
        {"HEAD", false, "fallback", "fallback"},
    };
    for (const Case &c : cases) {
        GitBranch branch;
        branch.fullName = c.fullName;
        branch.isRemote = c.remote;
        branch.isLocal = !c.remote;
        branch.name = c.name;
        EXPECT_EQ(branch.shortName(), c.expected) << c.fullName.toStdString();
    }
}

TEST(GitValueTypesTest, BranchesWithOneFullNameHashAlikeButDiffer)
{
    GitBranch a;
    a.fullName = QStringLiteral("refs/heads/main");
    GitBranch b = a;
    b.commitHash = QStringLiteral("abc");
    EXPECT_NE(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
}

TEST(GitValueTypesTest, CredentialsAreStrippedFromRemoteAddresses)
{
    const std::pair<const char *, const char *> cases[] = {
        {"https://user:token@example.com/org/repo.git", "https://example.com/org/repo.git"},
        {"https://token@example.com", "https://example.com"},
        {"ssh://git@example.com:22/repo.git", "ssh://example.com:22/repo.git"},
        {"git@example.com:org/repo.git", "git@example.com:org/repo.git"},
        {"https://example.com/a@b", "https://example.com/a@b"},
        {"/srv/git/repo.git", "/srv/git/repo.git"},
        {"", ""},
    };
    for (const auto &[address, expected] : cases)
        EXPECT_EQ(GitRemote::withoutCredentials(address).toStdString(), expected);
}

} // namespace
