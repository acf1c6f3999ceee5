#include "git/GitError.h"
#include "git/GitSubmoduleManager.h"
#include "platform/NotificationHub.h"

#include "support/GitFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>

#include <gtest/gtest.h>

namespace {

class GitSubmoduleTest : public ::testing::Test
{
protected:
    GitSubmoduleTest()
    {
        root = fixture.makeRepository("work");
        library = fixture.makeRepository("lib");
        // Local submodules are allowed in this test's own configuration only.
        fixture.git("work", {"config", "--global", "protocol.file.allow", "always"});
        repository = GitRepository::open(root);
        NotificationHub::shared().observe(GitSubmoduleManager::submoduleAddedNotification, &context,
                                          [this](const NotificationHub::Notification &note) { posts.append(note); });
        NotificationHub::shared().observe(GitSubmoduleManager::submoduleRemovedNotification, &context,
                                          [this](const NotificationHub::Notification &note) { posts.append(note); });
    }

    GitFixture fixture;
    QString root;
    QString library;
    GitRepositoryPtr repository;
    GitSubmoduleManager manager;
    QObject context;
    QList<NotificationHub::Notification> posts;
};

TEST_F(GitSubmoduleTest, AddListInThreeStatesAndRemove)
{
    EXPECT_TRUE(manager.submodules(*repository).isEmpty()) << "no .gitmodules";

    manager.addSubmodule(library, "deps/lib", *repository);
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].userInfo.value("url").toString(), library);
    EXPECT_EQ(posts[0].userInfo.value("path").toString(), "deps/lib");
    fixture.git("work", {"commit", "-q", "-m", "Add lib"});
    const QString libraryHead = fixture.git("lib", {"rev-parse", "HEAD"}).trimmed();

    QList<GitSubmodule> listed = manager.submodules(*repository);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].name, "deps/lib");
    EXPECT_EQ(listed[0].path, root + "/deps/lib");
    EXPECT_EQ(listed[0].url, library);
    EXPECT_TRUE(listed[0].isInitialized);
    EXPECT_EQ(listed[0].commitHash, libraryHead);
    EXPECT_FALSE(listed[0].hasLocalChanges);

    fixture.write("work/deps/lib/untracked.txt", "x");
    EXPECT_TRUE(manager.submodules(*repository)[0].hasLocalChanges);
    QFile::remove(root + "/deps/lib/untracked.txt");

    fixture.git("work", {"submodule", "deinit", "-q", "-f", "deps/lib"});
    listed = manager.submodules(*repository);
    EXPECT_FALSE(listed[0].isInitialized);
    EXPECT_TRUE(listed[0].commitHash.isEmpty());

    manager.initSubmodule(listed[0], *repository);
    manager.updateSubmodule(listed[0], *repository);
    EXPECT_EQ(manager.submodules(*repository)[0].commitHash, libraryHead);

    try {
        manager.addSubmodule(library, "deps/lib", *repository);
        ADD_FAILURE() << "added twice";
    } catch (const GitError &error) {
        EXPECT_EQ(error.texts(), QStringList({"submodule add", "Submodule already exists at path 'deps/lib'"}));
    }

    const QString modules = root + "/.git/modules/deps/lib";
    ASSERT_TRUE(QFileInfo::exists(modules));
    manager.removeSubmodule(listed[0], *repository);
    EXPECT_FALSE(QFileInfo::exists(modules));
    EXPECT_FALSE(QFileInfo::exists(root + "/deps/lib"));
    EXPECT_TRUE(manager.submodules(*repository).isEmpty());
    EXPECT_EQ(posts.last().name, GitSubmoduleManager::submoduleRemovedNotification);
    EXPECT_EQ(posts.last().userInfo.value("path").toString(), "deps/lib");
}

TEST_F(GitSubmoduleTest, HostileNamesAreRefusedBeforeAnythingRuns)
{
    // A folder that a name climbing out of "modules/" would reach.
    QDir().mkpath(root + "/.git/victim");
    fixture.write("work/.gitmodules", "[submodule \"../victim\"]\n\tpath = sub\n\turl = ../lib\n");
    const QList<GitSubmodule> listed = manager.submodules(*repository);
    ASSERT_EQ(listed.size(), 1);
    for (const QString &name : {QString("../victim"), QString("/tmp/x"), QString("a//b"), QString("")}) {
        GitSubmodule hostile = listed[0];
        hostile.name = name;
        EXPECT_THROW(manager.removeSubmodule(hostile, *repository), GitError) << name.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(root + "/.git/victim"));
    EXPECT_TRUE(posts.isEmpty());
    EXPECT_TRUE(GitSubmoduleManager::isSafeName("deps/lib"));
}

TEST_F(GitSubmoduleTest, ParsingGitmodules)
{
    const QList<GitSubmoduleManager::Entry> entries = GitSubmoduleManager::parseGitmodules(
        "# comment\n"
        "[submodule \"one\"]\n\tpath = a\n\turl = https://example.com/a.git\n\tbranch = main\n"
        "[submodule \"no url\"]\n\tpath = b\n"
        "[submodule \"tight\"]\r\npath=c\r\nURL=\"../c\"\r\n"
        "[core]\n\tpath = not a submodule\n\turl = x\n");
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0], (GitSubmoduleManager::Entry{"one", "a", "https://example.com/a.git", QString("main")}));
    EXPECT_EQ(entries[1], (GitSubmoduleManager::Entry{"tight", "c", "../c", std::nullopt}));
}

} // namespace
