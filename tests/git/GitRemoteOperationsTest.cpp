/*
 * Tests pushing, pulling and fetching at two levels. The first tests need no repository: they
 * compare argument lists, count commits and refs in sample git output, and sort error texts into
 * authentication and connection failures. The rest run real git between a "work" clone, a second
 * clone "other" that plays another contributor, and their shared remote. Each operation returns a
 * future; awaiting it yields a result value, such as success or conflicts, or throws a GitError
 * whose text is checked.
 */
#include "git/GitOperationsManager.h"
#include "git/GitRemoteFailure.h"
#include "git/GitRemoteOperations.h"
#include "platform/NotificationHub.h"

#include "RemoteFixture.h"
#include "support/AwaitFuture.h"
#include "support/TestSshServer.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

TEST(GitRemoteCommandTest, ArgumentListsAndEnvironment)
{
    // Options come before "--end-of-options" and names after it, so a remote or branch that begins
    // with a dash cannot be taken for an option. The last argument of fetchCommand has three
    // states: left out it adds no tag option, true adds "--tags" and false adds "--no-tags".
    const struct {
        GitCommand command;
        QStringList expected;
    } cases[] = {
        {GitRemoteOperations::pushCommand("origin", "main", false, false),
         {"push", "--progress", "--end-of-options", "origin", "main"}},
        {GitRemoteOperations::pushCommand("origin", "HEAD", true, true),
         {"push", "--progress", "-u", "--force-with-lease", "--end-of-options", "origin", "HEAD"}},
        {GitRemoteOperations::pullCommand("origin", std::nullopt, true),
         {"pull", "--progress", "--rebase", "--end-of-options", "origin"}},
        {GitRemoteOperations::pullCommand("origin", QString("dev"), false),
         {"pull", "--progress", "--no-rebase", "--end-of-options", "origin", "dev"}},
        {GitRemoteOperations::fetchCommand("origin", true), {"fetch", "--progress", "--prune", "--end-of-options", "origin"}},
        {GitRemoteOperations::pushCommand("origin", "main", false, false, true),
         {"push", "--progress", "--follow-tags", "--end-of-options", "origin", "main"}},
        {GitRemoteOperations::pullCommand("origin", QString("dev"), false, true, true),
         {"pull", "--progress", "--no-rebase", "--prune", "--autostash", "--end-of-options", "origin", "dev"}},
        {GitRemoteOperations::fetchCommand("origin", false, true), {"fetch", "--progress", "--tags", "--end-of-options", "origin"}},
        {GitRemoteOperations::fetchCommand("origin", false, false),
         {"fetch", "--progress", "--no-tags", "--end-of-options", "origin"}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.command.arguments(), c.expected);
        // Starting from an empty environment shows that both variables are set by the command and
        // not inherited from whoever runs the tests. They make git and ssh fail where they would
        // otherwise wait for an answer.
        const QProcessEnvironment environment = c.command.processEnvironment(QString(), QProcessEnvironment());
        EXPECT_EQ(environment.value("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
        EXPECT_EQ(environment.value("GIT_SSH_COMMAND"), QStringLiteral("ssh -o BatchMode=yes"));
    }
}

TEST(GitRemoteCommandTest, CountsFromGitOutput)
{
    // Without a "Merged N commits" line the pulled count falls back to 1, even for empty output,
    // and the line is found wherever it stands. In the last row four lines count as updated refs:
    // the new branch, the moved main, the new tag and the deleted branch. The "remote:" progress
    // line does not.
    const struct {
        QString output;
        qint64 pulled;
        qint64 updated;
    } cases[] = {
        {"", 1, 0},
        {"Updating a..b\nFast-forward\n 2 files changed, 3 insertions(+)\n", 1, 0},
        {"Merged 2 commits\n 1 file changed\n", 2, 0},
        {" 1 file changed, 1 insertion(+)\nMerged 3 commits\n", 3, 0},
        {" * [new branch]      dev        -> origin/dev\n   1a2b..3c4d  main -> origin/main\n"
         "remote: Counting objects: 100% (3/3), done.\n * [new tag] v1 -> v1\n - [deleted] (none) -> origin/old\n",
         1, 4},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(GitOperationsManager::countPulledCommits(c.output), c.pulled) << c.output.toStdString();
        EXPECT_EQ(GitOperationsManager::countUpdatedRefs(c.output), c.updated) << c.output.toStdString();
    }
}

TEST(GitRemoteCommandTest, RecognisesPromptsGitCouldNotAsk)
{
    EXPECT_TRUE(GitRemoteFailure::isAuthentication(
        "fatal: could not read Username for 'https://h': terminal prompts disabled"));
    EXPECT_TRUE(GitRemoteFailure::isAuthentication("fatal: Authentication failed for 'https://h/'"));
    // "unable to access" alone does not decide the kind: with an unresolved host the text is a
    // connection failure, and must not be reported as a login problem.
    EXPECT_FALSE(GitRemoteFailure::isAuthentication("fatal: unable to access 'https://h/': Could not resolve host: h"));
    EXPECT_TRUE(GitRemoteFailure::isConnection("fatal: unable to access 'https://h/': Could not resolve host: h"));
}

class GitRemoteOperationsTest : public ::testing::Test
{
protected:
    // Trimmed because git ends the hash with a newline, which would break comparisons with other
    // hashes.
    QString head(const QString &repository = "work") const
    {
        return remote.fixture.git(repository, {"rev-parse", "HEAD"}).trimmed();
    }

    // Built anew for each test, so commits and remotes added in one do not reach the next.
    RemoteFixture remote;
    GitOperationsManager operations;
};

TEST_F(GitRemoteOperationsTest, PushMovesTheRemoteBranchToHead)
{
    QStringList posted;
    QObject observation;
    NotificationHub::shared().observe(GitOperationsManager::pushCompletedNotification, &observation,
                                      [&](const NotificationHub::Notification &n) {
                                          posted << n.userInfo.value("branch").toString();
                                      });
    remote.fixture.write("work/a.txt", "a");
    remote.fixture.commitAll("work", "a");
    // No branch is given, so the current one, main, is pushed; the second push names it and finds
    // nothing left to send.
    EXPECT_EQ(awaitResult(operations.push("origin", std::nullopt, remote.repository, false, false)).kind,
              PushResult::Kind::success);
    EXPECT_EQ(remote.remoteRef("main"), head());
    EXPECT_EQ(awaitResult(operations.push("origin", QString("main"), remote.repository, false, false)).kind,
              PushResult::Kind::alreadyUpToDate);
    // Two pushes leave one entry, so the up-to-date push must not add another. The entry is the
    // branch's real name, even where the caller passed none.
    EXPECT_EQ(posted, QStringList{"main"});

    // The new branch points at the commit already pushed, so this push only creates a ref. The
    // fourth argument, true here, asks for the upstream that the last check reads back.
    remote.fixture.git("work", {"checkout", "-q", "-b", "feature"});
    awaitResult(operations.push("origin", std::nullopt, remote.repository, true, false));
    EXPECT_EQ(remote.remoteRef("feature"), head());
    EXPECT_EQ(remote.fixture.git("work", {"rev-parse", "--abbrev-ref", "feature@{upstream}"}).trimmed(),
              QStringLiteral("origin/feature"));
}

TEST_F(GitRemoteOperationsTest, PushRejectionsAndUnknownRemotes)
{
    // The other clone pushes before work commits, so the two histories part and a plain push
    // cannot fast-forward.
    remote.pushFromOther("other.txt", "o", "from other");
    remote.fixture.write("work/mine.txt", "m");
    remote.fixture.commitAll("work", "mine");
    const auto pushError = [&](const QString &remoteName) {
        try {
            awaitResult(operations.push(remoteName, QString("main"), remote.repository, false, false));
        } catch (const GitError &error) {
            return error.localizedDescription();
        }
        // Stands for a push that went through; it matches none of the expected messages, so an
        // unexpected success fails the comparison.
        return QStringLiteral("pushed");
    };
    // Remote names are matched with case, so "Origin" is refused although "origin" exists.
    EXPECT_EQ(pushError("Origin"), QStringLiteral("Remote 'Origin' not found"));
    // Unfetched remote work ("fetch first") and fetched but unmerged work ("non-fast-forward") give one short reason.
    const QString pullFirst = QStringLiteral("Push to 'origin' was rejected: Push rejected: remote contains "
                                             "work that you do not have locally. Pull first.");
    EXPECT_EQ(pushError("origin"), pullFirst);
    // Updates origin/main without merging it, which changes git's own wording of the rejection but
    // must not change ours.
    remote.fixture.git("work", {"fetch", "-q", "origin"});
    EXPECT_EQ(pushError("origin"), pullFirst);
    // The rejected pushes left the remote branch where the other clone had put it.
    EXPECT_NE(remote.remoteRef("main"), head());
}

TEST_F(GitRemoteOperationsTest, FetchAndPullCount)
{
    EXPECT_EQ(awaitResult(operations.fetch("origin", remote.repository, false)), FetchResult::noChanges());
    remote.pushFromOther("one.txt", "1", "one");
    remote.pushFromOther("two.txt", "2", "two");
    remote.fixture.git("other", {"push", "-q", "origin", "HEAD:refs/heads/dev"});
    // Fetch counts refs, not commits: main moved by two commits and dev is new, which makes 2.
    EXPECT_EQ(awaitResult(operations.fetch("origin", remote.repository, false)), FetchResult::success(2));

    // A fast-forward prints a diffstat, not a commit count: both commits are counted all the same.
    EXPECT_EQ(awaitResult(operations.pull("origin", QString("main"), remote.repository, false)),
              PullResult::success(2));
    EXPECT_EQ(head(), head("other"));
    // With no branch named, the pull follows the upstream of main, which has just been merged.
    EXPECT_EQ(awaitResult(operations.pull("origin", std::nullopt, remote.repository, false)), PullResult::noChanges());

    remote.fixture.git("other", {"push", "-q", "origin", "--delete", "dev"});
    // The remote branch is gone, so only a pruning fetch has something to do: removing origin/dev
    // counts as one updated ref.
    EXPECT_EQ(awaitResult(operations.fetch("origin", remote.repository, true)), FetchResult::success(1));
}

// Diverged: two commits come in, one local commit is merged with them or replayed on them.
TEST(GitRemotePullCountTest, CountsOnlyTheCommitsThatCameIn)
{
    for (const bool rebase : {false, true}) {
        // A fresh set of repositories for each mode, since the first pull joins the histories and
        // would leave the second nothing to bring in.
        RemoteFixture remote;
        remote.pushFromOther("one.txt", "1", "one");
        remote.pushFromOther("two.txt", "2", "two");
        remote.fixture.write("work/mine.txt", "mine\n");
        remote.fixture.commitAll("work", "mine");
        EXPECT_EQ(awaitResult(GitOperationsManager().pull("origin", std::nullopt, remote.repository, rebase)),
                  PullResult::success(2))
            << (rebase ? "rebase" : "merge");
        // The starting commit, two incoming and one local make 4 after a rebase; a merge adds its
        // own commit and makes 5. The pull reports 2 in both modes, so neither the merge commit
        // nor the replayed one is counted.
        EXPECT_EQ(remote.fixture.git("work", {"rev-list", "--count", "HEAD"}).trimmed().toInt(), rebase ? 4 : 5);
    }
}

TEST_F(GitRemoteOperationsTest, PullStopsOnConflictsAndRefusesLocalChanges)
{
    remote.pushFromOther("README.md", "theirs\n", "theirs");
    // Left uncommitted on purpose: the first pull has to stop before merging. Once committed
    // below, the same edit meets the other clone's change to the same file and becomes a real
    // conflict.
    remote.fixture.write("work/README.md", "ours\n");
    try {
        awaitResult(operations.pull("origin", QString("main"), remote.repository, false));
        ADD_FAILURE() << "pulled over a modified file";
    } catch (const GitError &error) {
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("Cannot pull with uncommitted changes"));
    }
    remote.fixture.commitAll("work", "ours");
    // Conflicts come back as a result listing the files, not as a thrown GitError, so callers have
    // to look at the kind.
    EXPECT_EQ(awaitResult(operations.pull("origin", QString("main"), remote.repository, false)),
              PullResult::conflicts({"README.md"}));
}

// An HTTP remote that asks for a password: git has no terminal to ask on, so the fetch fails at
// once as an authentication failure instead of waiting.
TEST_F(GitRemoteOperationsTest, CredentialPromptFailsInsteadOfWaiting)
{
    QTcpServer server;
    // Port 0 lets the system choose a free port, which is read back for the URL below.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // The server lives on the test's own thread, so it answers only while that thread processes
    // events; a wait that blocked the event loop would leave git without a reply.
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            // Passing the socket as context ends the connection together with it, so the captured
            // pointer is not used after its deletion.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                // The 401 with a Basic challenge is what makes git want a user name. The zero
                // length and the close tell it that the reply is complete, so it does not wait for
                // a body.
                socket->write("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"
                              "Content-Length: 0\r\nConnection: close\r\n\r\n");
                // Closes after the pending bytes are written; abort() would discard them.
                socket->disconnectFromHost();
            });
        }
    });
    // The URL carries no user name or password, so git would have to prompt for them.
    remote.fixture.git("work", {"remote", "add", "locked", QStringLiteral("http://127.0.0.1:%1/r.git").arg(server.serverPort())});
    try {
        awaitResult(operations.fetch("locked", remote.repository, false));
        ADD_FAILURE() << "the fetch succeeded";
    } catch (const GitError &error) {
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("Authentication failed for 'locked'"));
    }
}

