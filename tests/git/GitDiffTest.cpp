#include "git/GitDiffManager.h"
#include "git/GitError.h"
#include "git/GitStatusManager.h"
#include "platform/NotificationHub.h"

#include "support/EnvironmentOverride.h"
#include "support/GitFixture.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

namespace {

class GitDiffTest : public ::testing::Test
{
protected:
    GitDiffTest()
    {
        root = fixture.makeRepository("work");
        repository = GitRepository::open(root);
    }

    QByteArray fileBytes(const QString &name) const
    {
        QFile file(root + "/" + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // The index entry's bytes, or "<missing>" when the path is not in the index.
    QByteArray indexBytes(const QString &name) const
    {
        if (fixture.git("work", {"ls-files", "--", name}).isEmpty())
            return "<missing>";
        return fixture.gitBytes("work", {"cat-file", "blob", ":" + name});
    }
    QString indexMode(const QString &name) const { return fixture.git("work", {"ls-files", "-s", "--", name}).left(6); }

    GitFixture fixture;
    QString root;
    GitRepositoryPtr repository;
    GitDiffManager diffs;
    GitStatusManager &status = GitStatusManager::shared();
};

TEST_F(GitDiffTest, WorkingAndStagedDiffsWithTotals)
{
    EXPECT_TRUE(diffs.workingDirectoryDiff(*repository).fileDiffs.isEmpty());
    EXPECT_FALSE(diffs.workingDirectoryFileDiff("README.md", *repository));

    fixture.write("work/README.md", "hello\nmore\nlines\n");
    fixture.write("work/new.txt", "new\n");
    const GitDiff working = diffs.workingDirectoryDiff(*repository);
    EXPECT_EQ(working.type.kind, GitDiffType::workingTree);
    ASSERT_EQ(working.fileDiffs.size(), 1) << "untracked files are not in the working diff";
    EXPECT_EQ(working.fileDiffs[0].status, GitFileDiffStatus::modified);
    EXPECT_EQ(working.totalAdditions(), 2);
    EXPECT_EQ(working.totalDeletions(), 0);

    fixture.git("work", {"add", "new.txt"});
    const std::optional<GitFileDiff> added = diffs.stagedFileDiff("new.txt", *repository);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->status, GitFileDiffStatus::added);
    ASSERT_EQ(added->hunks.size(), 1);
    EXPECT_EQ(added->hunks[0].oldStart, 0);
    EXPECT_EQ(added->hunks[0].header, "@@ -0,0 +1 @@\n");
}

TEST_F(GitDiffTest, CommitDiffsIncludingTheRootCommit)
{
    const QString rootHash = fixture.git("work", {"rev-parse", "HEAD"}).trimmed();
    fixture.write("work/README.md", "hello\nworld\n");
    fixture.write("work/b.txt", "b\n");
    fixture.commitAll("work", "Second");
    const QString second = fixture.git("work", {"rev-parse", "HEAD"}).trimmed();

    GitCommit first;
    first.id = rootHash;
    first.shortHash = rootHash.left(7);
    const GitDiff rootDiff = diffs.commitDiff(first, *repository);
    EXPECT_EQ(rootDiff.type, GitDiffType::ofCommit(rootHash.left(7)));
    ASSERT_EQ(rootDiff.fileDiffs.size(), 1) << "the root commit lists the files it added";
    EXPECT_EQ(rootDiff.fileDiffs[0].path, "README.md");
    EXPECT_EQ(rootDiff.fileDiffs[0].status, GitFileDiffStatus::added);

    GitCommit next;
    next.id = second.left(10); // an unambiguous short hash is enough
    const GitDiff secondDiff = diffs.commitDiff(next, *repository);
    ASSERT_EQ(secondDiff.fileDiffs.size(), 2);
    EXPECT_EQ(secondDiff.totalAdditions(), 2);

    for (const QString &bad : {QString("not-hex"), QString("0000000000000000000000000000000000000000")}) {
        GitCommit missing;
        missing.id = bad;
        try {
            diffs.commitDiff(missing, *repository);
            ADD_FAILURE() << bad.toStdString();
        } catch (const GitError &error) {
            EXPECT_EQ(error.kind(), GitError::Case::operationFailed);
            EXPECT_EQ(error.texts().value(0), "diff");
        }
    }
}

// A commit whose author line git accepts but libgit2 cannot parse, and a child of it: both are
// diffed as git diffs them.
TEST_F(GitDiffTest, ACommitBesideAMalformedAuthorLineIsDiffed)
{
    fixture.write("work/a.txt", "one\n");
    fixture.git("work", {"add", "a.txt"});
    const QString tree = fixture.git("work", {"write-tree"}).trimmed();
    const QString parent = fixture.git("work", {"rev-parse", "HEAD"}).trimmed();
    const QByteArray object = "tree " + tree.toLatin1() + "\nparent " + parent.toLatin1()
        + "\nauthor Broken <broken@example.com> not-a-date +0000\ncommitter A <a@example.com> 1700000000 +0000\n\nBroken\n";
    QProcess process;
    process.start("git", {"-C", root, "hash-object", "--literally", "-t", "commit", "-w", "--stdin"});
    process.write(object);
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished());
    const QString broken = QString::fromLatin1(process.readAllStandardOutput()).trimmed();
    ASSERT_EQ(broken.size(), 40) << process.readAllStandardError().toStdString();
    fixture.git("work", {"update-ref", "HEAD", broken});
    fixture.write("work/a.txt", "one\ntwo\n");
    fixture.commitAll("work", "Child");
    const QString child = fixture.git("work", {"rev-parse", "HEAD"}).trimmed();

