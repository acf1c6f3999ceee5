#include "git/GitCommand.h"
#include "git/GitCommandRunner.h"
#include "git/GitError.h"
#include "git/GitOperationsManager.h"
#include "git/GitRepository.h"

#include "support/AwaitFuture.h"
#include "support/GitFixture.h"
#include "support/GitOnTestThread.h"
#include "support/StalledServer.h"

#include <QFile>
#include <QFileInfo>
#include <QFuture>

#include <gtest/gtest.h>

#include <functional>

#include <signal.h>

namespace {

// A working repository whose "origin" is the stalled server.
struct StalledRemote {
    GitFixture fixture;
    StalledServer server;
    QString root;
    GitRepositoryPtr repository;

    explicit StalledRemote(bool http)
    {
        root = fixture.makeRepository("work");
        fixture.git("work", {"remote", "add", "origin", http ? server.httpURL() : server.gitURL()});
        repository = GitRepository::open(root);
    }
};

using RemoteRun = std::function<QFuture<void>(const GitOperationsManager &, const GitRepositoryPtr &)>;

struct RemoteRunCase {
    const char *name;
    bool http;
    RemoteRun start;
};

const QList<RemoteRunCase> &remoteRuns()
{
    static const QList<RemoteRunCase> cases{
        {"fetch over git://", false,
         [](const GitOperationsManager &git, const GitRepositoryPtr &repository) {
             return QFuture<void>(git.fetch("origin", repository, false));
         }},
        {"fetch over http://", true,
         [](const GitOperationsManager &git, const GitRepositoryPtr &repository) {
             return QFuture<void>(git.fetch("origin", repository, false));
         }},
        {"pull over http://", true,
         [](const GitOperationsManager &git, const GitRepositoryPtr &repository) {
             return QFuture<void>(git.pull("origin", QStringLiteral("main"), repository, false));
         }},
        {"push over git://", false,
         [](const GitOperationsManager &git, const GitRepositoryPtr &repository) {
             return QFuture<void>(git.push("origin", QStringLiteral("main"), repository, false, false));
         }},
    };
    return cases;
}

} // namespace

TEST(GitCommandRunnerTest, RemoteRunsThatStallAreEndedWithAClearError)
{
    for (const RemoteRunCase &run : remoteRuns()) {
        SCOPED_TRACE(run.name);
        StalledRemote remote(run.http);
        GitCommandRunner runner;
        runner.setStallTimeout(1500);
        QFuture<void> running = run.start(GitOperationsManager(runner), remote.repository);
        ASSERT_TRUE(remote.server.waitForClient()) << "git never connected";
        ASSERT_TRUE(waitForFuture(running, 30000)) << "the stall time-out did not end the run";
        try {
            running.waitForFinished();
            ADD_FAILURE() << "a stalled run is no success";
        } catch (const GitError &error) {
            EXPECT_TRUE(error.errorDescription().contains(GitCommandRunner::stallReason(1500)))
                << error.errorDescription().toStdString();
        }
        // Whoever held the connection (git, or its http helper) is gone with it.
        EXPECT_TRUE(remote.server.waitForClientGone());
    }
}

TEST(GitCommandRunnerTest, CancellingAStalledRunEndsGitAndItsHelpersAtOnce)
{
    for (const RemoteRunCase &run : remoteRuns()) {
        SCOPED_TRACE(run.name);
        StalledRemote remote(run.http);
        // The default time-out is far beyond the waits below: only the cancel can end the run.
        QFuture<void> running = run.start(GitOperationsManager(), remote.repository);
        ASSERT_TRUE(remote.server.waitForClient()) << "git never connected";
        running.cancel();
        ASSERT_TRUE(waitForFuture(running, 20000)) << "cancelling did not end the run";
        EXPECT_TRUE(running.isCanceled());
        EXPECT_TRUE(remote.server.waitForClientGone(20000));
    }
}

TEST(GitCommandRunnerTest, ACancelScopeEndsTheRunsOfItsThreadOnly)
{
    GitFixture fixture;
    const QString root = fixture.makeRepository("work");
    bool cancelled = true;
    const GitOnTestThread allowance;
    {
        const GitCommandRunner::CancelScope scope([&cancelled] { return cancelled; });
        try {
            GitCommandRunner().run(root, GitCommand("status"));
            ADD_FAILURE() << "a cancelled scope starts no git";
        } catch (const GitError &error) {
            EXPECT_EQ(error.kind(), GitError::Case::operationCancelled);
        }
        // A caller with a check of its own hears of it through the result.
        const GitCommandResult marked = GitCommandRunner().run(root, GitCommand("status"), {}, [] { return false; });
        EXPECT_TRUE(marked.cancelled);
        cancelled = false;
        EXPECT_TRUE(GitCommandRunner().run(root, GitCommand("status")).succeeded());
    }
    cancelled = true;
    EXPECT_TRUE(GitCommandRunner().run(root, GitCommand("status")).succeeded()) << "the scope has ended";
}

