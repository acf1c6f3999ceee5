#include "git/GitError.h"
#include "git/GitRepository.h"
#include "git/GitStatusManager.h"
#include "git/GitStatusReader.h"
#include "git/GitWorktreeCheck.h"

#include "support/EventLoop.h"
#include "support/GitFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using K = GitFileStatus::Kind;

// Entries as "index working path", in the order given.
QStringList described(const QList<GitFileStatusEntry> &entries)
{
    QStringList result;
    for (const GitFileStatusEntry &entry : entries)
        result.append(QStringLiteral("%1 %2 %3")
                          .arg(int(entry.indexStatus.kind()))
                          .arg(int(entry.workingStatus.kind()))
                          .arg(QString::fromUtf8(entry.nativePath)));
    return result;
}

// While it lives, "git" on PATH is a program that only fails and leaves a mark: whatever
// answers meanwhile was answered without git.
class NoGit
{
public:
    explicit NoGit(const GitFixture &fixture) : m_saved(qgetenv("PATH")), m_marker(fixture.path("git-ran"))
    {
        QFile::remove(m_marker); // a run seen by an earlier guard
        QDir().mkpath(fixture.path("nogit"));
        fixture.write("nogit/git", QByteArray("#!/bin/sh\n/usr/bin/touch '") + QFile::encodeName(m_marker) + "'\nexit 128\n");
        ::chmod(QFile::encodeName(fixture.path("nogit/git")).constData(), 0755);
        qputenv("PATH", QFile::encodeName(fixture.path("nogit")));
    }
    ~NoGit() { qputenv("PATH", m_saved); }
    bool gitRan() const { return QFile::exists(m_marker); }

private:
    QByteArray m_saved;
    QString m_marker;
};

class GitWorktreeCheckTest : public ::testing::Test
{
protected:
    GitWorktreeCheckTest()
    {
        root = fixture.makeRepository("work");
        for (const char *file : {"top.txt", "sub/kept.txt", "sub/edited.txt", "sub/both.txt", "sub/gone.txt",
                                 "sub/deep/inner.txt", "sub/with space.txt", "sub/mode.sh", "sub/link.txt",
                                 "sub/added-edited.txt", "sub/unindexed.txt", "sub/touched.txt", "other/o.txt"})
            fixture.write(QStringLiteral("work/") + file, QByteArray(file) + "\n");
        fixture.write("work/.gitignore", "*.log\n");
        fixture.commitAll("work", "Files");
        fixture.write("work/top.txt", "top changed");
        fixture.write("work/sub/edited.txt", "e2");
        fixture.write("work/sub/both.txt", "b2");
        fixture.git("work", {"add", "sub/both.txt"});
        fixture.write("work/sub/both.txt", "b3");
        QFile::remove(root + "/sub/gone.txt");
        fixture.write("work/sub/deep/inner.txt", "i2");
        fixture.write("work/sub/with space.txt", "s2");
        ::chmod(QFile::encodeName(root + "/sub/mode.sh").constData(), 0755);
        QFile::remove(root + "/sub/link.txt");
        ::symlink("kept.txt", QFile::encodeName(root + "/sub/link.txt").constData());
        fixture.write("work/sub/staged-new.txt", "n");
        fixture.git("work", {"add", "sub/staged-new.txt"});
        fixture.write("work/sub/added-edited.txt", "changed then staged");
        fixture.git("work", {"add", "sub/added-edited.txt"});
        fixture.write("work/sub/added-edited.txt", "and changed again");
        fixture.git("work", {"rm", "-q", "--cached", "sub/unindexed.txt"});
        // Same content, new stat data.
        fixture.write("work/sub/touched.txt", "sub/touched.txt\n");
        fixture.write("work/sub/new.txt", "n");
        fixture.write("work/sub/deep/untracked-inside.txt", "u");
        fixture.write("work/sub/fresh/a.txt", "a");
        fixture.write("work/sub/fresh/b/c.txt", "c");
        fixture.write("work/sub/only-ignored/x.log", "x");
        QDir().mkpath(root + "/sub/empty");
        fixture.write("work/sub/debug.log", "ignored");
        fixture.write("work/other/untracked.txt", "u");
        repository = GitRepository::open(root);
    }

