#include "git/GitOperationsManager.h"
#include "git/GitRefNameText.h"
#include "git/GitTagOperations.h"

#include "RemoteFixture.h"
#include "support/AwaitFuture.h"

#include <gtest/gtest.h>

namespace {

QString reasonOf(const QString &name)
{
    try {
        GitOperationsManager::validateTagName(name);
    } catch (const GitError &error) {
        return error.localizedDescription().section(QStringLiteral("': "), 1);
    }
    return {};
}

TEST(GitTagNameTest, FirstBrokenRuleGivesTheReason)
{
    const struct {
        QString name;
        QString reason;
    } cases[] = {
        {"", "Tag name cannot be empty"},
        {".v1", "Cannot start with '.'"},
        {"v1..2", "Cannot contain consecutive dots '..'"},
        {"-v1", "Cannot start with '-'"},
        {"v1/", "Cannot end with '/'"},
        {"v1.lock", "Cannot end with '.lock'"},
        {"v@{1}", "Cannot contain '@{'"},
        {"v\\1", "Cannot contain backslash"},
        {"v 1", "Cannot contain space, ~, ^, :, ?, *, or brackets"},
        {"v:1", "Cannot contain space, ~, ^, :, ?, *, or brackets"},
        {"v//1", "Cannot contain consecutive slashes '//'"},
        {"v\t1", "Cannot contain control characters"},
        {"release/v1.2.3", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(reasonOf(c.name), c.reason) << c.name.toStdString();
}

TEST(GitTagCommandTest, ArgumentLists)
{
    const struct {
        GitCommand command;
        QStringList expected;
    } cases[] = {
        {GitTagOperations::createCommand("v1", std::nullopt, QString("msg")),
         {"tag", "-a", "-m", "msg", "--end-of-options", "v1"}},
        {GitTagOperations::createCommand("v1", QString("abc1234"), QString()),
         {"tag", "-a", "-m", "", "--end-of-options", "v1", "abc1234"}},
        {GitTagOperations::createCommand("v1", std::nullopt, std::nullopt), {"tag", "--end-of-options", "v1"}},
        {GitTagOperations::pushCommand("origin", true, "ignored"), {"push", "--tags", "--end-of-options", "origin"}},
        {GitTagOperations::pushCommand("origin", false, "v1"), {"push", "--end-of-options", "origin", "refs/tags/v1"}},
        {GitTagOperations::deleteOnRemoteCommand("origin", "v1"),
         {"push", "--delete", "--end-of-options", "origin", "refs/tags/v1"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.command.arguments(), c.expected);
}

TEST(GitTagCommandTest, ParsesAndSortsByCharacterCodes)
{
    // git ends each field but the last with NUL, and names each tag by its full ref name.
    const auto record = [](const QList<QByteArray> &fields) { return fields.join('\0') + '\n'; };
    const QList<GitTag> tags = GitTagOperations::parseList(
        record({"refs/tags/v1.9", "commit", "c19", "", "", "", ""})
        + record({"refs/tags/v1.10", "tag", "t110", "c110", "Ann", "<ann@x.org>", "1700000000", "Release 1.10"})
        + record({"refs/tags/Beta", "tag", "tb", "cb", "", "", "", "No tagger"})
        + record({"refs/tags/odd", "tag", "to", "co", "Bob", "<b@x>", "soon", "Odd time"})
        + record({"refs/tags/short", "tag", "ts"}));
    QStringList names;
    for (const GitTag &tag : tags)
        names << tag.name;
    EXPECT_EQ(names, QStringList({"Beta", "odd", "v1.10", "v1.9"}));
    EXPECT_FALSE(tags[0].tagger.has_value());
    EXPECT_EQ(tags[0].message, QString("No tagger"));
    EXPECT_EQ(tags[1].tagger->timestamp.toSecsSinceEpoch(), 0);
    EXPECT_EQ(tags[2].commitHash, QStringLiteral("c110"));
    EXPECT_EQ(tags[2].tagger->email, QStringLiteral("ann@x.org"));
    EXPECT_FALSE(tags[3].isAnnotated);
    EXPECT_EQ(tags[3].commitHash, QStringLiteral("c19"));
    EXPECT_FALSE(tags[3].message.has_value());
}

class GitTagOperationsTest : public ::testing::Test
{
protected:
    QString remoteTags() const { return remote.fixture.git("work", {"ls-remote", "--tags", "origin"}); }

    RemoteFixture remote;
    GitOperationsManager operations;
};

TEST_F(GitTagOperationsTest, CreatePushAndDeleteLocallyAndOnTheRemote)
{
    const QString head = remote.fixture.git("work", {"rev-parse", "HEAD"}).trimmed();
    const GitTag annotated = operations.createTag("v1.0", std::nullopt, QString("First release"), remote.repository);
    EXPECT_TRUE(annotated.isAnnotated);
    EXPECT_EQ(annotated.commitHash, head);
    EXPECT_EQ(annotated.message, QString("First release"));
    ASSERT_TRUE(annotated.tagger.has_value());
    EXPECT_EQ(annotated.tagger->name, QStringLiteral("Test User"));
    const GitTag light = operations.createTag("light", QString("HEAD"), std::nullopt, remote.repository);
    EXPECT_FALSE(light.isAnnotated);
    EXPECT_FALSE(light.tagger.has_value());
    EXPECT_THROW(operations.createTag("light", std::nullopt, std::nullopt, remote.repository), GitError);

    operations.pushTags("origin", remote.repository, false, QString("light")).waitForFinished();
    EXPECT_TRUE(remoteTags().contains("refs/tags/light"));
    EXPECT_FALSE(remoteTags().contains("refs/tags/v1.0"));
    operations.pushTags("origin", remote.repository, true, std::nullopt).waitForFinished();
    EXPECT_TRUE(remoteTags().contains("refs/tags/v1.0^{}"));

    operations.deleteTag("v1.0", remote.repository);
    EXPECT_FALSE(operations.tagExists("v1.0", remote.repository));
    EXPECT_TRUE(remoteTags().contains("refs/tags/v1.0")); // local delete leaves the remote
    operations.deleteRemoteTag("v1.0", "origin", remote.repository).waitForFinished();
    EXPECT_FALSE(remoteTags().contains("refs/tags/v1.0"));
    EXPECT_TRUE(remoteTags().contains("refs/tags/light"));
    EXPECT_THROW(operations.deleteTag("v1.0", remote.repository), GitError);
}

TEST_F(GitTagOperationsTest, PushRefusalsBeforeGitRuns)
{
    const struct {
        QString remoteName;
        std::optional<QString> tag;
        QString description;
    } cases[] = {
        {"origin", std::nullopt, "Push Tags failed: No tag specified"},
        {"Origin", QString("v1"), "Remote 'Origin' not found"},
    };
    for (const auto &c : cases) {
        try {
            operations.pushTags(c.remoteName, remote.repository, false, c.tag).waitForFinished();
            ADD_FAILURE() << "pushed to " << c.remoteName.toStdString();
        } catch (const GitError &error) {
            EXPECT_EQ(error.localizedDescription(), c.description);
        }
    }
}

// A ref name may hold "|", and a tag's subject anything: each tag stays one entry.
TEST_F(GitTagOperationsTest, TagsWithPipesInNamesAndMessagesAreListedAndDeletedExactly)
{
    const GitRepositoryPtr &repository = remote.repository;
    remote.fixture.git("work", {"tag", "v1"});
    remote.fixture.git("work", {"tag", "v1|rc"});
    remote.fixture.git("work", {"tag", "-a", "-m", "Release | candidate", "v2|rc"});
    const QList<GitTag> tags = operations.listTags(repository);
    QStringList names;
    for (const GitTag &tag : tags)
        names << tag.name;
    EXPECT_EQ(names, QStringList({"v1", "v1|rc", "v2|rc"}));
    EXPECT_EQ(tags[2].message, QString("Release | candidate"));
    EXPECT_EQ(tags[2].commitHash, remote.fixture.git("work", {"rev-parse", "HEAD"}).trimmed());

    operations.deleteTag(tags[1].name, repository);
    EXPECT_EQ(remote.fixture.git("work", {"tag"}), "v1\nv2|rc\n");
    operations.deleteTag(tags[2].name, repository);
    EXPECT_EQ(remote.fixture.git("work", {"tag"}), "v1\n");
}

// Names are bytes: two tags that differ only in a byte that is not UTF-8 (packed as git packs
// them) are two tags, and deleting one leaves the other.
TEST_F(GitTagOperationsTest, TagNamesThatAreNotUtf8AreDeletedByTheirOwnBytes)
{
    const GitRepositoryPtr &repository = remote.repository;
    const QByteArray head = remote.fixture.gitBytes("work", {"rev-parse", "HEAD"}).trimmed();
    remote.fixture.write("work/.git/packed-refs", "# pack-refs with: peeled fully-peeled sorted \n" + head
                                                     + " refs/tags/v\xE8\n" + head + " refs/tags/v\xE9\n");
    const QList<GitTag> tags = operations.listTags(repository);
    ASSERT_EQ(tags.size(), 2);
    EXPECT_EQ(GitRefNameText::visible(tags[0].name), "v\\xE8");
    EXPECT_EQ(GitRefNameText::visible(tags[1].name), "v\\xE9");
    EXPECT_EQ(tags[1].commitHash, QString::fromLatin1(head));

    operations.deleteTag(tags[1].name, repository);
    EXPECT_EQ(remote.fixture.gitBytes("work", {"tag"}), QByteArray("v\xE8\n"));
}

} // namespace