    for (const QString &hash : {broken, child}) {
        SCOPED_TRACE(hash.toStdString());
        GitCommit commit;
        commit.id = hash;
        const GitDiff diff = diffs.commitDiff(commit, *repository);
        ASSERT_EQ(diff.fileDiffs.size(), 1);
        EXPECT_EQ(diff.fileDiffs[0].path, "a.txt");
        EXPECT_EQ(fixture.git("work", {"diff-tree", "--numstat", "--no-commit-id", hash}),
                  QStringLiteral("%1\t%2\ta.txt\n").arg(diff.totalAdditions()).arg(diff.totalDeletions()));
    }
}

TEST_F(GitDiffTest, CommitOfManyFilesMatchesGitsOwnListing)
{
    // Enough files that the patches are made on several threads: every file once, in git's
    // order, each with its own counts, whichever thread read it.
    for (int i = 0; i < 120; ++i)
        fixture.write(QString("work/d%1/f%2.txt").arg(i % 7).arg(i), QByteArray("line\n").repeated(i % 13 + 1));
    fixture.write("work/entry", "regular content\n");
    fixture.write("work/blob.bin", QByteArray("\0\1\2", 3));
    fixture.commitAll("work", "Many");
    for (int i = 0; i < 120; i += 2)
        fixture.write(QString("work/d%1/f%2.txt").arg(i % 7).arg(i), QByteArray("changed\nline\n").repeated(i % 5 + 1));
    for (int i = 120; i < 150; ++i)
        fixture.write(QString("work/new/n%1.txt").arg(i), "new\n");
    QFile::remove(root + "/entry");
    ASSERT_TRUE(QFile::link("README.md", root + "/entry"));
    fixture.write("work/blob.bin", QByteArray("\0\3", 2));
    fixture.commitAll("work", "Change many");

    GitCommit commit;
    commit.id = fixture.git("work", {"rev-parse", "HEAD"}).trimmed();
    const GitDiff diff = diffs.commitDiff(commit, *repository);
    // git lists a type change once where libgit2 lists a deletion and an addition of the path.
    QStringList expected;
    for (const QString &line : fixture.git("work", {"diff", "--no-renames", "--numstat", "HEAD^", "HEAD"})
                                   .split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split('\t');
        expected << (fields[2] == "entry" ? "entry -1 +0" : fields[2] + " -" + fields[1] + " +" + fields[0]);
        if (fields[2] == "entry")
            expected << "entry -0 +1";
    }
    QStringList actual;
    for (const GitFileDiff &file : diff.fileDiffs) {
        int added = 0, deleted = 0;
        for (const GitDiffHunk &hunk : file.hunks) {
            for (const GitDiffLine &line : hunk.lines) {
                added += line.type == GitDiffLineType::addition;
                deleted += line.type == GitDiffLineType::deletion;
            }
        }
        actual << (file.isBinary ? file.path + " -- +-" : file.path + " -" + QString::number(deleted) + " +" + QString::number(added));
    }
    EXPECT_EQ(actual.join('\n').toStdString(), expected.join('\n').toStdString());
}

TEST_F(GitDiffTest, CommitsOfFewLargeFilesMatchGitsOwnPatch)
{
    // Large files are read with more threads than their count alone would give, and a large
    // file alone has its two versions loaded side by side; the patches are still git's, byte for
    // byte, and a file that the attributes call binary stays binary.
    const auto text = [](int lines, const char *changed) {
        QByteArray bytes;
        for (int i = 0; i < lines; ++i)
            bytes += (i % 10 == 3 ? QByteArray(changed) : QByteArray("line")) + ' ' + QByteArray::number(i) + " of a long file\n";
        return bytes;
    };
    struct Case {
        const char *name;
        QStringList files;
    } cases[] = {
        {"one large file", {"large.txt"}},
        {"three large files and a small one", {"a.txt", "b.txt", "c.txt", "small.txt"}},
        {"one large file marked binary", {"data.bin"}},
    };
    fixture.write("work/.gitattributes", "*.bin -diff\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &name : c.files)
            fixture.write("work/" + name, text(name == "small.txt" ? 20 : 60000, "line"));
        fixture.commitAll("work", "Before");
        for (const QString &name : c.files)
            fixture.write("work/" + name, text(name == "small.txt" ? 20 : 60000, "LINE"));
        fixture.commitAll("work", "After");
        GitCommit commit;
        commit.id = fixture.git("work", {"rev-parse", "HEAD"}).trimmed();
        const GitDiff diff = diffs.commitDiff(commit, *repository);
        ASSERT_EQ(diff.fileDiffs.size(), c.files.size());
        for (const GitFileDiff &file : diff.fileDiffs) {
            SCOPED_TRACE(file.path.toStdString());
            const QByteArray git = fixture.gitBytes("work", {"diff", "HEAD^", "HEAD", "--", file.path});
            if (file.path.endsWith(".bin")) {
                EXPECT_TRUE(file.isBinary);
                EXPECT_TRUE(file.hunks.isEmpty());
                continue;
            }
            const QByteArray ours = GitDiffManager::unifiedPatchText(file.hunks, file);
            ASSERT_GT(git.indexOf("\n@@ "), 0);
            EXPECT_TRUE(ours.mid(ours.indexOf("\n@@ ")) == git.mid(git.indexOf("\n@@ ")));
        }
    }
}

TEST_F(GitDiffTest, ACancelledCommitDiffStopsEarlyAndSaysSo)
{
    for (int i = 0; i < 200; ++i)
        fixture.write(QString("work/d%1/f%2.txt").arg(i % 9).arg(i), "line\n");
    fixture.commitAll("work", "Many");
    GitCommit commit;
    commit.id = fixture.git("work", {"rev-parse", "HEAD"}).trimmed();
    // Asked from several threads at once.
    for (const int answerYesFrom : {0, 10}) {
        SCOPED_TRACE(answerYesFrom);
        std::atomic<int> asked{0};
        try {
            diffs.commitDiff(commit, *repository, [&] { return asked++ >= answerYesFrom; });
            ADD_FAILURE() << "not cancelled";
        } catch (const GitError &error) {
            EXPECT_EQ(error.kind(), GitError::Case::operationCancelled);
            EXPECT_EQ(error.errorDescription(), "Diff was cancelled");
        }
        EXPECT_LT(asked.load(), 100) << "every thread stops at its next file";
    }
    EXPECT_EQ(diffs.commitDiff(commit, *repository, [] { return false; }).fileDiffs.size(), 200);
}

TEST_F(GitDiffTest, TwoChangesOfOnePathKeepTheirOwnHunks)
{
    // A file that becomes a symbolic link is listed as a deletion and an addition of one path.
    fixture.write("work/entry", "regular content\n");
    fixture.commitAll("work", "Entry");
    QFile::remove(root + "/entry");
    ASSERT_TRUE(QFile::link("README.md", root + "/entry"));
    fixture.git("work", {"add", "entry"});
    const GitDiff staged = diffs.stagedDiff(*repository);
    ASSERT_EQ(staged.fileDiffs.size(), 2);
    EXPECT_EQ(staged.fileDiffs[0].status, GitFileDiffStatus::deleted);
    EXPECT_EQ(staged.fileDiffs[1].status, GitFileDiffStatus::added);
    ASSERT_EQ(staged.fileDiffs[0].hunks.size(), 1);
    ASSERT_EQ(staged.fileDiffs[1].hunks.size(), 1);
    EXPECT_EQ(staged.fileDiffs[0].hunks[0].lines[0].raw, "regular content\n");
    EXPECT_EQ(staged.fileDiffs[1].hunks[0].lines[0].raw, "README.md");
}

TEST_F(GitDiffTest, HunksOfOneFileShareTheirLinesButStayValues)
{
    // Two hunks read from one file share one buffer; growing one (or a copy of one) must leave
    // the others as they were, and a line may be appended from its own list.
    fixture.write("work/long.txt", QByteArray("same\n").repeated(30) + "x\n");
    fixture.commitAll("work", "Long");
    fixture.write("work/long.txt", "first\n" + QByteArray("same\n").repeated(29) + "y\n");
    const std::optional<GitFileDiff> file = diffs.workingDirectoryFileDiff("long.txt", *repository);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->hunks.size(), 2);
    const GitDiffHunk second = file->hunks[1];
    GitDiffHunk first = file->hunks[0];
    GitDiffHunk copy = first;
    first.lines.append(first.lines[0]);
    first.lines.append({GitDiffLineType::addition, "added\n", 9});
    EXPECT_EQ(copy, file->hunks[0]);
    EXPECT_EQ(second, file->hunks[1]);
    EXPECT_EQ(first.lines.size(), copy.lines.size() + 2);
    EXPECT_EQ(first.lines[first.lines.size() - 2], copy.lines[0]);
    EXPECT_EQ(first.lines[first.lines.size() - 1].raw, "added\n");
    EXPECT_EQ(second.lines[second.lines.size() - 1].raw, "y\n");
    EXPECT_NE(first, copy);
}

