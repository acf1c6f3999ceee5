#include "git/GitError.h"
#include "git/GitLogger.h"
#include "git/GitRepositoryManager.h"
#include "platform/NotificationHub.h"

#include "support/GitFixture.h"

#include <QDir>
#include <QObject>

#include <gtest/gtest.h>

namespace {

class GitRepositoryManagerTest : public ::testing::Test
{
protected:
    GitRepositoryManagerTest()
    {
        NotificationHub::shared().observe(GitRepositoryManager::repositoryLoadedNotification, &context,
                                          [this](const NotificationHub::Notification &note) { posts.append(note); });
    }

    qint64 stats(const QString &name) const { return GitLogger::shared().operationStats().value(name).totalCount; }

    GitFixture fixture;
    QObject context;
    QList<NotificationHub::Notification> posts;
};

TEST_F(GitRepositoryManagerTest, OpensOneObjectPerRoot)
{
    const QString root = fixture.makeRepository("work");
    QDir().mkpath(root + "/a/b");
    const qint64 loadsBefore = stats("Load repository");
    GitRepositoryManager &manager = GitRepositoryManager::shared();
    const GitRepositoryPtr first = manager.openRepository(root + "/a");
    const GitRepositoryPtr second = manager.openRepository(root + "/a/b");
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(stats("Load repository"), loadsBefore + 1);
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.first().sender, &manager);
    EXPECT_EQ(posts.first().userInfo.value("path").toString(), root);
    EXPECT_EQ(posts.first().userInfo.value("repository").value<GitRepositoryPtr>().get(), first.get());
}

TEST_F(GitRepositoryManagerTest, OpeningFailuresNameWhatFailed)
{
    QDir().mkpath(fixture.path("plain/sub"));
    try {
        GitRepositoryManager::shared().openRepository(fixture.path("plain/sub"));
        ADD_FAILURE() << "no repository there";
    } catch (const GitError &error) {
        // The fixture's folder may lie in no repository at all; either way no object is made.
        EXPECT_EQ(error.kind(), GitError::Case::repositoryNotFound);
        EXPECT_EQ(error.texts().value(0), fixture.path("plain/sub"));
    }

    QDir().mkpath(fixture.path("damaged/.git"));
    QDir().mkpath(fixture.path("damaged/inner"));
    try {
        GitRepositoryManager::shared().openRepository(fixture.path("damaged/inner"));
        ADD_FAILURE() << "a damaged repository must not open";
    } catch (const GitError &error) {
        EXPECT_EQ(error.kind(), GitError::Case::invalidRepository);
        EXPECT_EQ(error.texts().value(0), fixture.path("damaged"));
    }
    EXPECT_TRUE(posts.isEmpty());
}

TEST_F(GitRepositoryManagerTest, InitCreatesRefusesAndAnnounces)
{
    const QString missing = fixture.path("new/deeper");
    const GitRepositoryPtr created = GitRepositoryManager::shared().initRepository(missing, false);
    EXPECT_TRUE(QFileInfo(missing + "/.git").isDir());
    EXPECT_EQ(created->workingDirectory(), missing);
    ASSERT_EQ(posts.size(), 1);
    EXPECT_TRUE(posts.first().userInfo.value("isNew").toBool());
    EXPECT_EQ(posts.first().userInfo.value("path").toString(), missing);

    try {
        GitRepositoryManager::shared().initRepository(missing, false);
        ADD_FAILURE() << "an existing repository must be refused";
    } catch (const GitError &error) {
        EXPECT_EQ(error.errorDescription(),
                  "Invalid Git repository at '" + missing + "': Directory is already a Git repository");
    }
    // The refusal closes its bracket.
    for (const GitLogger::OperationContext &operation : GitLogger::shared().activeOperations())
        EXPECT_NE(operation.name, QStringLiteral("Initialize repository"));

    GitRepositoryManager::shared().initRepository(fixture.path("bare.git"), true);
    EXPECT_TRUE(QFileInfo::exists(fixture.path("bare.git/HEAD")));
    const GitLogger::CompletedOperation last = GitLogger::shared().completedOperations().last();
    EXPECT_EQ(last.details, fixture.path("bare.git") + " (bare: true)");
}

} // namespace
