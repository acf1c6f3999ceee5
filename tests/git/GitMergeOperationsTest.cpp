#include "git/GitConflictOperations.h"
#include "git/GitIndexLock.h"
#include "git/GitMergeOperations.h"

#include "LocalOperationsFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

namespace {

using Case = GitError::Case;
using Resolution = GitOperationsManager::ConflictResolution;

TEST(GitMergeCommands, ArgumentLists)
{
    const QString dir = "/w";
    const struct {
        GitCommand command;
        QStringList expected;
    } cases[] = {
        {GitMergeOperations::mergeCommand("topic", false), {"merge", "--end-of-options", "topic"}},
        {GitMergeOperations::mergeCommand("--force", true), {"merge", "--no-ff", "--end-of-options", "--force"}},
        {GitMergeOperations::continueCommand(std::nullopt), {"commit", "--no-edit"}},
        {GitMergeOperations::continueCommand(QString("-m")), {"commit", "-m", "-m"}},
        {GitMergeOperations::abortCommand(), {"merge", "--abort"}},
        {GitConflictOperations::conflictedFilesCommand(), {"diff", "--no-textconv", "--no-ext-diff", "--name-only", "--diff-filter=U", "-z"}},
        {GitConflictOperations::stagesCommand("a b.txt"), {"ls-files", "-u", "-z", "--", "a b.txt"}},
        {GitConflictOperations::takeSideCommand(Resolution::ours, "-x"), {"checkout", "--ours", "--", "-x"}},
        {GitConflictOperations::takeSideCommand(Resolution::theirs, "f"), {"checkout", "--theirs", "--", "f"}},
        {GitConflictOperations::addCommand("a b.txt"), {"add", "--", "a b.txt"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.command.arguments(dir), QStringList({"-C", dir}) + c.expected);
}

TEST(GitMergeCommands, ConflictMarkersCountOnlyAsWholeMarkerLines)
{
    const struct {
        QString text;
        bool markers;
    } cases[] = {
        {"<<<<<<< HEAD\nours\n=======\ntheirs\n>>>>>>> topic\n", true},
        {"text\r\n=======\r\nmore\r\n", true},
        {"a\n>>>>>>>\n", true},
        {"Title\n========\n", false},         // a longer underline is content
        {"x = '=======' # seven\n", false},  // inside a line
        {"  <<<<<<< indented\n", false},
        {"<<<<<<<<<< long\n", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GitConflictOperations::hasConflictMarkers(c.text), c.markers) << c.text.toStdString();
}

// "work" with branch "topic" changing two files that main changes too, and one it alone adds.
class GitMergeOperationsTest : public LocalOperationsFixture
{
protected:
    void makeConflict()
    {
        commitFile("a b.txt", "base\n", "Base");
        commitFile("\xc3\xa4.txt", "base\n", "Base 2");
        git({"checkout", "-q", "-b", "topic"});
        fixture.write("work/a b.txt", "theirs\n");
        fixture.write("work/\xc3\xa4.txt", "theirs\n");
        commitFile("only-topic.txt", "t\n", "Topic");
        git({"checkout", "-q", "main"});
        fixture.write("work/a b.txt", "ours\n");
        fixture.write("work/\xc3\xa4.txt", "ours\n");
        fixture.commitAll("work", "Main");
    }
    QByteArray read(const QString &file) const
    {
        QFile f(root + "/" + file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(GitMergeOperationsTest, ConflictingMergeResolvedOursContinuesWithTwoParents)
{
    makeConflict();
    const QString main = git({"rev-parse", "HEAD"});
    const QString topic = git({"rev-parse", "topic"});
    const QStringList conflicted{"a b.txt", "\xc3\xa4.txt"};

    EXPECT_EQ(manager.merge("topic", repository), MergeResult::conflicts(conflicted));
    EXPECT_EQ(posts.last().name, GitOperationsManager::mergeConflictsNotification);
    EXPECT_EQ(posts.last().userInfo.value("conflictedFiles").toStringList(), conflicted);
    EXPECT_EQ(manager.conflictedFiles(repository), conflicted);

    EXPECT_EQ(manager.conflictVersionBytes(1, root, "a b.txt"), QByteArray("base\n"));
    EXPECT_EQ(manager.conflictVersionBytes(2, root, "a b.txt"), QByteArray("ours\n"));
    EXPECT_EQ(manager.conflictVersionBytes(3, root, "a b.txt"), QByteArray("theirs\n"));
    EXPECT_EQ(manager.conflictVersionBytes(1, root, "only-topic.txt"), std::nullopt);

    manager.resolveConflict("a b.txt", Resolution::ours, repository);
    EXPECT_EQ(read("a b.txt"), "ours\n");
    EXPECT_FALSE(postedNames().contains(GitOperationsManager::conflictsResolvedNotification));

    const GitError markers = errorOf([&] { manager.resolveConflict("\xc3\xa4.txt", Resolution::manual, repository); });
    EXPECT_EQ(markers.kind(), Case::operationFailed);
    EXPECT_EQ(markers.texts().value(1), "File still contains conflict markers. Please edit the file to resolve conflicts.");
    fixture.write("work/\xc3\xa4.txt", "merged by hand\n=========\n");
    manager.resolveConflict("\xc3\xa4.txt", Resolution::manual, repository);
    EXPECT_EQ(postedNames().count(GitOperationsManager::conflictsResolvedNotification), 1);

    const GitCommit merged = manager.continueMerge(repository);
    EXPECT_EQ(merged.id, git({"rev-parse", "HEAD"}));
    EXPECT_EQ(git({"rev-parse", "HEAD^1", "HEAD^2"}), main + "\n" + topic);
    EXPECT_EQ(git({"log", "-1", "--format=%s"}), "Merge branch 'topic'");
    EXPECT_EQ(git({"status", "--porcelain"}), "");
}

TEST_F(GitMergeOperationsTest, CommitDuringMergeKeepsTheSecondParent)
{
    makeConflict();
    manager.merge("topic", repository);
    manager.resolveConflict("a b.txt", Resolution::theirs, repository);
    manager.resolveConflict("\xc3\xa4.txt", Resolution::ours, repository);
    manager.commit(repository, "Merged topic");
    EXPECT_EQ(git({"rev-parse", "HEAD^2"}), git({"rev-parse", "topic"}));
    EXPECT_EQ(read("a b.txt"), "theirs\n");
    EXPECT_FALSE(QFile::exists(root + "/.git/MERGE_HEAD"));
}

TEST_F(GitMergeOperationsTest, AbortRestoresHeadAndRefusesWhenNothingToAbort)
{
    makeConflict();
    const QString before = git({"rev-parse", "HEAD"});
    manager.merge("topic", repository);
    manager.abortMerge(repository);
    EXPECT_EQ(git({"rev-parse", "HEAD"}), before);
    EXPECT_EQ(git({"status", "--porcelain"}), "");

    const GitError nothing = errorOf([&] { manager.abortMerge(repository); });
    EXPECT_EQ(nothing.kind(), Case::operationFailed);
    EXPECT_EQ(nothing.texts().value(0), "abort merge");
    EXPECT_FALSE(nothing.texts().value(1).endsWith('\n'));
}

TEST_F(GitMergeOperationsTest, FastForwardUpToDateAndMergeCommit)
{
    git({"checkout", "-q", "-b", "ahead"});
    commitFile("ahead.txt", "a", "Ahead");
    git({"checkout", "-q", "main"});
    fixture.write("work/untracked.txt", "u"); // untracked files do not block a merge

    const MergeResult forward = manager.merge("ahead", repository);
    EXPECT_EQ(forward.kind, MergeResult::Kind::fastForward);
    EXPECT_EQ(forward.commit->id, git({"rev-parse", "ahead"}));
    EXPECT_EQ(posts.last().name, GitOperationsManager::mergeCompletedNotification);
    EXPECT_EQ(posts.last().userInfo.value("result").value<MergeResult>(), forward);

    const qsizetype postsBefore = posts.size();
    EXPECT_EQ(manager.merge("ahead", repository), MergeResult::alreadyUpToDate());
    EXPECT_EQ(posts.size(), postsBefore);

    git({"checkout", "-q", "-b", "more"});
    commitFile("more.txt", "m", "More");
    git({"checkout", "-q", "main"});
    const MergeResult noFastForward = manager.merge("more", repository, true);
    EXPECT_EQ(noFastForward.kind, MergeResult::Kind::success);
    EXPECT_EQ(git({"rev-parse", "HEAD^2"}), git({"rev-parse", "more"}));
}

TEST_F(GitMergeOperationsTest, RefusedMerges)
{
    EXPECT_EQ(errorOf([&] { manager.merge("--force", repository); }).kind(), Case::branchNotFound);
    EXPECT_EQ(errorOf([&] { manager.merge("nosuch", repository); }).kind(), Case::branchNotFound);
    git({"branch", "other"});
    fixture.write("work/README.md", "changed\n");
    const GitError dirty = errorOf([&] { manager.merge("other", repository); });
    EXPECT_EQ(dirty.kind(), Case::uncommittedChanges);
    EXPECT_EQ(dirty.texts().value(0), "Cannot merge with uncommitted changes");
}

// A merge that was killed leaves its index.lock: the next merge names it, and it is removed
// only while no git works in the repository.
TEST_F(LocalOperationsFixture, AStaleIndexLockIsNamedAndRemovedOnlyWhenNoGitRuns)
{
    git({"checkout", "-q", "-b", "topic"});
    fixture.write("work/topic.txt", "topic\n");
    fixture.commitAll("work", "Topic");
    git({"checkout", "-q", "main"});
    const QString lock = root + "/.git/index.lock";
    fixture.write("work/.git/index.lock", "");
    QString reason;
    try {
        manager.merge("topic", repository);
        ADD_FAILURE() << "merged past a lock";
    } catch (const GitError &error) {
        reason = error.localizedDescription();
    }
    EXPECT_TRUE(reason.contains("The lock file '" + lock + "' exists")) << reason.toStdString();
    ASSERT_EQ(GitIndexLock::lockNamedIn(reason), lock);

    // A git working in the repository (held inside an alias it runs) keeps the lock where it is.
    const QString started = fixture.path("started");
    const QString release = fixture.path("release");
    QProcess busy;
    busy.setWorkingDirectory(root);
    busy.start("git", {"-c", QStringLiteral("alias.hold=!touch '%1'; while [ ! -e '%2' ]; do sleep 0.01; done").arg(started, release),
                       "hold"});
    ASSERT_TRUE(busy.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(started) && waited.elapsed() < 10000)
        QThread::msleep(10);
    ASSERT_TRUE(QFile::exists(started)) << busy.readAllStandardError().toStdString();
    EXPECT_FALSE(GitIndexLock::removeStale(lock, root, repository->gitDirectory()));
    EXPECT_TRUE(QFile::exists(lock));
    fixture.write("release", "");
    ASSERT_TRUE(busy.waitForFinished());

    EXPECT_FALSE(GitIndexLock::removeStale(root + "/topic.txt", root, repository->gitDirectory())) << "not a lock";
    EXPECT_TRUE(GitIndexLock::removeStale(lock, root, repository->gitDirectory()));
    EXPECT_FALSE(QFile::exists(lock));
    EXPECT_NO_THROW(manager.merge("topic", repository));
}

} // namespace