TEST_F(GitDiffTest, PatchTextOfHunks)
{
    GitDiffHunk hunk;
    hunk.header = "@@ -1 +1 @@"; // without its line feed
    hunk.lines = {{GitDiffLineType::deletion, "a", 1},
                  {GitDiffLineType::addition, "b\r\n", 1},
                  {GitDiffLineType::addition, "c", 2},
                  {GitDiffLineType::additionEOF, "\n\\ No newline at end of file\n", 2}};
    const QByteArray expected = "diff --git a/old b/new\n--- a/old\n+++ b/new\n@@ -1 +1 @@\n-a\n+b\r\n+c\n"
                                "\\ No newline at end of file\n";
    EXPECT_EQ(GitDiffManager::hunkPatchText(hunk, "new", QString("old")), expected);
    EXPECT_EQ(GitDiffManager::unifiedPatchText({hunk, hunk}, "new", QString("old")),
              expected + expected.mid(expected.indexOf("@@")));
    EXPECT_TRUE(GitDiffManager::unifiedPatchText({}, "new").isEmpty());

    GitFileDiff quoted;
    quoted.path = "say \"hi\".txt";
    EXPECT_TRUE(GitDiffManager::hunkPatchText(hunk, quoted).startsWith("diff --git \"a/say \\\"hi\\\".txt\" \"b/say"));
}