    // What the git program reads for `folder`, then what the manager answers without git.
    void expectSameAsGit(GitStatusManager &manager, const QStringList &folders)
    {
        std::map<QString, QStringList> expected;
        for (const QString &folder : folders) {
            const auto read = reader.read(*repository, folder.isEmpty() ? QStringList() : QStringList{folder},
                                          GitStatusReader::Untracked::foldersWhole);
            ASSERT_TRUE(read);
            expected[folder] = described(read->entries);
        }
        const QString head = fixture.git("work", {"rev-parse", "HEAD"}).trimmed();
        const NoGit noGit(fixture);
        for (const QString &folder : folders) {
            const auto read = manager.folderStatus(*repository, folder);
            ASSERT_TRUE(read) << folder.toStdString();
            EXPECT_EQ(described(read->entries), expected[folder]) << "folder '" << folder.toStdString() << "'";
            EXPECT_EQ(read->branch, QStringLiteral("main"));
            EXPECT_EQ(read->headCommitHash, head);
        }
        EXPECT_FALSE(noGit.gitRan());
    }

    GitFixture fixture;
    QString root;
    GitRepositoryPtr repository;
    GitStatusReader reader;
};

TEST_F(GitWorktreeCheckTest, FolderReadsWithoutGitEqualGitsOwn)
{
    GitStatusManager manager;
    manager.getStatus(*repository);
    manager.prepareWorktreeCheck(*repository);
    expectSameAsGit(manager, {"sub", "sub/deep", "other", ""});

    // A file of the shown folder changes, appears or goes: the next read follows it, still without git.
    fixture.write("work/sub/kept.txt", "now changed");
    QFile::remove(root + "/sub/new.txt");
    fixture.write("work/sub/newer.txt", "n");
    fixture.write("work/sub/edited.txt", "sub/edited.txt\n");
    expectSameAsGit(manager, {"sub", ""});
    const std::optional<GitRepositoryStatus> summary = manager.cachedStatus(*repository);
    ASSERT_TRUE(summary);
    const GitRepositoryStatus fresh = GitStatusManager::summarize(
        *reader.read(*repository, {}, GitStatusReader::Untracked::eachFile), repository->repositoryState());
    EXPECT_EQ(summary->modifiedCount, fresh.modifiedCount) << "the cached figures follow the folder";
    EXPECT_EQ(summary->stagedCount, fresh.stagedCount);
    EXPECT_EQ(summary->untrackedCount, fresh.untrackedCount);
}

// The figures alone keep no index in memory: the folder's first read after them is git's, and
// it has the check made in the background, on which the reads that follow stand without git.
TEST_F(GitWorktreeCheckTest, TheFirstFolderReadAfterTheFiguresHasTheCheckMade)
{
    GitStatusManager manager;
    manager.getStatus(*repository);
    {
        const NoGit noGit(fixture);
        EXPECT_THROW(manager.folderStatus(*repository, "sub"), GitError) << "answered without git or its check";
        EXPECT_TRUE(noGit.gitRan());
    }
    ASSERT_TRUE(waitUntil([&] {
        const NoGit noGit(fixture);
        try {
            return manager.folderStatus(*repository, "sub").has_value();
        } catch (const GitError &) {
            return false; // the check is not ready yet, and git could not read
        }
    }));
    expectSameAsGit(manager, {"sub", "other", ""});
}

