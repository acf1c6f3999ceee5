#include "git/CloneProgressRelay.h"
#include "git/GitCloneOperation.h"
#include "git/GitLogger.h"
#include "git/GitOperationsManager.h"
#include "git/ProgressState.h"
#include "platform/NotificationHub.h"

#include "GitDaemon.h"
#include "RemoteFixture.h"
#include "support/AwaitFuture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(GitCloneTextTest, RepositoryURLs)
{
    const struct {
        QString url;
        bool valid;
    } cases[] = {
        {"  https://example.org/r.git \n", true}, {"http://example.org/r", true},
        {"git@example.org:org/r.git", true},     {"git@example.org", false},
        {"ssh://git@example.org/r.git", true},   {"git://example.org/r.git", true},
        {"/home/me/repository", false},          {"file:///home/me/repository", false},
        {"https://exa mple.org/r", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GitOperationsManager::isValidRepositoryURL(c.url), c.valid) << c.url.toStdString();
}

TEST(GitCloneTextTest, ProgressTexts)
{
    const struct {
        QString line;
        QString text;
    } cases[] = {
        {"Cloning into 'r'...", "Cloning repository..."},
        {"remote: Enumerating objects: 5, done.", "Enumerating objects..."},
        {"remote: Counting objects:  40% (2/5)", "Counting objects: 40%"},
        {"remote: Counting objects: 12, done.", "Counting objects..."},
        {"remote: Compressing objects: 100% (3/3), done.", "Compressing: 100%"},
        {"Receiving objects: 45% (9/20)", "Receiving: 45%"},
        {"Resolving deltas: 100% (5/5), done.", "Resolving: 100%"},
        {"Updating files: 7% (1/14)", "Updating files: 7%"},
        {"Submodule 'lib' registered for path 'lib'", "Cloning submodules..."},
        {"warning: you appear to have cloned an empty repository.", "Cloning..."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GitOperationsManager::cloneProgressText(c.line), c.text) << c.line.toStdString();
    EXPECT_EQ(GitOperationsManager::progressPercentage("x"), std::nullopt);
}

TEST(GitCloneTextTest, LinesWaitForTheirEnd)
{
    ProgressState state;
    EXPECT_EQ(state.appendAndTakeLines("Receiving objects: 10% (1/10)\rReceiving objects: 20% (2/10)\r"),
              QStringList({"Receiving objects: 10% (1/10)", "Receiving objects: 20% (2/10)"}));
    EXPECT_EQ(state.buffer(), QString());
    EXPECT_EQ(state.appendAndTakeLines("Resolving del"), QStringList());
    EXPECT_EQ(state.appendAndTakeLines("tas: 100% (5/5), done.\r\n"),
              QStringList({"Resolving deltas: 100% (5/5), done.", ""}));
}

TEST(GitCloneTextTest, RelayKeepsEveryStepAndTheLatestPercentage)
{
    QStringList shown;
    const auto relay = std::make_shared<CloneProgressRelay>([&](const QString &text) { shown << text; });
    for (const char *text : {"Cloning repository...", "Receiving: 10%", "Receiving: 50%", "Receiving: 100%",
                             "Resolving: 100%", "Cloning...", "Cloning..."})
        relay->push(text);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, QStringList({"Cloning repository...", "Receiving: 100%", "Resolving: 100%", "Cloning..."}));
}

class GitCloneOperationTest : public ::testing::Test
{
protected:
    RemoteFixture remote;
    GitOperationsManager operations;
};

TEST_F(GitCloneOperationTest, ClonesFromGitDaemonWithProgressInOrder)
{
    for (int i = 0; i < 5; ++i) {
        remote.fixture.write(QStringLiteral("work/file%1.txt").arg(i), QByteArray(4000, char('a' + i)));
        remote.fixture.commitAll("work", QStringLiteral("commit %1").arg(i));
    }
    remote.fixture.git("work", {"push", "-q", "origin", "main"});
    GitDaemon daemon(remote.fixture.path());
    ASSERT_TRUE(daemon.isReady());

    QStringList shown;
    int cloned = 0;
    QObject observation;
    NotificationHub::shared().observe(GitOperationsManager::repositoryClonedNotification, &observation,
                                      [&](const NotificationHub::Notification &) { ++cloned; });
    const QString destination = remote.fixture.path("clone");
    QFuture<void> future =
        operations.clone(daemon.url("remote.git"), destination, false, [&](const QString &text) { shown << text; });
    ASSERT_TRUE(waitForFuture(future));
    future.waitForFinished(); // throws the clone's error, if any
    QCoreApplication::processEvents();

    EXPECT_EQ(remote.fixture.git("clone", {"rev-parse", "HEAD"}), remote.fixture.git("work", {"rev-parse", "HEAD"}));
    EXPECT_EQ(cloned, 1);
    // The steps come in git's order and Receiving reaches its final percentage.
    const QStringList steps{"Cloning repository...", "Enumerating objects...", "Counting objects", "Compressing",
                            "Receiving", "Resolving"};
    qsizetype last = -1;
    for (const QString &text : shown) {
        if (text == QLatin1String("Cloning...")) // "remote: Total ..." and other lines of no step
            continue;
        const auto step = std::find_if(steps.begin(), steps.end(), [&](const QString &s) { return text.startsWith(s); });
        ASSERT_NE(step, steps.end()) << shown.join(" | ").toStdString();
        const qsizetype position = step - steps.begin();
        EXPECT_LE(last, position) << shown.join(" | ").toStdString();
        last = position;
    }
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.first(), QStringLiteral("Cloning repository..."));
    EXPECT_TRUE(shown.contains("Receiving: 100%")) << shown.join(" | ").toStdString();
}

