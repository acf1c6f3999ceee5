#include "git/GitRepository.h"
#include "git/LibGit2Error.h"

#include "support/EnvironmentOverride.h"
#include "support/GitFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using Kind = GitFileStatus::Kind;

class GitRepositoryTest : public ::testing::Test
{
protected:
    GitFixture fixture;
};

TEST_F(GitRepositoryTest, DiscoveryWalksUpToTheRoot)
{
    const QString root = fixture.makeRepository("work");
    fixture.write("work/a/b/c/deep.txt", "x");
    fixture.git("", {"init", "-q", "--bare", "bare.git"});
    QDir().mkpath(fixture.path("outside/dir"));

    struct Case {
        QString start;
        std::optional<QString> root;
    } cases[] = {
        {root + "/a/b/c", root},
        {root + "/a/b/c/deep.txt", root},
        {root, root},
        {root + "/", root},
        {fixture.path("bare.git/refs"), fixture.path("bare.git")},
        {root + "/.git/objects", root + "/.git"},
        {fixture.path("outside/dir"), std::nullopt},
        {"relative/path", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GitRepository::findRepositoryRoot(c.start), c.root) << c.start.toStdString();

    // A folder whose name is not UTF-8 reaches discovery as the text of a look-alike: a repository
    // of that look-alike's name is never taken for it; the repository around both still is.
    const QByteArray odd = QFile::encodeName(fixture.path("outside")) + "/caf\xff";
    const QByteArray lookAlike = QFile::encodeName(fixture.path("outside")) + "/caf\xef\xbf\xbd";
    ASSERT_EQ(::mkdir(odd.constData(), 0755), 0);
    fixture.git("outside", {"init", "-q", QString::fromUtf8(lookAlike)});
    EXPECT_EQ(GitRepository::findRepositoryRoot(QString::fromUtf8(odd)), std::nullopt);
    const QByteArray oddInside = QFile::encodeName(root) + "/caf\xff";
    ASSERT_EQ(::mkdir(oddInside.constData(), 0755), 0);
    fixture.git("", {"init", "-q", QString::fromUtf8(QFile::encodeName(root) + "/caf\xef\xbf\xbd")});
    EXPECT_EQ(GitRepository::findRepositoryRoot(QString::fromUtf8(oddInside)), root);

    const std::optional<RepositoryInfo> work = GitRepository::discover(root + "/a");
    ASSERT_TRUE(work);
    EXPECT_EQ(work->gitPath, root + "/.git");
    EXPECT_FALSE(work->isBare);
    const std::optional<RepositoryInfo> bare = GitRepository::discover(fixture.path("bare.git"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->gitPath, fixture.path("bare.git"));
    EXPECT_TRUE(bare->isBare);
}

TEST_F(GitRepositoryTest, LinkedWorktreeIsARootOfItsOwn)
{
    const QString root = fixture.makeRepository("work");
    fixture.git("work", {"worktree", "add", "-q", "-b", "side", fixture.path("linked")});
    const std::optional<RepositoryInfo> info = GitRepository::discover(fixture.path("linked/x"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->rootPath, fixture.path("linked"));
    EXPECT_EQ(info->gitPath, fixture.path("linked/.git"));
    EXPECT_FALSE(info->isBare);
    EXPECT_TRUE(QFileInfo(info->gitPath).isFile());

    const GitRepositoryPtr repository = GitRepository::open(info->rootPath);
    EXPECT_EQ(repository->currentBranch(), QStringLiteral("side"));
    EXPECT_EQ(repository->workingDirectory(), fixture.path("linked"));
    EXPECT_EQ(repository->gitDirectory(), root + "/.git/worktrees/linked/");
}

TEST_F(GitRepositoryTest, UnbornHeadAnswersWithoutFailing)
{
    const QString root = fixture.makeRepository("fresh", false);
    fixture.write("fresh/new.txt", "x");
    const GitRepositoryPtr repository = GitRepository::open(root);
    EXPECT_FALSE(repository->currentBranch());
    EXPECT_FALSE(repository->headCommit());
    EXPECT_TRUE(repository->localBranches().isEmpty());
    const GitRepositoryStatus status = repository->status();
    EXPECT_FALSE(status.currentBranch);
    EXPECT_FALSE(status.headCommitHash);
    EXPECT_FALSE(status.isDetachedHead);
    EXPECT_EQ(status.untrackedCount, 1);
    EXPECT_EQ(status.stagedCount + status.modifiedCount + status.conflictedCount, 0);
}

TEST_F(GitRepositoryTest, DetachedHead)
{
    const QString root = fixture.makeRepository("work");
    const QString first = fixture.git("work", {"rev-parse", "HEAD"}).trimmed();
    fixture.write("work/second.txt", "2");
    fixture.commitAll("work", "Second");
    fixture.git("work", {"checkout", "-q", first});
    const GitRepositoryPtr repository = GitRepository::open(root);
    EXPECT_FALSE(repository->currentBranch());
    ASSERT_TRUE(repository->headCommit());
    EXPECT_EQ(repository->headCommit()->id, first);
    EXPECT_EQ(repository->headCommit()->shortHash, first.left(7));
    EXPECT_EQ(repository->headCommit()->summary(), QStringLiteral("Initial commit"));
    EXPECT_EQ(repository->headCommit()->author.name, QStringLiteral("Test User"));
    EXPECT_TRUE(repository->status().isDetachedHead);
}

TEST_F(GitRepositoryTest, StatusEntriesAndCounts)
{
    const QString root = fixture.makeRepository("work");
    fixture.write("work/.gitignore", "*.log\n");
    fixture.write("work/tracked.txt", "1");
    fixture.commitAll("work", "Track");
    fixture.write("work/tracked.txt", "2");
    fixture.git("work", {"add", "tracked.txt"});
    fixture.write("work/tracked.txt", "3");
    fixture.write("work/newdir/inner/file.txt", "x");
    fixture.write("work/debug.log", "ignored");
    QFile::remove(root + "/README.md");

    const GitRepositoryPtr repository = GitRepository::open(root);
    QMap<QString, std::pair<Kind, Kind>> seen;
    for (const GitFileStatusEntry &entry : repository->statusEntries()) {
        seen.insert(entry.path, {entry.indexStatus.kind(), entry.workingStatus.kind()});
        EXPECT_EQ(entry.url, QUrl::fromLocalFile(root + "/" + entry.path));
    }
    const QMap<QString, std::pair<Kind, Kind>> expected{
        {"README.md", {Kind::Unmodified, Kind::Deleted}},
        {"newdir/inner/file.txt", {Kind::Unmodified, Kind::Untracked}},
        {"tracked.txt", {Kind::Modified, Kind::Modified}},
    };
    EXPECT_EQ(seen, expected);
    const GitRepositoryStatus status = repository->status();
    EXPECT_EQ(status.currentBranch, QStringLiteral("main"));
    EXPECT_EQ(status.stagedCount, 1);
    EXPECT_EQ(status.modifiedCount, 2);
    EXPECT_EQ(status.untrackedCount, 1);
    EXPECT_EQ(status.state, RepositoryState::normal);
}

TEST_F(GitRepositoryTest, MergeConflict)
{
    const QString root = fixture.makeRepository("work");
    fixture.git("work", {"checkout", "-q", "-b", "other"});
    fixture.write("work/README.md", "other\n");
    fixture.commitAll("work", "Other");
    fixture.git("work", {"checkout", "-q", "main"});
    fixture.write("work/README.md", "main\n");
    fixture.commitAll("work", "Main");
    fixture.git("work", {"merge", "other"}, true);

    const GitRepositoryPtr repository = GitRepository::open(root);
    EXPECT_EQ(repository->repositoryState(), RepositoryState::merging);
    const QList<GitFileStatusEntry> entries = repository->statusEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().workingStatus, GitFileStatus::conflicted());
    EXPECT_EQ(repository->status().conflictedCount, 1);
}

TEST_F(GitRepositoryTest, RebaseStoppedAtEdit)
{
    const QString root = fixture.makeRepository("work");
    fixture.write("work/b.txt", "b");
    fixture.commitAll("work", "B");
    EnvironmentOverride editor("GIT_SEQUENCE_EDITOR", "sed -i 1s/^pick/edit/");
    fixture.git("work", {"rebase", "-i", "HEAD~1"});
    const GitRepositoryPtr repository = GitRepository::open(root);
    EXPECT_EQ(repository->repositoryState(), RepositoryState::rebasingInteractive);
}

TEST_F(GitRepositoryTest, RepositoryStateFromMarkerEntries)
{
    const QString root = fixture.makeRepository("work");
    const GitRepositoryPtr repository = GitRepository::open(root);
    const QString git = root + "/.git/";
    struct Case {
        QStringList entries;
        RepositoryState state;
    } cases[] = {
        {{}, RepositoryState::normal},
        {{"rebase-merge/"}, RepositoryState::rebasingMerge},
        {{"rebase-merge/", "rebase-merge/interactive"}, RepositoryState::rebasingInteractive},
        {{"rebase-apply/", "rebase-apply/applying"}, RepositoryState::applyingMailbox},
        {{"rebase-apply/", "MERGE_HEAD"}, RepositoryState::rebasing},
        {{"CHERRY_PICK_HEAD"}, RepositoryState::cherryPicking},
        {{"REVERT_HEAD"}, RepositoryState::reverting},
        {{"BISECT_LOG"}, RepositoryState::bisecting},
    };
    for (const Case &c : cases) {
        for (const QString &entry : c.entries) {
            if (entry.endsWith('/'))
                QDir().mkpath(git + entry);
            else
                fixture.write(git + entry, "x");
        }
        EXPECT_EQ(repository->repositoryState(), c.state) << c.entries.join(',').toStdString();
        for (const char *name : {"rebase-merge", "rebase-apply"})
            QDir(git + QLatin1String(name)).removeRecursively();
        for (const char *name : {"MERGE_HEAD", "CHERRY_PICK_HEAD", "REVERT_HEAD", "BISECT_LOG"})
            QFile::remove(git + QLatin1String(name));
    }
}

TEST_F(GitRepositoryTest, BranchesAndRemotesAsConfigured)
{
    const QString root = fixture.makeRepository("work");
    fixture.git("", {"init", "-q", "--bare", "origin.git"});
    fixture.git("work", {"remote", "add", "origin", fixture.path("origin.git")});
    fixture.git("work", {"push", "-q", "-u", "origin", "main"});
    fixture.git("work", {"remote", "add", "scp", "git@example.com:org/repo.git"});
    fixture.git("work", {"remote", "set-url", "--push", "scp", "https://user:token@example.com/org/repo.git"});
    fixture.git("work", {"branch", "feature"});

    const GitRepositoryPtr repository = GitRepository::open(root);
    const QList<GitRemote> remotes = repository->remotes();
    ASSERT_EQ(remotes.size(), 2);
    EXPECT_EQ(remotes.at(0), (GitRemote{"origin", fixture.path("origin.git"), fixture.path("origin.git")}));
    EXPECT_EQ(remotes.at(1),
              (GitRemote{"scp", "git@example.com:org/repo.git", "https://user:token@example.com/org/repo.git"}));

    const QList<GitBranch> local = repository->localBranches();
    ASSERT_EQ(local.size(), 2);
    const QString head = fixture.git("work", {"rev-parse", "HEAD"}).trimmed();
    const GitBranch &main = local.at(0).name == "main" ? local.at(0) : local.at(1);
    EXPECT_EQ(main.fullName, QStringLiteral("refs/heads/main"));
    EXPECT_TRUE(main.isLocal);
    EXPECT_EQ(main.commitHash, head);
    EXPECT_EQ(main.upstreamName, QStringLiteral("origin/main"));
    const QList<GitBranch> remote = repository->remoteBranches();
    ASSERT_EQ(remote.size(), 1);
    EXPECT_EQ(remote.first().name, QStringLiteral("origin/main"));
    EXPECT_TRUE(remote.first().isRemote);
    EXPECT_FALSE(remote.first().upstreamName);
}

TEST_F(GitRepositoryTest, ObjectsOnOneRepositoryAreEqual)
{
    const QString root = fixture.makeRepository("work");
    const GitRepositoryPtr a = GitRepository::open(root);
    const GitRepositoryPtr b = GitRepository::open(root + "/");
    EXPECT_EQ(*a, *b);
    EXPECT_NE(a->id(), b->id());
    a->invalidateCache();
    EXPECT_EQ(a->currentBranch(), QStringLiteral("main"));
}

TEST_F(GitRepositoryTest, OpeningNeedsTheRootAndBareHasNoWorkingTree)
{
    const QString root = fixture.makeRepository("work");
    QDir().mkpath(root + "/sub");
    EXPECT_THROW(GitRepository::open(root + "/sub"), LibGit2Error);
    fixture.git("", {"init", "-q", "--bare", "bare.git"});
    const GitRepositoryPtr bare = GitRepository::open(fixture.path("bare.git"));
    EXPECT_TRUE(bare->isBare());
    try {
        bare->workingDirectory();
        ADD_FAILURE() << "a bare repository has no working directory";
    } catch (const LibGit2Error &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Failed to get working directory"));
    }
    EXPECT_THROW(bare->status(), LibGit2Error);
}

} // namespace

TEST_F(GitRepositoryTest, StatusCountsCommitsAheadAndBehindTheUpstream)
{
    fixture.git(fixture.path(), {"init", "-q", "--bare", "origin.git"});
    const QString root = fixture.makeRepository("work");
    fixture.git("work", {"remote", "add", "origin", fixture.path("origin.git")});
    fixture.git("work", {"push", "-q", "-u", "origin", "HEAD"});
    EXPECT_EQ(GitRepository::open(root)->status().aheadCount, 0);

    // One commit only the origin has, then two only the clone has.
    fixture.git(fixture.path(), {"clone", "-q", "origin.git", "other"});
    fixture.write("other/theirs.txt", "t");
    fixture.commitAll("other", "Theirs");
    fixture.git("other", {"push", "-q", "origin", "HEAD"});
    fixture.git("work", {"fetch", "-q", "origin"});
    for (const char *name : {"a.txt", "b.txt"}) {
        fixture.write(QStringLiteral("work/") + name, "x");
        fixture.commitAll("work", name);
    }
    const GitRepositoryStatus status = GitRepository::open(root)->status();
    EXPECT_EQ(status.aheadCount, 2);
    EXPECT_EQ(status.behindCount, 1);

    // Without an upstream nothing is counted.
    fixture.git("work", {"checkout", "-q", "-b", "loose"});
    const GitRepositoryStatus loose = GitRepository::open(root)->status();
    EXPECT_EQ(loose.aheadCount, 0);
    EXPECT_EQ(loose.behindCount, 0);
}
