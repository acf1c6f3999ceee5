#include "git/GitCherryPickOperations.h"

#include "LocalOperationsFixture.h"

namespace {

using Case = GitError::Case;
using Kind = GitCherryPickOperations::Kind;

TEST(GitCherryPickCommands, ArgumentLists)
{
    GitOperationsManager manager;
    const GitCherryPickOperations pick(manager, Kind::cherryPick);
    const GitCherryPickOperations revert(manager, Kind::revert);
    const QString dir = "/w";
    EXPECT_EQ(pick.applyCommand("abc1234", false).arguments(dir), QStringList({"-C", dir, "cherry-pick", "--end-of-options", "abc1234"}));
    EXPECT_EQ(pick.applyCommand("--force", true).arguments(dir), QStringList({"-C", dir, "cherry-pick", "-n", "--end-of-options", "--force"}));
    // Without "--no-edit" git would wait for an editor that a desktop program does not have.
    EXPECT_EQ(revert.applyCommand("abc1234", false).arguments(dir), QStringList({"-C", dir, "revert", "--no-edit", "--end-of-options", "abc1234"}));
    EXPECT_EQ(revert.abortCommand().arguments(dir), QStringList({"-C", dir, "revert", "--abort"}));
}

// "work" with a branch "side" that changes README.md and adds side.txt in two commits.
class GitCherryPickOperationsTest : public LocalOperationsFixture
{
protected:
    GitCherryPickOperationsTest()
    {
        git({"checkout", "-q", "-b", "side"});
        commitFile("side.txt", "side\n", "Adds side.txt");
        addsSide = git({"rev-parse", "HEAD"});
        commitFile("README.md", "side version\n", "Changes README");
        changesReadme = git({"rev-parse", "HEAD"});
        git({"checkout", "-q", "main"});
    }
    QString addsSide;
    QString changesReadme;
};

TEST_F(GitCherryPickOperationsTest, PickConflictAbortAndEmpty)
{
    fixture.write("work/untracked.txt", "u"); // untracked files are no uncommitted changes
    const CherryPickResult picked = manager.cherryPick(addsSide, repository);
    ASSERT_EQ(picked.kind, CherryPickResult::Kind::success);
    EXPECT_EQ(picked.commit->id, git({"rev-parse", "HEAD"}));
    EXPECT_EQ(git({"log", "-1", "--format=%s"}), "Adds side.txt");
    EXPECT_EQ(posts.last().name, GitOperationsManager::cherryPickCompletedNotification);
    EXPECT_EQ(posts.last().userInfo.value("sourceCommit").toString(), addsSide);

    // Picking it again changes nothing: empty, and no pick is left waiting.
    EXPECT_EQ(manager.cherryPick(addsSide, repository), CherryPickResult::emptyCommit());
    EXPECT_FALSE(manager.isCherryPickInProgress(repository));

    commitFile("README.md", "main version\n", "Main README");
    const QString before = git({"rev-parse", "HEAD"});
    EXPECT_EQ(manager.cherryPick(changesReadme, repository), CherryPickResult::conflicts({"README.md"}));
    EXPECT_TRUE(manager.isCherryPickInProgress(repository));
    EXPECT_EQ(errorOf([&] { manager.cherryPick(addsSide, repository); }).kind(), Case::operationInProgress);
    manager.abortCherryPick(repository);
    EXPECT_EQ(git({"rev-parse", "HEAD"}), before);
    EXPECT_FALSE(manager.isCherryPickInProgress(repository));
    EXPECT_EQ(git({"status", "--porcelain", "--untracked-files=no"}), "");

    manager.abortCherryPick(repository); // nothing to abort is no failure
    manager.abortRevert(repository);
    EXPECT_EQ(errorOf([&] { manager.cherryPick("0123456789abcdef0123456789abcdef01234567", repository); }).kind(),
              Case::commitNotFound);
}

TEST_F(GitCherryPickOperationsTest, ConflictStopsFurtherPicksUntilContinued)
{
    commitFile("README.md", "main version\n", "Main README");
    manager.cherryPick(changesReadme, repository);
    manager.resolveConflict("README.md", GitOperationsManager::ConflictResolution::theirs, repository);
    // The settled file is staged until the pick is concluded.
    EXPECT_EQ(errorOf([&] { manager.cherryPick(addsSide, repository); }).kind(), Case::uncommittedChanges);
    manager.continueMerge(repository);
    EXPECT_FALSE(manager.isCherryPickInProgress(repository));
    EXPECT_EQ(git({"log", "-1", "--format=%s"}), "Changes README");
}

TEST_F(GitCherryPickOperationsTest, RevertAndRevertWithoutCommit)
{
    git({"merge", "-q", "side"});
    const RevertResult reverted = manager.revert(addsSide, repository);
    ASSERT_EQ(reverted.kind, CherryPickResult::Kind::success);
    EXPECT_FALSE(QFile::exists(root + "/side.txt"));
    EXPECT_EQ(git({"log", "-1", "--format=%s"}), "Revert \"Adds side.txt\"");
    EXPECT_EQ(posts.last().userInfo.value("revertedCommit").toString(), addsSide);

    EXPECT_EQ(manager.revert(addsSide, repository), RevertResult(CherryPickResult::emptyCommit())) << "already reverted";

    const qsizetype postsBefore = posts.size();
    EXPECT_EQ(manager.revert(changesReadme, repository, true), RevertResult(CherryPickResult::emptyCommit()));
    EXPECT_EQ(posts.size(), postsBefore);
    EXPECT_EQ(git({"diff", "--cached", "--name-only"}), "README.md");
}

TEST_F(GitCherryPickOperationsTest, InProgressIsSeenInALinkedWorktree)
{
    git({"worktree", "add", "-q", fixture.path("linked"), "-b", "linked"});
    fixture.write("linked/README.md", "linked version\n");
    fixture.commitAll("linked", "Linked README");
    fixture.git("linked", {"cherry-pick", changesReadme}, true);
    const GitRepositoryPtr linked = GitRepository::open(fixture.path("linked"));
    EXPECT_TRUE(manager.isCherryPickInProgress(linked));
    EXPECT_FALSE(manager.isCherryPickInProgress(repository));
    EXPECT_EQ(errorOf([&] { manager.cherryPick(addsSide, linked); }).kind(), Case::operationInProgress);
}

} // namespace