TEST_F(GitCloneOperationTest, CancelEndsGitAndRemovesThePartialFolder)
{
    // A server that accepts and never answers: git waits for it until it is ended.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const QString destination = remote.fixture.path("partial");
    QFuture<void> future = operations.clone(QStringLiteral("git://127.0.0.1:%1/r.git").arg(silent.serverPort()),
                                            destination, false, [](const QString &) {});
    const QDeadlineTimer deadline(20000);
    while (!QFileInfo::exists(destination) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(QFileInfo::exists(destination));
    ASSERT_FALSE(future.isFinished());
    future.cancel();
    ASSERT_TRUE(waitForFuture(future));
    EXPECT_TRUE(future.isCanceled());
    EXPECT_FALSE(QFileInfo::exists(destination));
}

// The git programs this test process started and that still run.
QList<pid_t> gitChildren()
{
    QList<pid_t> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold spaces, so read after its closing parenthesis.
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QByteArray name = line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1);
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (name == "git" && rest.size() > 1 && rest[1].toInt() == getpid())
            found.append(pid);
    }
    return found;
}

TEST_F(GitCloneOperationTest, AKilledGitLeavesNoPartialFolderAndSaysSo)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const QString destination = remote.fixture.path("killed");
    QFuture<void> future = operations.clone(QStringLiteral("git://127.0.0.1:%1/r.git").arg(silent.serverPort()),
                                            destination, false, [](const QString &) {});
    const QDeadlineTimer deadline(20000);
    while ((!QFileInfo::exists(destination) || gitChildren().isEmpty()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QList<pid_t> running = gitChildren();
    ASSERT_EQ(running.size(), 1);
    ::kill(running.first(), SIGKILL);
    ASSERT_TRUE(waitForFuture(future));
    try {
        future.waitForFinished();
        ADD_FAILURE() << "a killed clone succeeded";
    } catch (const GitError &error) {
        EXPECT_EQ(error.localizedDescription(), "Clone failed: Git was stopped before the clone finished");
    }
    // A retry is not refused over what the killed run left behind.
    EXPECT_FALSE(QFileInfo::exists(destination));
}

TEST_F(GitCloneOperationTest, RefusalsAndFailuresShowNoCredentials)
{
    remote.fixture.write("exists/x", "x");
    const struct {
        QString url;
        QString destination;
        QString description;
    } cases[] = {
        {"/local/path", "new", "Clone failed: Invalid repository URL"},
        {"https://example.org/r.git", "exists", "Clone failed: Destination folder already exists"},
        {"http://user:secret@127.0.0.1:1/r.git", "new",
         "Failed to connect to 'http://127.0.0.1:1/r.git': Unable to connect to remote"},
    };
    for (const auto &c : cases) {
        try {
            operations.clone(c.url, remote.fixture.path(c.destination), false).waitForFinished();
            ADD_FAILURE() << "cloned " << c.url.toStdString();
        } catch (const GitError &error) {
            EXPECT_EQ(error.localizedDescription(), c.description);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(remote.fixture.path("new")));
    for (const GitLogger::LogEntry &entry : GitLogger::shared().recentEntries())
        EXPECT_FALSE(entry.message.contains("secret")) << entry.message.toStdString();
}

} // namespace
