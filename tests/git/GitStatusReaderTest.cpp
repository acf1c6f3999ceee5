#include "git/GitError.h"
#include "git/GitRepository.h"
#include "git/GitStatusManager.h"
#include "git/GitStatusReader.h"

#include "support/GitFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using K = GitFileStatus::Kind;

struct Expected {
    const char *path;
    K index;
    K working;
};

std::map<QString, std::pair<K, K>> byPath(const QList<GitFileStatusEntry> &entries)
{
    std::map<QString, std::pair<K, K>> result;
    for (const GitFileStatusEntry &entry : entries)
        result[entry.path] = {entry.indexStatus.kind(), entry.workingStatus.kind()};
    return result;
}

std::map<QString, std::pair<K, K>> byPath(std::initializer_list<Expected> expected)
{
    std::map<QString, std::pair<K, K>> result;
    for (const Expected &entry : expected)
        result[QString::fromUtf8(entry.path)] = {entry.index, entry.working};
    return result;
}

class GitStatusReaderTest : public ::testing::Test
{
protected:
    GitStatusReaderTest()
    {
        root = fixture.makeRepository("work");
        fixture.write("work/top.txt", "top");
        fixture.write("work/sub/kept.txt", "k");
        fixture.write("work/sub/edited.txt", "e");
        fixture.write("work/sub/both.txt", "b");
        fixture.write("work/sub/gone.txt", "g");
        fixture.write("work/sub/deep/inner.txt", "i");
        fixture.write("work/sub/with space.txt", "s");
        fixture.write("work/other/o.txt", "o");
        fixture.commitAll("work", "Files");
        fixture.write("work/top.txt", "top changed");
        fixture.write("work/sub/edited.txt", "e2");
        fixture.write("work/sub/both.txt", "b2");
        fixture.git("work", {"add", "sub/both.txt"});
        fixture.write("work/sub/both.txt", "b3");
        QFile::remove(root + "/sub/gone.txt");
        fixture.write("work/sub/deep/inner.txt", "i2");
        fixture.write("work/sub/with space.txt", "s2");
        fixture.write("work/sub/new.txt", "n");
        fixture.write("work/sub/fresh/a.txt", "a");
        fixture.write("work/sub/fresh/b/c.txt", "c");
        fixture.write("work/other/untracked.txt", "u");
        repository = GitRepository::open(root);
    }

    GitFixture fixture;
    QString root;
    GitRepositoryPtr repository;
    GitStatusReader reader;
};

TEST_F(GitStatusReaderTest, AFolderReadHoldsExactlyThatFolderAsGitSeesIt)
{
    const auto read = reader.read(*repository, {"sub"}, GitStatusReader::Untracked::foldersWhole);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->branch, QStringLiteral("main"));
    EXPECT_EQ(read->headCommitHash, fixture.git("work", {"rev-parse", "HEAD"}).trimmed());
    EXPECT_EQ(byPath(read->entries), byPath({
                                         {"sub/edited.txt", K::Unmodified, K::Modified},
                                         {"sub/both.txt", K::Modified, K::Modified},
                                         {"sub/gone.txt", K::Unmodified, K::Deleted},
                                         {"sub/deep/inner.txt", K::Unmodified, K::Modified},
                                         {"sub/with space.txt", K::Unmodified, K::Modified},
                                         {"sub/new.txt", K::Unmodified, K::Untracked},
                                         {"sub/fresh/", K::Unmodified, K::Untracked},
                                     }))
        << "nothing outside the folder, an untracked folder as one entry";
    // The same paths git itself lists for that folder.
    QStringList gitPaths;
    for (const QByteArray &record : fixture.gitBytes("work", {"status", "--porcelain", "-z", "--", "sub"}).split('\0'))
        if (record.size() > 3)
            gitPaths.append(QString::fromUtf8(record.mid(3)));
    QStringList ours;
    for (const GitFileStatusEntry &entry : read->entries)
        ours.append(entry.path);
    gitPaths.sort();
    ours.sort();
    EXPECT_EQ(ours, gitPaths);
    EXPECT_EQ(read->entries.first().url.toLocalFile(), root + "/" + read->entries.first().path);

    const auto whole = reader.read(*repository, {}, GitStatusReader::Untracked::eachFile);
    ASSERT_TRUE(whole);
    const auto entries = byPath(whole->entries);
    EXPECT_TRUE(entries.count("sub/fresh/b/c.txt")) << "each untracked file of the whole read";
    EXPECT_TRUE(entries.count("other/untracked.txt"));
    EXPECT_TRUE(entries.count("top.txt"));
}

TEST_F(GitStatusReaderTest, SummaryCountsEachFileOncePerKind)
{
    GitStatusManager manager;
    const GitRepositoryStatus status = manager.getStatus(*repository);
    EXPECT_EQ(status.currentBranch, QStringLiteral("main"));
    EXPECT_EQ(status.stagedCount, 1) << "sub/both.txt";
    EXPECT_EQ(status.modifiedCount, 6) << "top, edited, both (once), gone, inner, with space";
    EXPECT_EQ(status.untrackedCount, 4) << "new, fresh/a, fresh/b/c, other/untracked";

    // A folder read brings the cached figures for that folder up to date.
    fixture.write("work/sub/kept.txt", "now changed");
    QFile::remove(root + "/sub/new.txt");
    ASSERT_TRUE(manager.folderStatus(*repository, "sub"));
    const std::optional<GitRepositoryStatus> followed = manager.cachedStatus(*repository);
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->modifiedCount, 7);
    EXPECT_EQ(followed->untrackedCount, 3) << "the untracked folder keeps its files";
}

