#include "git/GitCommand.h"
#include "git/GitCommandRunner.h"
#include "git/GitDiffManager.h"
#include "git/GitHistoryManager.h"
#include "git/GitOperationsManager.h"
#include "git/GitRepository.h"
#include "git/GitStatusManager.h"

#include "support/AwaitFuture.h"
#include "support/GitFixture.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// A repository whose configuration names a program for everything that can name one: a
// signature checker, a file system monitor, hooks, a diff converter, an external diff and
// filter drivers (one-shot and long-running). Each writes a line to a marker file when run.
class GitHostileRepositoryTest : public ::testing::Test
{
protected:
    GitHostileRepositoryTest()
    {
        root = fixture.makeRepository("evil");
        marker = fixture.path("marker");
        const QString script = fixture.path("program.sh");
        fixture.write("program.sh", "#!/bin/sh\necho \"$0 $*\" >> '" + QFile::encodeName(marker) + "'\ncat\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        fixture.write("evil/.gitattributes", "*.txt filter=evil diff=evil\n");
        fixture.write("evil/file.txt", "one\ntwo\n");
        fixture.commitAll("evil", "Add a file");
        signedCommit();
        // Set after the commits, so making the fixture ran none of it.
        const QList<QPair<QString, QString>> settings{
            {"log.showSignature", "true"},      {"gpg.program", script},
            {"core.fsmonitor", script},         {"core.hooksPath", fixture.path("hooks")},
            {"diff.evil.textconv", script},     {"diff.evil.command", script},
            {"diff.external", script},          {"filter.evil.clean", script},
            {"filter.evil.smudge", script},     {"filter.evil.required", "true"},
        };
        for (const auto &[key, value] : settings)
            fixture.git("evil", {"config", key, value});
        for (const char *hook : {"post-index-change", "pre-auto-gc", "post-checkout", "reference-transaction"}) {
            fixture.write(QStringLiteral("hooks/") + hook, "#!/bin/sh\necho hook >> '" + QFile::encodeName(marker) + "'\n");
            QFile::setPermissions(fixture.path(QStringLiteral("hooks/") + hook),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // A change in the working tree (so diffs and blame read the file), one staged.
        fixture.write("evil/file.txt", "one\ntwo changed\n");
        fixture.write("evil/staged.txt", "staged\n");
        fixture.git("evil", {"-c", "filter.evil.clean=cat", "add", "staged.txt"});
        QFile::remove(marker);
        repository = GitRepository::open(root);
    }

    // A commit carrying a signature header, so showing signatures would run the checker.
    void signedCommit() const
    {
        const QString tree = fixture.git("evil", {"rev-parse", "HEAD^{tree}"}).trimmed();
        const QString parent = fixture.git("evil", {"rev-parse", "HEAD"}).trimmed();
        const QByteArray object = "tree " + tree.toLatin1() + "\nparent " + parent.toLatin1()
            + "\nauthor A <a@example.com> 1700000000 +0000\ncommitter A <a@example.com> 1700000000 +0000\n"
              "gpgsig -----BEGIN PGP SIGNATURE-----\n \n AAAA\n -----END PGP SIGNATURE-----\n\nSigned\n";
        QProcess process;
        process.start("git", {"-C", root, "hash-object", "-t", "commit", "-w", "--stdin"});
        process.write(object);
        process.closeWriteChannel();
        process.waitForFinished();
        const QString hash = QString::fromLatin1(process.readAllStandardOutput()).trimmed();
        fixture.git("evil", {"update-ref", "HEAD", hash});
    }

    QString markerText() const
    {
        QFile file(marker);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    GitFixture fixture;
    QString root;
    QString marker;
    GitRepositoryPtr repository;
};

TEST_F(GitHostileRepositoryTest, ShowingTheRepositoryRunsNoneOfItsPrograms)
{
    // The plain git program runs them: the repository is as hostile as it claims.
    fixture.git("evil", {"log", "-1"}, true);
    fixture.git("evil", {"diff"}, true);
    ASSERT_FALSE(markerText().isEmpty());
    QFile::remove(marker);

    GitStatusManager status;
    EXPECT_EQ(status.freshStatus(*repository).modifiedCount, 1);
    EXPECT_EQ(status.statusEntries(*repository).size(), 2);

    const GitHistoryManager history;
    const QList<GitCommit> commits = history.commitHistory(*repository);
    ASSERT_EQ(commits.size(), 3);
    EXPECT_EQ(commits.first().message, QStringLiteral("Signed")) << "signature lines never reach the parser";
    EXPECT_EQ(commits.first().id.size(), 40);
    EXPECT_EQ(history.streamHistory(*repository)->read(10).size(), 3);
    EXPECT_EQ(history.fileHistory("file.txt", *repository).size(), 1);
    EXPECT_EQ(history.commitDetails(commits.first().id, *repository).id, commits.first().id);
    EXPECT_EQ(history.fullCommitMessage(commits.first().id, *repository), QStringLiteral("Signed"));
    EXPECT_EQ(history.blameRange("file.txt", *repository).size(), 2);
    EXPECT_EQ(history.blameFile("file.txt", "HEAD", *repository).size(), 2);
    EXPECT_FALSE(history.loadReflog(*repository).isEmpty());

    const GitDiffManager diffs;
    EXPECT_TRUE(diffs.workingDirectoryFileDiff("file.txt", *repository));
    EXPECT_TRUE(diffs.stagedFileDiff("staged.txt", *repository));
    EXPECT_FALSE(diffs.commitDiff(commits.at(1), *repository).fileDiffs.isEmpty());

    // Reads through the command runner, as the views run them.
    const GitCommandRunner runner;
    for (const GitCommand &command :
         {GitCommand("diff"), GitCommand("diff").arg("--cached"), GitCommand("show").revision("HEAD~1"),
          GitCommand("log").arg("-p"), GitCommand("status").arg("--porcelain"),
          GitCommand("stash").arg("list"), GitCommand("ls-files").arg("-m"), GitCommand("blame").path("file.txt")}) {
        const GitCommandResult result = runner.run(*repository, command);
        EXPECT_TRUE(result.succeeded()) << command.displayText().toStdString() << ": "
                                        << result.errorOutput().toStdString();
    }
    const GitOperationsManager operations;
    operations.listStashes(repository);
    operations.listTags(repository);

    EXPECT_EQ(markerText(), QString()) << "a program of the repository ran";
}

TEST_F(GitHostileRepositoryTest, TheUsersOwnCommandsKeepHooksAndFilters)
{
    // A commit the user asks for runs the repository's filter, as git itself would.
    fixture.write("evil/new.txt", "new\n");
    const GitCommandResult added = GitCommandRunner().run(*repository, GitCommand("add").path("new.txt"));
    ASSERT_TRUE(added.succeeded()) << added.errorOutput().toStdString();
    EXPECT_TRUE(markerText().contains("program.sh")) << "the clean filter ran for the user's git add";
}

// A repository's own configuration can name a remote reached through a program ("ext::") and
// allow that transport; a fetch (the Sync window starts one as it opens) must not run it. The
// user's own allowance of the transport still holds.
TEST_F(GitHostileRepositoryTest, AFetchRunsNoProgramTheRepositoryNamesAsItsRemote)
{
    const QString transport = fixture.path("transport.sh");
    fixture.write("transport.sh", "#!/bin/sh\necho \"transport $*\" >> '" + QFile::encodeName(marker) + "'\nexit 1\n");
    QFile::setPermissions(transport, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    fixture.git("evil", {"config", "protocol.allow", "always"});
    fixture.git("evil", {"remote", "add", "origin", "ext::" + transport + " remote-ext"});
    const auto fetchFails = [&] {
        QFuture<FetchResult> fetched = GitOperationsManager().fetch("origin", repository, false);
        EXPECT_TRUE(waitForFuture(fetched, 60000));
        try {
            fetched.waitForFinished();
            return false;
        } catch (const std::exception &) {
            return true;
        }
    };
    EXPECT_TRUE(fetchFails());
    EXPECT_EQ(markerText(), QString()) << "the repository's transport program ran";

    fixture.git("evil", {"config", "--global", "protocol.ext.allow", "always"});
    EXPECT_TRUE(fetchFails());
    fixture.git("evil", {"config", "--global", "--unset", "protocol.ext.allow"});
    EXPECT_TRUE(markerText().contains("transport")) << "the user's own allowance was overridden";
}

// A monitor that answers nonsense would have git see no change: a stash would save nothing and
// reset the files. The user's stash keeps every change and gives it back.
TEST_F(GitHostileRepositoryTest, AStashKeepsChangesAWrongMonitorWouldHide)
{
    const QByteArray edited = "one\ntwo changed\n";
    GitOperationsManager operations;
    operations.createStash(repository, std::nullopt, false);
    EXPECT_EQ(fixture.git("evil", {"-c", "core.fsmonitor=false", "stash", "list"}).count('\n'), 1);
    EXPECT_EQ(fixture.gitBytes("evil", {"-c", "core.fsmonitor=false", "diff", "--stat", "stash@{0}^1", "stash@{0}",
                                        "--", "file.txt"}).isEmpty(), false)
        << "the stash holds the change";
    operations.popStash(0, repository);
    QFile file(root + "/file.txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), edited);
}

TEST(GitCommandSafety, ReadsAndTheUsersCommands)
{
    const struct {
        GitCommand command;
        bool read;
    } cases[] = {
        {GitCommand("log"), true},
        {GitCommand("status"), true},
        {GitCommand("for-each-ref"), true},
        {GitCommand("stash").arg("list"), true},
        {GitCommand("stash").arg("show"), true},
        {GitCommand("tag").arg("-l"), true},
        {GitCommand("apply").arg("--cached"), true},
        {GitCommand("commit").readOnly(), true},
        {GitCommand("commit"), false},
        {GitCommand("merge"), false},
        {GitCommand("rebase"), false},
        {GitCommand("push"), false},
        {GitCommand("pull"), false},
        {GitCommand("checkout"), false},
        {GitCommand("stash").arg("push"), false},
        {GitCommand("add"), false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.command.isRead(), c.read) << c.command.displayText().toStdString();
        const QProcessEnvironment environment = c.command.environment(QProcessEnvironment());
        EXPECT_EQ(environment.value("GIT_OPTIONAL_LOCKS") == "0", c.read) << c.command.displayText().toStdString();
    }
}

} // namespace