TEST_F(GitWorktreeCheckTest, WholeReadsWithoutGitEqualGitsOwn)
{
    // Names that share a beginning, a nested repository, folders that are empty or hold only
    // ignored files, at the top and below.
    fixture.write("work/subway.txt", "u");
    fixture.write("work/sub2/x.txt", "u");
    fixture.write("work/logs/a.log", "ignored");
    QDir().mkpath(root + "/emptytop");
    fixture.makeRepository("work/nested");
    GitStatusManager manager;
    const auto expectSameAsGit = [&] {
        const auto read = reader.read(*repository, {}, GitStatusReader::Untracked::eachFile);
        ASSERT_TRUE(read);
        const NoGit noGit(fixture);
        EXPECT_EQ(described(manager.statusEntries(*repository)), described(read->entries));
        EXPECT_FALSE(noGit.gitRan());
    };
    manager.statusEntries(*repository);
    manager.prepareWorktreeCheck(*repository);
    expectSameAsGit();

    // Files change, appear and go anywhere in the tree: the next whole read follows, still without git.
    fixture.write("work/sub/kept.txt", "now changed");
    fixture.write("work/other/o.txt", "changed too");
    QFile::remove(root + "/sub/new.txt");
    QFile::remove(root + "/top.txt");
    fixture.write("work/sub/deep/newer.txt", "n");
    fixture.write("work/sub/edited.txt", "sub/edited.txt\n");
    expectSameAsGit();
    const std::optional<GitRepositoryStatus> summary = manager.cachedStatus(*repository);
    ASSERT_TRUE(summary);
    const GitRepositoryStatus fresh = GitStatusManager::summarize(
        *reader.read(*repository, {}, GitStatusReader::Untracked::eachFile), repository->repositoryState());
    EXPECT_EQ(summary->modifiedCount, fresh.modifiedCount);
    EXPECT_EQ(summary->stagedCount, fresh.stagedCount);
    EXPECT_EQ(summary->untrackedCount, fresh.untrackedCount);

    // Staged elsewhere: the index no longer matches the cached read, and git reads.
    fixture.git("work", {"add", "sub/kept.txt"});
    const NoGit noGit(fixture);
    EXPECT_THROW(manager.statusEntries(*repository), GitError);
    EXPECT_TRUE(noGit.gitRan());
}

TEST_F(GitWorktreeCheckTest, WholeTreeGroupsHoldEveryPathOnce)
{
    fixture.write("work/subway.txt", "u");
    fixture.write("work/sub2/x.txt", "u");
    QStringList paths = fixture.git("work", {"ls-files"}).split('\n', Qt::SkipEmptyParts);
    paths += fixture.git("work", {"ls-files", "--others", "--exclude-standard"}).split('\n', Qt::SkipEmptyParts);
    paths += fixture.git("work", {"ls-files", "--deleted"}).split('\n', Qt::SkipEmptyParts);
    GitWorktreeCheck check(root);
    for (const int threads : {1, 2, 3, 5, 16}) {
        SCOPED_TRACE(threads);
        const QList<QList<QByteArray>> groups = check.wholeTreeGroups(threads);
        EXPECT_LE(groups.size(), threads);
        for (const QString &path : std::as_const(paths)) {
            const QByteArray bytes = path.toUtf8();
            int holders = 0;
            for (const QList<QByteArray> &group : groups) {
                for (const QByteArray &prefix : group)
                    holders += bytes == prefix || bytes.startsWith(prefix + '/');
            }
            EXPECT_EQ(holders, 1) << path.toStdString();
        }
    }
    // With many threads the folder holding most files is cut into its own entries.
    bool cut = false;
    for (const QList<QByteArray> &group : check.wholeTreeGroups(16)) {
        for (const QByteArray &prefix : group)
            cut = cut || prefix.startsWith("sub/");
    }
    EXPECT_TRUE(cut);
}

TEST_F(GitWorktreeCheckTest, IndexOrHeadChangedElsewhereIsReadByGit)
{
    struct Case {
        const char *what;
        std::function<void(GitFixture &)> change;
    };
    const Case cases[] = {
        {"a file staged elsewhere", [](GitFixture &f) { f.git("work", {"add", "sub/edited.txt"}); }},
        {"HEAD moved, the index untouched", [](GitFixture &f) { f.git("work", {"update-ref", "refs/heads/main", "HEAD~1"}); }},
        {"another branch checked out", [](GitFixture &f) { f.git("work", {"checkout", "-q", "-b", "side"}); }},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        GitStatusManager manager;
        manager.getStatus(*repository);
        manager.prepareWorktreeCheck(*repository);
        test.change(fixture);
        const QByteArray expected = fixture.gitBytes("work", {"status", "--porcelain", "--", "sub"});
        {
            const NoGit noGit(fixture);
            EXPECT_THROW(manager.folderStatus(*repository, "sub"), GitError)
                << "answered from a whole read that no longer holds";
            EXPECT_TRUE(noGit.gitRan());
        }
        const auto read = manager.folderStatus(*repository, "sub");
        ASSERT_TRUE(read);
        EXPECT_EQ(read->entries.size(), expected.count('\n'));
    }
}