// Each row: the committed bytes (none: not in HEAD), the working bytes (none: deleted), and
// whether the working file becomes executable. Staging all hunks must put exactly the working
// bytes into the index, unstaging them must give back HEAD's, and discarding must restore the
// file on disk.
struct RoundTrip {
    const char *name;
    std::optional<QByteArray> head;
    std::optional<QByteArray> work;
    bool executable = false;
};

TEST_F(GitDiffTest, HunkRoundTripIsByteExact)
{
    const RoundTrip cases[] = {
        {"no final newline", QByteArray("a\nb\nc"), QByteArray("a\nB\nc")},
        {"final newline added", QByteArray("a\nb"), QByteArray("a\nb\n")},
        {"crlf", QByteArray("one\r\ntwo\r\nthree\r\n"), QByteArray("one\r\nTWO\r\nthree\r\n")},
        {"latin1", QByteArray("caf\xe9\nna\xefve\n"), QByteArray("caf\xe9 cr\xe8me\nna\xefve\n")},
        {"deleted", QByteArray("gone\nsoon\n"), std::nullopt},
        {"added", std::nullopt, QByteArray("brand\nnew")},
        {"mode change", QByteArray("#!/bin/sh\necho a\n"), QByteArray("#!/bin/sh\necho b\n"), true},
    };
    for (const RoundTrip &row : cases) {
        SCOPED_TRACE(row.name);
        const QString name = QString::fromLatin1(row.name).replace(' ', '_') + ".txt";
        if (row.head) {
            fixture.write("work/" + name, *row.head);
            fixture.commitAll("work", QString("Add ") + name);
        }
        if (row.work)
            fixture.write("work/" + name, *row.work);
        else
            QFile::remove(root + "/" + name);
        if (row.executable)
            QFile::setPermissions(root + "/" + name, QFile::permissions(root + "/" + name) | QFile::ExeOwner);
        const QByteArray headBytes = row.head.value_or("<missing>");
        const QByteArray workBytes = row.work.value_or("<missing>");

        if (row.head) {
            const std::optional<GitFileDiff> working = diffs.workingDirectoryFileDiff(name.toUtf8(), *repository);
            ASSERT_TRUE(working);
            status.stageHunks(working->hunks, *working, repository);
        } else {
            fixture.git("work", {"add", "--", name});
        }
        EXPECT_EQ(indexBytes(name), workBytes) << "staged";
        if (row.executable) {
            EXPECT_EQ(indexMode(name), "100755");
        }

        const std::optional<GitFileDiff> staged = diffs.stagedFileDiff(name.toUtf8(), *repository);
        ASSERT_TRUE(staged);
        for (const GitDiffHunk &hunk : staged->hunks)
            status.unstageHunk(hunk, *staged, repository);
        EXPECT_EQ(indexBytes(name), headBytes) << "unstaged";
        EXPECT_EQ(fileBytes(name), workBytes) << "the working file is untouched by unstaging";
        if (row.executable) {
            EXPECT_EQ(indexMode(name), "100644");
        }

        if (row.head) {
            const std::optional<GitFileDiff> working = diffs.workingDirectoryFileDiff(name.toUtf8(), *repository);
            ASSERT_TRUE(working);
            ASSERT_EQ(working->hunks.size(), 1);
            status.discardHunk(working->hunks[0], *working, repository);
            EXPECT_EQ(fileBytes(name), headBytes) << "discarded";
            EXPECT_FALSE(diffs.workingDirectoryFileDiff(name.toUtf8(), *repository));
        }
    }
}

