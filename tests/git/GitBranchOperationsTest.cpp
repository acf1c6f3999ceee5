#include "git/GitBranchOperations.h"

#include "LocalOperationsFixture.h"
#include "support/HalfWayCheckout.h"

#include <QProcess>

#include <QFile>

#include <QDir>
#include <QFileInfo>

#include <csignal>

#include <sys/resource.h>

namespace {

using Case = GitError::Case;

class GitBranchOperationsTest : public LocalOperationsFixture
{
};

TEST(GitBranchCommands, ArgumentLists)
{
    const QString dir = "/w";
    EXPECT_EQ(GitBranchOperations::renameCommand("old", "--force").arguments(dir),
              QStringList({"-C", dir, "branch", "-m", "--end-of-options", "old", "--force"}));
    EXPECT_EQ(GitBranchOperations::mergedCommand().arguments(dir), QStringList({"-C", dir, "branch", "--merged"}));
    EXPECT_EQ(GitBranchOperations::verifyRefCommand("--force").arguments(dir),
              QStringList({"-C", dir, "rev-parse", "--verify", "--quiet", "--end-of-options", "--force"}));
    // A name that reads like an option stays a name.
    EXPECT_EQ(GitBranchOperations::trackingSwitchCommand("-f", "origin/-f").arguments(dir),
              QStringList({"-C", dir, "switch", "--no-guess", "--create=-f", "--track", "--end-of-options", "origin/-f"}));
}

TEST(GitBranchCommands, NameRulesReportTheFirstBrokenRule)
{
    const struct {
        QString name;
        QString reason; // empty: accepted
    } cases[] = {
        {"", "Branch name cannot be empty"},
        {".hidden", "Cannot start with '.'"},
        {"a..b", "Cannot contain consecutive dots '..'"},
        {"-x", "Cannot start with '-'"},
        {"--force", "Cannot start with '-'"},
        {"-with space", "Cannot start with '-'"},
        {"topic/", "Cannot end with '/'"},
        {"topic.lock", "Cannot end with '.lock'"},
        {"a@{b", "Cannot contain '@{'"},
        {"a\\b", "Cannot contain backslash"},
        {"a b", "Cannot contain space, ~, ^, :, ?, *, or brackets"},
        {"a~1", "Cannot contain space, ~, ^, :, ?, *, or brackets"},
        {"a^", "Cannot contain space, ~, ^, :, ?, *, or brackets"},
        {"a:b", "Cannot contain space, ~, ^, :, ?, *, or brackets"},
        {"a?", "Cannot contain space, ~, ^, :, ?, *, or brackets"},
        {"a*", "Cannot contain space, ~, ^, :, ?, *, or brackets"},
        {"a[1]", "Cannot contain space, ~, ^, :, ?, *, or brackets"},
        {"a//b", "Cannot contain consecutive slashes '//'"},
        {"a\tb", "Cannot contain control characters"},
        {QString("a") + QChar(127), "Cannot contain control characters"},
        {"feature/login.v2", ""},
        {"fix-42", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        try {
            GitOperationsManager::validateBranchName(c.name);
            EXPECT_TRUE(c.reason.isEmpty());
        } catch (const GitError &error) {
            EXPECT_EQ(error.kind(), Case::invalidBranchName);
            EXPECT_EQ(error.texts().value(1), c.reason);
        }
    }
}

TEST(GitBranchCommands, RemotePrefixIsStrippedOnceAtTheStart)
{
    EXPECT_EQ(GitBranchOperations::localNameFor("origin/feature", "origin"), "feature");
    EXPECT_EQ(GitBranchOperations::localNameFor("origin/origin/x", "origin"), "origin/x");
    EXPECT_EQ(GitBranchOperations::localNameFor("upstream/fix/upstream/y", "upstream"), "fix/upstream/y");
    EXPECT_EQ(GitBranchOperations::localNameFor("other/z", "origin"), "other/z");
}

TEST_F(GitBranchOperationsTest, CreateRenameDeleteAndCheckout)
{
    const QString first = git({"rev-parse", "HEAD"});
    commitFile("b.txt", "b", "Second");

    const GitBranch created = manager.createBranch("topic", first.left(7), false, repository);
    EXPECT_EQ(created.fullName, "refs/heads/topic");
    EXPECT_EQ(created.commitHash, first);
    EXPECT_EQ(git({"rev-parse", "refs/heads/topic"}), first);
    EXPECT_EQ(errorOf([&] { manager.createBranch("topic", std::nullopt, false, repository); }).kind(),
              Case::branchAlreadyExists);
    git({"tag", "v1"});
    EXPECT_EQ(errorOf([&] { manager.createBranch("fromtag", QString("v1"), false, repository); }).kind(), Case::commitNotFound);

    manager.renameBranch("topic", "feature/topic", repository);
    EXPECT_EQ(refs(), QStringList({"refs/heads/feature/topic", "refs/heads/main"}));

    manager.checkoutBranch("feature/topic", repository);
    EXPECT_EQ(git({"symbolic-ref", "HEAD"}), "refs/heads/feature/topic");
    EXPECT_FALSE(QFile::exists(root + "/b.txt"));
    EXPECT_EQ(errorOf([&] { manager.deleteBranch("feature/topic", false, repository); }).kind(),
              Case::cannotDeleteCurrentBranch);

    manager.createBranch("made-and-switched", std::nullopt, true, repository);
    EXPECT_EQ(git({"symbolic-ref", "HEAD"}), "refs/heads/made-and-switched");
    manager.deleteBranch("feature/topic", false, repository);
    EXPECT_EQ(refs(), QStringList({"refs/heads/made-and-switched", "refs/heads/main"}));
    EXPECT_EQ(postedNames(), QStringList({GitOperationsManager::branchCreatedNotification, GitOperationsManager::branchRenamedNotification,
                                          GitOperationsManager::branchSwitchedNotification, GitOperationsManager::branchCreatedNotification,
                                          GitOperationsManager::branchSwitchedNotification, GitOperationsManager::branchDeletedNotification}));
}

TEST_F(GitBranchOperationsTest, UnmergedBranchNeedsForce)
{
    git({"checkout", "-q", "-b", "side"});
    commitFile("side.txt", "s", "Side work");
    git({"checkout", "-q", "main"});

    EXPECT_FALSE(manager.isBranchMerged("sid", repository)) << "a prefix is not the branch";
    EXPECT_TRUE(manager.isBranchMerged("main", repository)) << "the current branch carries the marker";
    EXPECT_EQ(errorOf([&] { manager.deleteBranch("side", false, repository); }).kind(), Case::unmergedBranch);
    EXPECT_EQ(errorOf([&] { manager.deleteBranch("nosuch", false, repository); }).kind(), Case::branchNotFound);
    manager.deleteBranch("side", true, repository);
    EXPECT_EQ(refs(), QStringList({"refs/heads/main"}));
}

TEST_F(GitBranchOperationsTest, RemoteTrackingBranchChecksOutAsNewTrackingBranch)
{
    fixture.makeRepository("upstream");
    fixture.git("upstream", {"branch", "feature/x"});
    fixture.git("upstream", {"branch", "origin/nested"});
    fixture.git("", {"clone", "-q", "upstream", "clone"});
    const GitRepositoryPtr clone = GitRepository::open(fixture.path("clone"));

    for (const auto &[remoteBranch, local] : {std::pair{"origin/feature/x", "feature/x"}, std::pair{"origin/origin/nested", "origin/nested"}}) {
        manager.checkoutBranch(remoteBranch, clone);
        EXPECT_EQ(fixture.git("clone", {"symbolic-ref", "HEAD"}).trimmed(), QString("refs/heads/") + local);
        EXPECT_EQ(fixture.git("clone", {"for-each-ref", "--format=%(upstream:short)", QString("refs/heads/") + local}).trimmed(),
                  QString(remoteBranch));
        EXPECT_EQ(posts.last().userInfo.value("branchName").toString(), remoteBranch);
    }
    EXPECT_EQ(manager.listRemoteBranches(clone).size(), 4); // HEAD, main, feature/x, origin/nested
    EXPECT_TRUE(manager.refExists("origin/feature/x", clone));
}

TEST_F(GitBranchOperationsTest, CheckoutNeverOverwritesLocalChanges)
{
    git({"checkout", "-q", "-b", "other"});
    commitFile("new.txt", "committed", "Adds new.txt");
    git({"checkout", "-q", "main"});

    fixture.write("work/README.md", "edited\n");
    const GitError dirty = errorOf([&] { manager.checkoutBranch("other", repository); });
    EXPECT_EQ(dirty.kind(), Case::uncommittedChanges);
    EXPECT_EQ(dirty.texts().value(0), "Cannot switch branches with uncommitted changes");
    git({"checkout", "--", "README.md"});

    // An untracked file in the way is not a change git counts, but the checkout must not destroy it.
    fixture.write("work/new.txt", "precious");
    const GitError blocked = errorOf([&] { manager.checkoutBranch("other", repository); });
    EXPECT_EQ(blocked.kind(), Case::operationFailed);
    EXPECT_EQ(blocked.texts().value(0), "checkout");
    QFile file(root + "/new.txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "precious");
    EXPECT_EQ(git({"symbolic-ref", "HEAD"}), "refs/heads/main");
}

TEST_F(GitBranchOperationsTest, CheckoutCommitDetachesHead)
{
    const QString first = git({"rev-parse", "HEAD"});
    git({"checkout", "-q", "-b", "elsewhere"});
    commitFile("x.txt", "x", "On another branch");
    const QString elsewhere = git({"rev-parse", "HEAD"});
    git({"checkout", "-q", "main"});

    manager.checkoutCommit(first.left(8), repository);
    EXPECT_EQ(git({"rev-parse", "HEAD"}), first);
    EXPECT_EQ(git({"symbolic-ref", "-q", "HEAD"}, true), "");
    EXPECT_TRUE(posts.last().userInfo.value("detachedHead").toBool());
    EXPECT_FALSE(posts.last().userInfo.contains("branchName"));

    // A commit of another branch (as the tag manager and the reflog offer) is found by its id.
    manager.checkoutCommit(elsewhere, repository);
    EXPECT_EQ(git({"rev-parse", "HEAD"}), elsewhere);
    EXPECT_EQ(errorOf([&] { manager.checkoutCommit("deadbeef", repository); }).kind(), Case::commitNotFound);
}

TEST_F(GitBranchOperationsTest, RefExistsAndOptionLikeNames)
{
    git({"tag", "v1"});
    const struct {
        QString ref;
        bool exists;
    } cases[] = {
        {"main", true}, {"v1", true}, {git({"rev-parse", "HEAD"}), true}, {"HEAD~0", true},
        {"nosuch", false}, {"--force", false}, {"--all", false}, {"-h", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(manager.refExists(c.ref, repository), c.exists) << c.ref.toStdString();

    // A name that looks like an option stays a name: refused as a branch, never run as an option.
    EXPECT_EQ(errorOf([&] { manager.createBranch("--force", std::nullopt, false, repository); }).kind(), Case::invalidBranchName);
    EXPECT_EQ(errorOf([&] { manager.renameBranch("--force", "new", repository); }).kind(), Case::branchNotFound);
    EXPECT_EQ(refs(), QStringList({"refs/heads/main"}));

    fixture.git("", {"init", "-q", "--bare", "bare.git"});
    const GitRepositoryPtr bare = GitRepository::open(fixture.path("bare.git"));
    EXPECT_FALSE(manager.refExists("HEAD", bare));
}

// A checkout that would fill the disk half way is refused before a file is written.
TEST(GitCheckoutSpace, ACheckoutThatDoesNotFitChangesNothing)
{
    GitFixture fixture;
    const QString disk = fixture.path("disk");
    QDir().mkpath(disk);
    QProcess mount;
    mount.start("mount", {"-t", "tmpfs", "-o", "size=256k", "tmpfs", disk});
    if (!mount.waitForFinished() || mount.exitCode() != 0)
        GTEST_SKIP() << "no small file system to fill: " << mount.readAllStandardError().toStdString();
    struct Unmount {
        QString path;
        ~Unmount() { QProcess::execute("umount", {path}); }
    } unmount{disk};
    const QString root = fixture.makeRepository("disk/work");
    // A branch of two files of 400 KB each, written into the repository only (compressed, they
    // take a few bytes there), never into the working tree.
    QByteArray stream = "commit refs/heads/big\ncommitter T <t@example.com> 1700000000 +0000\ndata 3\nBig\nfrom refs/heads/main^0\n";
    for (const char *name : {"a.bin", "b.bin"})
        stream += QByteArray("M 644 inline ") + name + "\ndata 409600\n" + QByteArray(400 * 1024, 'x') + "\n";
    QProcess import;
    import.start("git", {"-C", root, "fast-import", "--quiet"});
    import.write(stream);
    import.closeWriteChannel();
    ASSERT_TRUE(import.waitForFinished());
    ASSERT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();

    GitOperationsManager operations;
    try {
        operations.checkoutBranch("big", GitRepository::open(root));
        ADD_FAILURE() << "checked out past a full disk";
    } catch (const GitError &error) {
        EXPECT_TRUE(error.localizedDescription().contains("Not enough free space")) << error.localizedDescription().toStdString();
        EXPECT_TRUE(error.localizedDescription().contains("Nothing was changed"));
    }
    EXPECT_FALSE(QFile::exists(root + "/a.bin"));
    EXPECT_FALSE(QFile::exists(root + "/b.bin"));
    EXPECT_EQ(fixture.git(root, {"symbolic-ref", "HEAD"}), "refs/heads/main\n");
    EXPECT_EQ(fixture.git(root, {"status", "--porcelain"}), "");
}

// A checkout that still stops half way (here the file system has room for the bytes but runs
// out of files) says which files it wrote and that HEAD still names the old branch; putting
// them back from HEAD restores the old branch's files and touches no other work.
TEST(GitCheckoutSpace, ACheckoutStoppedHalfWayIsPutBackFromHead)
{
    GitFixture fixture;
    HalfWayCheckout disk(fixture);
    if (!disk.isReady())
        GTEST_SKIP() << "no small file system to fill";
    const QString root = disk.root;
    const QByteArray mainA = fixture.gitBytes(root, {"show", "main:a.txt"});
    ASSERT_TRUE(disk.fill());

    const GitRepositoryPtr repository = GitRepository::open(root);
    GitOperationsManager operations;
    QList<QByteArray> written;
    try {
        operations.checkoutBranch("other", repository);
        ADD_FAILURE() << "checked out past a full file system";
    } catch (const GitError &error) {
        ASSERT_EQ(error.kind(), GitError::Case::checkoutIncomplete) << error.localizedDescription().toStdString();
        EXPECT_TRUE(error.localizedDescription().contains("HEAD and the index still name the commit checked out before"));
        written = error.nativePaths();
    }
    ASSERT_TRUE(written.contains("a.txt")) << QList<QByteArray>(written).join(' ').toStdString();
    ASSERT_TRUE(std::any_of(written.cbegin(), written.cend(), [](const QByteArray &p) { return p.startsWith("new/"); }));
    EXPECT_EQ(fixture.git(root, {"symbolic-ref", "HEAD"}), "refs/heads/main\n");
    disk.release();
    // Work done after the stop, on a file the checkout did not write.
    fixture.write("disk/work/c.txt", "edited after the stop\n");

    const QString report = operations.restoreCheckoutFiles(written, repository);
    EXPECT_TRUE(report.startsWith("Put back 1 file as HEAD has them and removed")) << report.toStdString();
    EXPECT_EQ(fixture.gitBytes(root, {"show", "HEAD:a.txt"}), mainA);
    QFile a(root + "/a.txt");
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), mainA);
    EXPECT_FALSE(QFileInfo::exists(root + "/new")) << "the folder the checkout made is gone with its files";
    EXPECT_EQ(fixture.git(root, {"status", "--porcelain", "--untracked-files=all"}), " M c.txt\n?? mine.txt\n");
    EXPECT_EQ(fixture.git(root, {"diff", "--cached", "--name-only"}), "");
}

// The file being written when the checkout stopped is put back too: here no file may grow past
// 64 KB, so the checkout stops inside big.bin and leaves it cut short.
TEST(GitCheckoutSpace, AFileCutShortByTheStopIsPutBackToo)
{
    GitFixture fixture;
    const QString root = fixture.makeRepository("work");
    fixture.write("work/a.txt", "main a\n");
    fixture.commitAll(root, "Main files");
    QByteArray stream = "commit refs/heads/other\ncommitter T <t@example.com> 1700000000 +0000\ndata 5\nOther\n"
                        "from refs/heads/main^0\nM 644 inline a.txt\ndata 8\nother a\n\n"
                        "M 644 inline big.bin\ndata 204800\n" + QByteArray(200 * 1024, 'x') + "\n";
    QProcess import;
    import.start("git", {"-C", root, "fast-import", "--quiet"});
    import.write(stream);
    import.closeWriteChannel();
    ASSERT_TRUE(import.waitForFinished());
    ASSERT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();
    const GitRepositoryPtr repository = GitRepository::open(root);
    GitOperationsManager operations;

    QList<QByteArray> written;
    {
        struct Limit {
            rlimit saved {};
            Limit()
            {
                ::signal(SIGXFSZ, SIG_IGN);
                ::getrlimit(RLIMIT_FSIZE, &saved);
                const rlimit small{64 * 1024, saved.rlim_max};
                ::setrlimit(RLIMIT_FSIZE, &small);
            }
            ~Limit()
            {
                ::setrlimit(RLIMIT_FSIZE, &saved);
                ::signal(SIGXFSZ, SIG_DFL);
            }
        } limit;
        try {
            operations.checkoutBranch("other", repository);
        } catch (const GitError &error) {
            if (error.kind() == GitError::Case::checkoutIncomplete)
                written = error.nativePaths();
        }
    }
    ASSERT_TRUE(written.contains("big.bin")) << QList<QByteArray>(written).join(' ').toStdString();
    EXPECT_EQ(QFileInfo(root + "/big.bin").size(), 64 * 1024) << "cut short";
    operations.restoreCheckoutFiles(written, repository);
    EXPECT_FALSE(QFileInfo::exists(root + "/big.bin"));
    EXPECT_EQ(fixture.git(root, {"status", "--porcelain"}), "");
}

} // namespace