TEST_F(GitWorktreeCheckTest, FilesUnderAFilterDriverAndConflictsAreLeftToGit)
{
    const QString marker = fixture.path("ran");
    fixture.write("evil.sh", QByteArray("#!/bin/sh\ntouch '") + QFile::encodeName(marker) + "'\ncat\n");
    ::chmod(QFile::encodeName(fixture.path("evil.sh")).constData(), 0755);
    fixture.write("work/.gitattributes", "*.txt filter=evil\n");
    fixture.git("work", {"config", "filter.evil.clean", fixture.path("evil.sh")});
    fixture.git("work", {"config", "core.fsmonitor", fixture.path("evil.sh")});
    GitWorktreeCheck check(root);
    QList<GitWorktreeCheck::Change> changes;
    EXPECT_EQ(check.check("sub", {}, changes), GitWorktreeCheck::Outcome::needsGit)
        << "a changed file whose driver may clean it back";
    EXPECT_EQ(check.check("other", {}, changes), GitWorktreeCheck::Outcome::answered)
        << "only untracked files under the driver";
    EXPECT_EQ(changes.size(), 1);
    EXPECT_FALSE(QFile::exists(marker)) << "the check ran the repository's filter or monitor";

    EXPECT_EQ(check.checkWhole(4, {}, changes), GitWorktreeCheck::Outcome::needsGit) << "the whole tree likewise";
    EXPECT_FALSE(QFile::exists(marker)) << "the check ran the repository's filter or monitor";

    // Cancelled between files.
    EXPECT_EQ(check.check("", [] { return true; }, changes), GitWorktreeCheck::Outcome::cancelled);
    EXPECT_EQ(check.checkWhole(4, [] { return true; }, changes), GitWorktreeCheck::Outcome::cancelled);

    // Index entries whose marks change what git reports for them.
    struct Marked {
        const char *what;
        QStringList command;
    };
    const Marked marks[] = {
        {"assumed unchanged", {"update-index", "--assume-unchanged", "sub/kept.txt"}},
        {"outside a sparse checkout", {"update-index", "--skip-worktree", "sub/kept.txt"}},
        {"only intended to be added", {"add", "-N", "sub/new.txt"}},
    };
    for (const Marked &mark : marks) {
        SCOPED_TRACE(mark.what);
        const QString copy = QStringLiteral("marked-") + QString::number(&mark - marks);
        fixture.git("work", {"clone", "-q", root, fixture.path(copy)});
        fixture.write(copy + "/sub/new.txt", "n");
        fixture.git(copy, mark.command);
        GitWorktreeCheck marked(fixture.path(copy));
        EXPECT_EQ(marked.check("sub", {}, changes), GitWorktreeCheck::Outcome::needsGit);
        EXPECT_EQ(marked.checkWhole(4, {}, changes), GitWorktreeCheck::Outcome::needsGit);
        EXPECT_EQ(marked.check("other", {}, changes), GitWorktreeCheck::Outcome::answered) << "another folder";
    }

    // An index with conflicts.
    const QString conflicted = fixture.makeRepository("conflicted");
    fixture.write("conflicted/c.txt", "base\n");
    fixture.commitAll("conflicted", "Base");
    fixture.git("conflicted", {"checkout", "-q", "-b", "other"});
    fixture.write("conflicted/c.txt", "other\n");
    fixture.commitAll("conflicted", "Other");
    fixture.git("conflicted", {"checkout", "-q", "main"});
    fixture.write("conflicted/c.txt", "main\n");
    fixture.commitAll("conflicted", "Main");
    fixture.git("conflicted", {"merge", "-q", "other"}, true);
    GitWorktreeCheck conflicts(fixture.path("conflicted"));
    EXPECT_EQ(conflicts.check("", {}, changes), GitWorktreeCheck::Outcome::needsGit);
    EXPECT_EQ(conflicts.checkWhole(4, {}, changes), GitWorktreeCheck::Outcome::needsGit);
}

} // namespace