TEST_F(GitDiffTest, OneHunkOfThreeAndStalePatches)
{
    QByteArray head;
    for (int i = 1; i <= 30; ++i)
        head += "line " + QByteArray::number(i) + "\n";
    fixture.write("work/long.txt", head);
    fixture.commitAll("work", "Long");
    QByteArray work = head;
    work.replace("line 2\n", "line two\n").replace("line 15\n", "line fifteen\n").replace("line 28\n", "line 28b\n");
    fixture.write("work/long.txt", work);

    QObject context;
    QList<NotificationHub::Notification> posts;
    NotificationHub::shared().observe(GitStatusManager::statusChangedNotification, &context,
                                      [&](const NotificationHub::Notification &note) { posts.append(note); });

    const GitFileDiff working = *diffs.workingDirectoryFileDiff("long.txt", *repository);
    ASSERT_EQ(working.hunks.size(), 3);
    status.stageHunk(working.hunks[1], working, repository);
    QByteArray expected = head;
    expected.replace("line 15\n", "line fifteen\n");
    EXPECT_EQ(indexBytes("long.txt"), expected);
    EXPECT_EQ(fileBytes("long.txt"), work);
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].userInfo.value("action").toString(), "stageHunk");
    EXPECT_EQ(posts[0].userInfo.value("filePath").toString(), "long.txt");

    // The first hunk no longer matches once the file changed under it: nothing changes, and
    // the private patch folder is gone.
    QTemporaryDir temp;
    EnvironmentOverride tmpdir("TMPDIR", temp.path());
    fixture.write("work/long.txt", head);
    try {
        status.discardHunk(working.hunks[0], working, repository);
        ADD_FAILURE() << "a stale hunk applied";
    } catch (const GitError &error) {
        EXPECT_EQ(error.kind(), GitError::Case::operationFailed);
        EXPECT_EQ(error.texts().value(0), "apply patch (reverse)");
        EXPECT_FALSE(error.texts().value(1).isEmpty());
    }
    EXPECT_EQ(fileBytes("long.txt"), head);
    EXPECT_EQ(posts.size(), 1);
    EXPECT_TRUE(QDir(temp.path()).isEmpty());

    status.stageHunks({}, working, repository);
    EXPECT_EQ(posts.size(), 1) << "an empty list does nothing";
}

TEST_F(GitDiffTest, PatchFilesAreReadableOnlyByTheUser)
{
    fixture.write("work/README.md", "hello\nprivate\n");
    const GitFileDiff working = *diffs.workingDirectoryFileDiff("README.md", *repository);
    // A stand-in for git that records the permissions of the patch file and of its folder.
    QTemporaryDir bin;
    const QString record = bin.filePath("record");
    QFile script(bin.filePath("git"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nfor last; do :; done\nstat -c %a \"$last\" \"$(dirname \"$last\")\" > \"" + record.toUtf8()
                 + "\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EnvironmentOverride path("PATH", bin.path() + ":" + qEnvironmentVariable("PATH"));

    status.stageHunk(working.hunks[0], working, repository);
    QFile recorded(record);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(recorded.readAll(), "600\n700\n");
}

} // namespace
