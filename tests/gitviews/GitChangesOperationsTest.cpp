#include "gitviews/GitChangesOperations.h"

#include "git/GitOperationsManager.h"
#include "git/GitRepository.h"
#include "git/GitStatusManager.h"
#include "platform/NotificationHub.h"

#include "support/GitFixture.h"
#include "support/GitOnTestThread.h"
#include "support/RecordingGit.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '{' << list.join(QStringLiteral("\", \"")).prepend('"').append('"').toStdString() << '}';
}

namespace {

// What the changes views' actions ran, as git received it: paths on standard input (literal,
// NUL-separated), a message that looks like an option still a message.
TEST(GitChangesOperationsTest, ActionsRunGitWithLiteralArguments)
{
    // The operations block: the views call them on their work queue, the test on its own thread.
    const GitOnTestThread directCalls;
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    const GitRepositoryPtr repository = GitRepository::open(repo);
    RecordingGit git;
    GitStatusManager manager({}, GitCommandRunner(git.program()));
    QObject context;
    QStringList posted;
    NotificationHub::shared().observe(GitOperationsManager::commitCreatedNotification, &context,
                                      [&](const NotificationHub::Notification &) { posted << "commitCreated"; });
    fixture.write("repo/*.c", "star\n");
    fixture.write("repo/README.md", "changed\n");

    manager.stagePaths({QFile::encodeName(repo) + "/*.c"}, repository);
    manager.unstagePaths({QFile::encodeName(repo) + "/*.c"}, repository);
    manager.discardPaths({QFile::encodeName(repo) + "/README.md"}, repository);
    manager.stagePaths({QFile::encodeName(repo) + "/*.c"}, repository);
    EXPECT_FALSE(GitChangesOperations(GitCommandRunner(git.program())).commit(repository, "--amend"));
    GitChangesOperations(GitCommandRunner(git.program())).recentMessages(*repository);

    QList<QStringList> actions;
    for (const QStringList &run : git.textRuns()) {
        const QString sub = run.value(0);
        if (sub == "add" || sub == "reset" || sub == "checkout" || sub == "commit" || sub == "log")
            actions << run;
    }
    const QStringList fromInput{"--pathspec-from-file=-", "--pathspec-file-nul"};
    EXPECT_EQ(actions, (QList<QStringList>{
                           QStringList{"add", "--all", "--verbose"} + fromInput,
                           QStringList{"reset", "-q"} + fromInput,
                           QStringList{"checkout", "-q"} + fromInput,
                           QStringList{"add", "--all", "--verbose"} + fromInput,
                           {"commit", "--cleanup=verbatim", "-m", "--amend"},
                           {"log", "--no-textconv", "--no-ext-diff", "--no-show-signature", "--format=%s", "-n", "15"},
                       }));
    EXPECT_EQ(fixture.git(repo, {"log", "-1", "--format=%B"}).trimmed(), QStringLiteral("--amend"));
    EXPECT_EQ(fixture.git(repo, {"show", "--name-only", "--format=", "HEAD"}).trimmed(), QStringLiteral("*.c"));
    EXPECT_EQ(readFile(repo + "/README.md"), "hello\n");
    EXPECT_EQ(posted, QStringList{"commitCreated"}) << "the commit is announced to the status bar and badges";
}

TEST(GitChangesOperationsTest, TextRules)
{
    const QString empty = GitChangesOperations::emptyCommitMessage;
    const QPair<QString, QString> messages[] = {
        {"  fix\n\n", "fix"}, {"", empty}, {" \n\t \n", empty}, {"\nsubject\n\nbody line\n  ", "subject\n\nbody line"}};
    for (const auto &[typed, committed] : messages)
        EXPECT_EQ(GitChangesOperations::commitMessage(typed), committed);

    const auto status = [](std::optional<QString> branch, qint64 ahead, qint64 behind) {
        GitRepositoryStatus s;
        s.currentBranch = branch;
        s.aheadCount = ahead;
        s.behindCount = behind;
        return s;
    };
    const QPair<GitRepositoryStatus, QString> lines[] = {
        {status("main", 0, 0), "On branch: main"},
        {status("main", 2, 0), "On branch: main (\u21912)"},
        {status("main", 0, 1), "On branch: main (\u21931)"},
        {status("main", 2, 1), "On branch: main (\u21912 \u21931)"},
        {status("main", 12345, 0), "On branch: main (\u219112345)"},
        {status(std::nullopt, 3, 1), "Detached HEAD"},
    };
    for (const auto &[value, line] : lines)
        EXPECT_EQ(GitChangesOperations::branchLine(value), line);

    const QString sixty(60, 'a'), sixtyOne = QString(57, 'b') + "cdef";
    EXPECT_EQ(GitChangesOperations::recentMessageTitle(sixty), sixty);
    EXPECT_EQ(GitChangesOperations::recentMessageTitle(sixtyOne), QString(57, 'b') + "...");
}

// Names git would otherwise print quoted come back as the file system spells them.
TEST(GitChangesOperationsTest, UnpushedFilesListOnlyOwnWorkWithAnyName)
{
    // The operations block: the views call them on their work queue, the test on its own thread.
    const GitOnTestThread directCalls;
    GitFixture fixture;
    const QString origin = fixture.path("origin.git");
    fixture.git(fixture.path(), {"init", "-q", "--bare", origin});
    const QString work = fixture.makeRepository("work");
    fixture.git(work, {"remote", "add", "origin", origin});
    fixture.git(work, {"push", "-q", "-u", "origin", "main"});
    const GitRepositoryPtr repository = GitRepository::open(work);
    const GitChangesOperations operations;
    EXPECT_TRUE(operations.unpushedFiles(*repository).isEmpty());
    EXPECT_FALSE(operations.hasPendingPush(*repository, {}));

    // Someone else's change the branch is behind is not unpushed work.
    const QString other = fixture.path("other");
    fixture.git(fixture.path(), {"clone", "-q", origin, other});
    fixture.write("other/theirs.txt", "theirs\n");
    fixture.commitAll(other, "Theirs");
    fixture.git(other, {"push", "-q", "origin", "HEAD"});
    fixture.git(work, {"fetch", "-q", "origin"});

    fixture.write(QStringLiteral("work/ñandú \"quoted\".txt"), "mine\n");
    fixture.write("work/tab\there.txt", "mine\n");
    fixture.commitAll(work, "Mine");
    QStringList unpushed = operations.unpushedFiles(*repository);
    unpushed.sort();
    // Shown on one line each: the tab as its visible symbol.
    EXPECT_EQ(unpushed, (QStringList{QStringLiteral("tab\\x09here.txt"), QStringLiteral("ñandú \"quoted\".txt")}));
    EXPECT_TRUE(operations.hasPendingPush(*repository, unpushed));
    EXPECT_EQ(operations.aheadBehind(*repository), (std::pair<qint64, qint64>{1, 1}));

    // Without an upstream there is nothing to push to, whatever the branch holds.
    fixture.git(work, {"checkout", "-q", "-b", "loose"});
    EXPECT_TRUE(operations.unpushedFiles(*repository).isEmpty());
    EXPECT_FALSE(operations.hasPendingPush(*repository, {}));
    EXPECT_FALSE(operations.aheadBehind(*repository));
}

TEST(GitChangesOperationsTest, RecentMessagesAndTheirProblems)
{
    // The operations block: the views call them on their work queue, the test on its own thread.
    const GitOnTestThread directCalls;
    GitFixture fixture;
    const QString empty = fixture.makeRepository("empty", false);
    const GitChangesOperations operations;
    const auto none = operations.recentMessages(*GitRepository::open(empty));
    EXPECT_EQ(none.problem, "Could not load history");

    const QString repo = fixture.makeRepository("repo");
    for (int i = 0; i < 16; ++i) {
        fixture.write("repo/file.txt", QByteArray::number(i));
        fixture.commitAll(repo, QStringLiteral("Change %1\n\nbody %1").arg(i));
    }
    const auto messages = operations.recentMessages(*GitRepository::open(repo));
    EXPECT_FALSE(messages.problem);
    ASSERT_EQ(messages.subjects.size(), 15);
    EXPECT_EQ(messages.subjects.first(), "Change 15");
    EXPECT_EQ(messages.subjects.last(), "Change 1");

    const GitChangesOperations missing{GitCommandRunner("/nonexistent/git")};
    EXPECT_EQ(missing.recentMessages(*GitRepository::open(repo)).problem, "Error loading history");
}

// A link goes as a link; a folder goes whole, the links inside it without their targets.
TEST(GitChangesOperationsTest, DeleteFileNeverFollowsLinks)
{
    GitFixture fixture;
    fixture.write("outside/keep.txt", "keep\n");
    fixture.write("tree/inner/file.txt", "x\n");
    const QString keep = fixture.path("outside/keep.txt");
    ASSERT_TRUE(QFile::link(keep, fixture.path("link.txt")));
    ASSERT_TRUE(QFile::link(fixture.path("outside"), fixture.path("tree/inner/dirlink")));
    ASSERT_TRUE(QFile::link(fixture.path("nowhere"), fixture.path("broken")));

    const auto at = [&](const char *relative) { return QFile::encodeName(fixture.path(relative)); };
    // A name that is not UTF-8 inside the folder goes with it too.
    FILE *odd = fopen((at("tree/inner") + "/bad\xff.txt").constData(), "w");
    ASSERT_TRUE(odd);
    fclose(odd);
    EXPECT_FALSE(GitChangesOperations::isFolder(at("tree/inner/dirlink")));
    EXPECT_TRUE(GitChangesOperations::isFolder(at("tree")));
    EXPECT_FALSE(GitChangesOperations::deleteFile(at("link.txt")));
    EXPECT_FALSE(GitChangesOperations::deleteFile(at("broken")));
    EXPECT_FALSE(GitChangesOperations::deleteFile(at("tree")));
    EXPECT_FALSE(QFileInfo(fixture.path("link.txt")).isSymLink());
    EXPECT_FALSE(QFileInfo(fixture.path("broken")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(fixture.path("tree")));
    EXPECT_TRUE(QFileInfo::exists(keep));

    const auto failure = GitChangesOperations::deleteFile(at("missing.txt"));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains("missing.txt"));
}

} // namespace