TEST_F(GitStatusReaderTest, PathsWithAnyBytesAndParsedRecords)
{
    // Records as git writes them: a rename's original path follows as a record of its own.
    const QByteArray output = QByteArray("# branch.oid 0123456789012345678901234567890123456789\0"
                                         "# branch.head (detached)\0"
                                         "1 .M N... 100644 100644 100644 aaa bbb a b/with space\0"
                                         "2 R. N... 100644 100644 100644 aaa bbb R100 new name\0old name\0"
                                         "u UU N... 100644 100644 100644 100644 aaa bbb ccc conflicted\0"
                                         "? line\nbreak\0"
                                         "? dir/\0",
                                         sizeof("# branch.oid 0123456789012345678901234567890123456789\0"
                                                "# branch.head (detached)\0"
                                                "1 .M N... 100644 100644 100644 aaa bbb a b/with space\0"
                                                "2 R. N... 100644 100644 100644 aaa bbb R100 new name\0old name\0"
                                                "u UU N... 100644 100644 100644 100644 aaa bbb ccc conflicted\0"
                                                "? line\nbreak\0"
                                                "? dir/\0")
                                             - 1);
    const GitStatusReader::Result read = GitStatusReader::parse(output, "/w");
    ASSERT_EQ(read.entries.size(), 5);
    EXPECT_EQ(read.entries.at(3).nativePath, QByteArray("line\nbreak"));
    EXPECT_EQ(read.entries.at(0).url, QUrl::fromLocalFile("/w/a b/with space"));
    const QByteArray invalid("? bad\xff.txt\0", 12);
    const GitFileStatusEntry exact = GitStatusReader::parse(invalid, "/w").entries.value(0);
    EXPECT_EQ(exact.exactPath(), QByteArray("bad\xff.txt")) << "the bytes git wrote, not their decoding";
    EXPECT_TRUE(read.isDetachedHead);
    EXPECT_FALSE(read.branch);
    EXPECT_EQ(byPath(read.entries), byPath({
                                        {"a b/with space", K::Unmodified, K::Modified},
                                        {"new name", K::Unmodified, K::Unmodified},
                                        {"conflicted", K::Unmodified, K::Conflicted},
                                        {"line\nbreak", K::Unmodified, K::Untracked},
                                        {"dir/", K::Unmodified, K::Untracked},
                                    }));
}

TEST_F(GitStatusReaderTest, DamagedOrStalledRepositoryFailsWithinItsLimit)
{
    // A loose object cut short: git refuses it at once, and the reason says the repository is damaged.
    const QString head = fixture.git("work", {"rev-parse", "HEAD"}).trimmed();
    const QString object = root + "/.git/objects/" + head.left(2) + "/" + head.mid(2);
    ::chmod(QFile::encodeName(object).constData(), 0644);
    ASSERT_TRUE(QFile::resize(object, 20));
    GitStatusManager manager;
    manager.setReadTimeLimit(30);
    try {
        manager.folderStatus(*repository, "sub");
        ADD_FAILURE() << "a damaged repository read without error";
    } catch (const GitError &error) {
        EXPECT_TRUE(error.texts().value(1).startsWith("repository damaged: loose object " + head))
            << error.texts().value(1).toStdString();
    }
    EXPECT_THROW(manager.getStatus(*repository), GitError);
    EXPECT_FALSE(manager.cachedStatus(*repository)) << "no figures stored for a damaged repository";

    // An index git cannot open (a FIFO nobody writes): git waits, and the read is ended at its limit.
    const QString stalled = fixture.makeRepository("stalled");
    ASSERT_TRUE(QFile::remove(stalled + "/.git/index"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(stalled + "/.git/index").constData(), 0600), 0);
    GitStatusReader limited;
    limited.setTimeLimit(0.5);
    try {
        limited.read(*GitRepository::open(stalled), {}, GitStatusReader::Untracked::eachFile);
        ADD_FAILURE() << "a stalled read returned";
    } catch (const GitError &error) {
        EXPECT_EQ(error.texts().value(1), "git did not answer within 0.5 s");
    }

    // A caller that stops waiting ends the read and gets no answer.
    EXPECT_FALSE(limited.read(*GitRepository::open(stalled), {}, GitStatusReader::Untracked::eachFile,
                              [] { return true; }));
}

TEST_F(GitStatusReaderTest, ReadingRunsNoProgramTheRepositoryNames)
{
    const QString marker = fixture.path("ran");
    fixture.write("evil.sh", QByteArray("#!/bin/sh\ntouch '") + QFile::encodeName(marker) + "'\ncat\n");
    ::chmod(QFile::encodeName(fixture.path("evil.sh")).constData(), 0755);
    fixture.write("work/.gitattributes", "* filter=evil\n");
    fixture.git("work", {"config", "filter.evil.clean", fixture.path("evil.sh")});
    fixture.git("work", {"config", "filter.evil.required", "true"});
    fixture.git("work", {"config", "core.fsmonitor", fixture.path("evil.sh")});
    // Stat data that no longer matches makes git look at the content (and run the clean filter).
    fixture.write("work/sub/kept.txt", "k");
    const auto read = reader.read(*repository, {}, GitStatusReader::Untracked::eachFile);
    ASSERT_TRUE(read);
    EXPECT_FALSE(QFile::exists(marker)) << "a status read ran the repository's filter or monitor";
    EXPECT_FALSE(byPath(read->entries).count("sub/kept.txt")) << "same content, not modified";
}

} // namespace