TEST(GitCommandRunnerTest, ARunEndsWhenGitExitsNotWhenALeftoverClosesItsOutput)
{
    GitFixture fixture;
    const QString root = fixture.makeRepository("work");
    // The hook leaves a process behind that holds git's output open far longer than the commit.
    fixture.write("work/.git/hooks/post-commit",
                  "#!/bin/sh\necho 'hook said hello'\n(sleep 30) &\necho $! > lingering.pid\n");
    QFile::setPermissions(fixture.path("work/.git/hooks/post-commit"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const GitCommandResult committed = GitOnTestThread::run([&] {
        return GitCommandRunner().run(root, GitCommand("commit").arg("--allow-empty").arg("-m").arg("Empty"));
    });
    EXPECT_TRUE(committed.succeeded()) << committed.errorOutput().toStdString();
    EXPECT_TRUE(committed.errorOutput().contains("hook said hello")) << "what git wrote before it exited is kept";

    QFile pidFile(fixture.path("work/lingering.pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t lingering = pid_t(pidFile.readAll().trimmed().toInt());
    ASSERT_GT(lingering, 0);
    // The run came back while the leftover still runs: it did not wait for the pipes to close.
    EXPECT_EQ(::kill(lingering, 0), 0);
    ::kill(lingering, SIGKILL);
}

TEST(GitCommandRunnerTest, AStalledCloneEndsWithItsErrorAndLeavesNoFolder)
{
    GitFixture fixture;
    StalledServer server;
    GitCommandRunner runner;
    runner.setStallTimeout(1500);
    const QString destination = fixture.path("cloned");
    QFuture<void> cloning = GitOperationsManager(runner).clone(server.gitURL(), destination, false, {});
    ASSERT_TRUE(server.waitForClient()) << "git never connected";
    ASSERT_TRUE(waitForFuture(cloning, 30000)) << "the stall time-out did not end the clone";
    try {
        cloning.waitForFinished();
        ADD_FAILURE() << "a stalled clone is no clone";
    } catch (const GitError &error) {
        EXPECT_TRUE(error.errorDescription().contains(GitCommandRunner::stallReason(1500)))
            << error.errorDescription().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(destination)) << "what git began is removed";
    EXPECT_TRUE(server.waitForClientGone());
}

// Standard output handed over as git writes it comes in order, whole, in reads no larger than
// asked for; standard error and the exit are kept as in a collected run.
TEST(GitCommandRunnerTest, StreamedOutputArrivesWholeInOrderAndCanBeCancelled)
{
    const GitOnTestThread onTestThread;
    GitFixture fixture;
    const QString root = fixture.makeRepository("work");
    QByteArray large;
    for (int i = 0; large.size() < 3 * 1024 * 1024; ++i)
        large += "line " + QByteArray::number(i) + " \xC3\xA9\xE6\x97\xA5\n";
    fixture.write("work/large.txt", large);
    fixture.write("work/small.txt", large.first(20000));
    fixture.commitAll(root, "Files");

    struct Case {
        const char *blob;
        qsizetype readSize;
    };
    for (const Case &c : {Case{"HEAD:small.txt", 1}, Case{"HEAD:small.txt", 3},
                          Case{"HEAD:large.txt", GitCommandRunner::defaultStreamReadSize}}) {
        SCOPED_TRACE(c.readSize);
        const GitCommand command = GitCommand("cat-file").arg("-p").arg(c.blob);
        const QByteArray collected = GitCommandRunner().run(root, command).standardOutput;
        QByteArray streamed;
        const GitCommandResult result =
            GitCommandRunner().setStreamReadSize(c.readSize).runStreaming(root, command, [&](QByteArrayView chunk) {
                EXPECT_LE(chunk.size(), c.readSize);
                streamed += chunk;
            });
        EXPECT_TRUE(result.succeeded());
        EXPECT_TRUE(result.standardOutput.isEmpty()) << "the output went to the handler only";
        EXPECT_EQ(streamed.size(), collected.size());
        EXPECT_TRUE(streamed == collected);
    }

    const GitCommandResult failed =
        GitCommandRunner().runStreaming(root, GitCommand("cat-file").arg("-p").arg("HEAD:missing.txt"), [](QByteArrayView) {});
    EXPECT_FALSE(failed.succeeded());
    EXPECT_TRUE(failed.errorOutput().contains("missing.txt")) << failed.errorOutput().toStdString();

    // A cancel asked for after the first chunk ends git while it still has output to write.
    qsizetype received = 0;
    const GitCommandResult cancelled = GitCommandRunner().setStreamReadSize(4096).runStreaming(
        root, GitCommand("cat-file").arg("-p").arg("HEAD:large.txt"), [&](QByteArrayView chunk) { received += chunk.size(); },
        [&] { return received > 0; });
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_GT(received, 0);
    EXPECT_LT(received, large.size());
}
