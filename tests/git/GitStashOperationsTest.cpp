/*
 * Tests stash handling on two levels: argument building and list parsing on plain data, then whole
 * operations on a real repository. The repository tests go through GitOperationsManager, while the
 * git program itself makes outside changes and confirms results. What ties them together is that
 * an index is only a position, which moves when entries are pushed or dropped. A GitStash held by
 * a caller must therefore still name the same stash later, while the index forms act on whatever
 * stands at that position now.
 */
#include "git/GitOperationsManager.h"
#include "git/GitStashOperations.h"

#include "support/GitFixture.h"

#include <gtest/gtest.h>

namespace {

TEST(GitStashCommandTest, CreateArgumentLists)
{
    // An absent message leaves out -m, but a null QString is a message that is present, so it
    // still yields -m and an empty argument. In the last row the message is itself "-m": it stays
    // a separate argument after the real -m, where git reads it as the value.
    const struct {
        std::optional<QString> message;
        bool untracked;
        bool keepIndex;
        QStringList expected;
    } cases[] = {
        {std::nullopt, false, false, {"stash", "push"}},
        {QString("wip"), true, false, {"stash", "push", "--include-untracked", "-m", "wip"}},
        {QString(), false, true, {"stash", "push", "--keep-index", "-m", ""}},
        {QString("-m"), true, true, {"stash", "push", "--include-untracked", "--keep-index", "-m", "-m"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GitStashOperations::createCommand(c.message, c.untracked, c.keepIndex).arguments(), c.expected);
}

TEST(GitStashCommandTest, ParsesListLines)
{
    // git ends each field but the last with NUL.
    const auto record = [](const QList<QByteArray> &fields) { return fields.join('\0') + '\n'; };
    // The fields are entry name, message, hash and time. The surplus fifth field is passed over
    // and a time that is not a number keeps its record. The blank line, the two names without a
    // usable index and the record of two fields are dropped, which leaves two of six.
    const QList<GitStash> stashes = GitStashOperations::parseList(
        record({"stash@{12}", "On main: a", "0123abcd", "1700000000", "ignored"})
        + record({"stash@{0}", "WIP on main: x", "ffff", "not-a-time"}) + "  \n"
        + record({"stash@{}", "empty index", "aaaa", "1"}) + record({"stash@{x}", "bad index", "aaaa", "1"})
        + record({"stash@{3}", "too few"}));
    ASSERT_EQ(stashes.size(), 2);
    EXPECT_EQ(stashes[0].index, 12);
    EXPECT_EQ(stashes[0].message, QStringLiteral("On main: a"));
    EXPECT_EQ(stashes[0].commitHash, QStringLiteral("0123abcd"));
    EXPECT_EQ(stashes[0].timestamp.toSecsSinceEpoch(), 1700000000);
    EXPECT_EQ(stashes[1].index, 0);
    // A time that cannot be parsed becomes the current time. The five seconds allow for a slow run
    // between parsing and checking.
    EXPECT_LE(qAbs(stashes[1].timestamp.secsTo(QDateTime::currentDateTime())), 5);
}

class GitStashOperationsTest : public ::testing::Test
{
protected:
    GitStashOperationsTest() : root(fixture.makeRepository("work")), repository(GitRepository::open(root)) {}

    // Stashes a change of README.md made by the git program itself.
    void outsideStash(const QByteArray &content, const QString &message)
    {
        // The content must differ from HEAD's, or git would have nothing to stash. The push then
        // puts README.md back, so calls can follow one another.
        fixture.write("work/README.md", content);
        fixture.git("work", {"stash", "push", "-m", message});
    }

    // The order of declaration matters: root is built from fixture and repository from root, and
    // members are initialised in this order whatever the constructor's list says.
    GitFixture fixture;
    QString root;
    GitRepositoryPtr repository;
    GitOperationsManager operations;
};

TEST_F(GitStashOperationsTest, PushListPopFollowsTheEntryAcrossOutsidePushes)
{
    fixture.write("work/README.md", "first\n");
    const GitStash first = operations.createStash(repository, QString("first"), false);
    EXPECT_EQ(first.index, 0);
    EXPECT_EQ(first.message, QStringLiteral("On main: first"));
    EXPECT_EQ(fixture.git("work", {"status", "--porcelain"}), QString());

    // Another program stashes in between: "first" is now stash@{1}.
    outsideStash("second\n", "second");
    QList<GitStash> listed = operations.listStashes(repository);
    ASSERT_EQ(listed.size(), 2);
    // The hash identifies the entry: it is unchanged although the index went from 0 to 1.
    EXPECT_EQ(listed[1].commitHash, first.commitHash);

    // The caller still holds the entry as it was created (index 0); the pop takes "first".
    operations.popStash(first, repository);
    // The file's content shows which entry was popped: going by the held index 0 would have left
    // "second\n" here.
    QFile readme(root + "/README.md");
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    EXPECT_EQ(readme.readAll(), QByteArray("first\n"));
    listed = operations.listStashes(repository);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].index, 0);
    EXPECT_EQ(listed[0].message, QStringLiteral("On main: second"));

    // The popped entry is gone: acting on it again is refused, and the other one stays.
    EXPECT_THROW(operations.dropStash(first, repository), GitError);
    // The held index 0 now belongs to "second", so a drop that trusted the number would have
    // emptied the list.
    EXPECT_EQ(operations.listStashes(repository).size(), 1);
}

TEST_F(GitStashOperationsTest, IndexFormsRenumberAndRefuseMissingEntries)
{
    outsideStash("a\n", "a");
    outsideStash("b\n", "b");
    // Index 0 is "b", the newest. Once it is dropped, "a" moves from 1 to 0, and the later calls
    // with 0 mean "a".
    operations.dropStash(0, repository);
    const QList<GitStash> listed = operations.listStashes(repository);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].message, QStringLiteral("On main: a"));
    EXPECT_TRUE(operations.showStash(0, repository).contains("+a"));
    try {
        operations.applyStash(5, repository);
        FAIL() << "a missing index was applied";
    } catch (const GitError &error) {
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("Stash entry 5 not found"));
    }
    operations.clearStashes(repository);
    EXPECT_TRUE(operations.listStashes(repository).isEmpty());
}