// An ssh remote whose host key is not known: ssh in batch mode refuses it at once instead of
// asking whether to trust it, and nothing is written to known_hosts.
TEST_F(GitRemoteOperationsTest, UnknownSshHostKeyIsRefusedWithoutAsking)
{
    TestSshServer server;
    // Without a running sshd the test is skipped, not failed, with the server's reason in the
    // message.
    if (!server.isRunning())
        GTEST_SKIP() << "no sshd for the test: " << server.failure().toStdString();
    remote.fixture.git("work", {"remote", "add", "unknown",
                                QStringLiteral("ssh://%1@127.0.0.1:%2/r.git").arg(TestSshServer::userName).arg(server.port())});
    QFuture<FetchResult> future = operations.fetch("unknown", remote.repository, false);
    // Waits separately because result() blocks until the future finishes; if the wait fails, the
    // test ends here instead of hanging there.
    ASSERT_TRUE(waitForFuture(future));
    try {
        // Rethrows the error stored in the future, which is how the failed fetch reaches the
        // handler below.
        future.result();
        ADD_FAILURE() << "fetched from an unknown host";
    } catch (const GitError &error) {
        // Looks for ssh's own phrase inside the message, as the text around it may differ.
        EXPECT_TRUE(error.localizedDescription().contains("Host key verification failed"))
            << error.localizedDescription().toStdString();
    }
}

} // namespace
