#include "git/GitError.h"
#include "git/GitStatusManager.h"
#include "git/GitSubmoduleManager.h"
#include "platform/NotificationHub.h"

#include "support/GitFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QProcess>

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

// Runs `script` with sh in the fixture's folder; fails the test when it fails.
QByteArray shell(const GitFixture &fixture, const QString &script)
{
    QProcess process;
    process.setWorkingDirectory(fixture.path());
    process.start("sh", {"-ec", script});
    process.waitForFinished(60000);
    EXPECT_EQ(process.exitCode(), 0) << script.toStdString() << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A folder that already holds a repository, recorded as git's own "submodule add" records it on
// a copy of the same tree: the same gitlink entry, the same .gitmodules.
TEST_F(GitSubmoduleTest, ANestedRepositoryIsAddedAsGitAddsIt)
{
    struct Case {
        QByteArray nested;   // as printf writes it
        QString origin;      // the nested repository's remote.origin.url, if any
        QByteArray expected; // the address recorded, as printf writes it
    };
    const Case cases[] = {
        {"sub", {}, "./sub"},
        {"deps/inner", "https://ann:s3cret@example.com/inner.git", "https://example.com/inner.git"},
        {"d\\351p", {}, "./d\\351p"},
        {"vendor/tool", "../tool.git", "./vendor/tool"},
    };
    int number = 0;
    for (const Case &c : cases) {
        const QString name = QStringLiteral("case%1").arg(++number);
        SCOPED_TRACE(name.toStdString());
        const QString super = fixture.makeRepository(name);
        const QByteArray nested = shell(fixture, QStringLiteral("printf '%1'").arg(QString::fromLatin1(c.nested)));
        const QByteArray expected = shell(fixture, QStringLiteral("printf '%1'").arg(QString::fromLatin1(c.expected)));
        shell(fixture, QStringLiteral("cd %1 && n=$(printf '%2') && mkdir -p \"$n\" && git init -q \"$n\" && "
                                      "git -C \"$n\" commit -q --allow-empty -m nested && "
                                      "if [ -n '%3' ]; then git -C \"$n\" remote add origin '%3'; fi && cp -a ../%1 ../%1.copy")
                           .arg(name, QString::fromLatin1(c.nested), c.origin));
        const GitRepositoryPtr superproject = GitRepository::open(super);
        const QByteArray indexBefore = fixture.gitBytes(super, {"ls-files", "-s"});

        // Staging the folder is refused with its name, the index left alone.
        try {
            GitStatusManager::shared().stagePaths({QFile::encodeName(super) + '/' + nested}, superproject);
            ADD_FAILURE() << "staged";
        } catch (const GitError &error) {
            EXPECT_EQ(error.kind(), GitError::Case::nestedRepository);
            EXPECT_EQ(error.nativePaths(), QList<QByteArray>{nested});
        }
        EXPECT_EQ(fixture.gitBytes(super, {"ls-files", "-s"}), indexBefore);

        const QByteArray url = manager.existingRepositoryURL(nested, *superproject);
        EXPECT_EQ(url, expected);
        posts.clear();
        manager.addExistingRepository(nested, url, *superproject);
        ASSERT_EQ(posts.size(), 1);
        EXPECT_EQ(posts[0].name, GitSubmoduleManager::submoduleAddedNotification);

        shell(fixture, QStringLiteral("cd %1.copy && git submodule add -q \"$(printf '%2')\" \"$(printf '%3')\"")
                           .arg(name, QString::fromLatin1(c.expected), QString::fromLatin1(c.nested)));
        const QByteArray ours = fixture.gitBytes(super, {"ls-files", "-s"});
        EXPECT_TRUE(ours.contains("160000 ")) << ours.toStdString();
        EXPECT_EQ(ours, fixture.gitBytes(super + ".copy", {"ls-files", "-s"}));
        EXPECT_EQ(fileBytes(super + "/.gitmodules"), fileBytes(super + ".copy/.gitmodules"));
        EXPECT_FALSE(fileBytes(super + "/.gitmodules").contains("s3cret"));
    }
}

// The nested repository comes from elsewhere: its configuration names programs (a file system
// monitor, hooks, a clean filter, a transport) and reading its address or adding it runs none.
TEST_F(GitSubmoduleTest, AddingANestedRepositoryRunsNothingItNames)
{
    const QString marker = fixture.path("marker");
    fixture.write("tool.sh", QStringLiteral("#!/bin/sh\necho ran >> %1\ncat\n").arg(marker).toUtf8());
    QFile::setPermissions(fixture.path("tool.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString tool = fixture.path("tool.sh");
    fixture.makeRepository("work/inner");
    for (const QStringList &setting : {QStringList{"core.fsmonitor", tool}, QStringList{"core.hooksPath", fixture.path("hooks")},
                                       QStringList{"filter.x.clean", tool}, QStringList{"filter.x.smudge", tool},
                                       QStringList{"protocol.ext.allow", "always"},
                                       QStringList{"remote.origin.url", "ext::" + tool + " %S"}})
        fixture.git("work/inner", QStringList{"config"} + setting);
    for (const QString hook : {"pre-commit", "post-checkout", "post-index-change", "reference-transaction"}) {
        fixture.write("hooks/" + hook, QStringLiteral("#!/bin/sh\necho %1 >> %2\n").arg(hook, marker).toUtf8());
        QFile::setPermissions(fixture.path("hooks/" + hook), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    fixture.write("work/inner/.gitattributes", "* filter=x\n");
    try {
        GitStatusManager::shared().stagePaths({QFile::encodeName(root) + "/inner"}, repository);
        ADD_FAILURE() << "staged";
    } catch (const GitError &error) {
        EXPECT_EQ(error.kind(), GitError::Case::nestedRepository);
    }
    const QByteArray url = manager.existingRepositoryURL("inner", *repository);
    EXPECT_EQ(url, ("ext::" + tool + " %S").toUtf8());
    manager.addExistingRepository("inner", url, *repository);
    EXPECT_EQ(fixture.git("work", {"ls-files", "-s", "--", "inner"}).left(7), "160000 ");
    EXPECT_FALSE(QFileInfo::exists(marker)) << fileBytes(marker).toStdString();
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