TEST_F(GitStashOperationsTest, NothingToStashAndUntrackedFiles)
{
    fixture.write("work/new.txt", "n");
    // Only an untracked file differs, and the flag for those is off. git itself exits with success
    // when it finds nothing to stash, so its exit code alone could not produce this error.
    EXPECT_THROW(operations.createStash(repository, std::nullopt, false), GitError);
    EXPECT_TRUE(operations.listStashes(repository).isEmpty());
    const GitStash stash = operations.createStash(repository, std::nullopt, true);
    EXPECT_FALSE(QFile::exists(root + "/new.txt"));
    operations.applyStash(stash, repository);
    EXPECT_TRUE(QFile::exists(root + "/new.txt"));
    EXPECT_EQ(operations.listStashes(repository).size(), 1); // apply keeps the entry
}

TEST_F(GitStashOperationsTest, KeepStagedChangesLeavesTheIndex)
{
    fixture.write("work/README.md", "staged\n");
    fixture.git("work", {"add", "README.md"});
    operations.createStash(repository, QString("keep"), false, true);
    // A stash without the keep-index option would have reset the index too, and this list would be
    // empty.
    EXPECT_EQ(fixture.git("work", {"diff", "--cached", "--name-only"}).trimmed(), QStringLiteral("README.md"));
}

TEST_F(GitStashOperationsTest, PopThatConflictsThrowsWithTheFiles)
{
    outsideStash("stashed\n", "s");
    // The stash and this commit change the same line from the same base, so git cannot merge them
    // when the stash is popped.
    fixture.write("work/README.md", "committed\n");
    fixture.commitAll("work", "other");
    try {
        operations.popStash(0, repository);
        FAIL() << "the conflicting pop succeeded";
    } catch (const GitError &error) {
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("Stash apply caused conflicts in 1 file(s)"));
    }
    EXPECT_EQ(operations.listStashes(repository).size(), 1); // git keeps a conflicting entry
}

// git's default message carries HEAD's subject: a "|" in it, or in a message given, is text.
TEST_F(GitStashOperationsTest, StashesWithPipesInTheirMessagesAreDroppedAndPoppedExactly)
{
    fixture.write("work/README.md", "base\n");
    fixture.git("work", {"commit", "-q", "-a", "-m", "Subject | with | pipes"});
    fixture.write("work/README.md", "oldest\n");
    // With no message given, git writes "WIP on main:", the short hash and the subject, pipes
    // included. After the two pushes below this entry is at index 2.
    fixture.git("work", {"stash", "push", "-q"});
    outsideStash("middle\n", "a|b|c");
    outsideStash("newest\n", "x|y");
    const QList<GitStash> listed = operations.listStashes(repository);
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[0].message, QStringLiteral("On main: x|y"));
    EXPECT_EQ(listed[1].message, QStringLiteral("On main: a|b|c"));
    EXPECT_TRUE(listed[2].message.endsWith(QStringLiteral("Subject | with | pipes"))) << listed[2].message.toStdString();
    // Hash and time are compared with git's own answers, because splitting a message at its pipes
    // would shift these fields.
    EXPECT_EQ(listed[2].commitHash, fixture.git("work", {"rev-parse", "stash@{2}"}).trimmed());
    EXPECT_EQ(listed[2].timestamp.toSecsSinceEpoch(), fixture.git("work", {"log", "-1", "--format=%at", "stash@{2}"}).trimmed().toLongLong());

    operations.dropStash(listed[1], repository);
    // The second line is rebuilt from HEAD's short hash and subject, and the newline that ends the
    // log output also ends the list.
    EXPECT_EQ(fixture.git("work", {"stash", "list", "--format=%s"}),
              "On main: x|y\nWIP on main: " + fixture.git("work", {"log", "-1", "--format=%h %s"}));
    // This entry still says index 2, but the drop above moved it to 1, so it has to be found again
    // before the pop.
    operations.popStash(listed[2], repository);
    EXPECT_EQ(fixture.git("work", {"stash", "list", "--format=%s"}), "On main: x|y\n");
    QFile readme(root + "/README.md");
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    EXPECT_EQ(readme.readAll(), "oldest\n");
}

} // namespace
