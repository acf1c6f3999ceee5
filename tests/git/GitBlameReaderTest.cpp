#include "git/GitBlameReader.h"
#include "git/GitCommandRunner.h"
#include "git/GitError.h"
#include "git/GitHistoryManager.h"
#include "git/GitRepository.h"

#include "support/GitFixture.h"
#include "support/GitOnTestThread.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A file blamed to three commits by authors whose names are not ASCII, renamed on the way (its
// older lines name the old path), with lines of several bytes per character and a CRLF line.
struct BlamedFile {
    GitFixture fixture;
    QString repo = fixture.makeRepository(QStringLiteral("repo"));
    GitRepositoryPtr repository;

    BlamedFile()
    {
        const auto commitAs = [&](const QString &author, const QString &message) {
            fixture.git(repo, {"add", "-A"});
            fixture.git(repo, {"-c", "user.name=" + author, "-c", "user.email=" + author + "@example.com", "commit",
                               "-q", "-m", message});
        };
        QByteArray text;
        for (int i = 0; i < 40; ++i)
            text += "ligne " + QByteArray::number(i) + " \xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8C\x8A\n";
        fixture.write(QStringLiteral("repo/old name.txt"), text);
        commitAs(QStringLiteral("Zoë Ångström"), QStringLiteral("First"));
        fixture.git(repo, {"mv", "old name.txt", "story.txt"});
        text.replace("ligne 7 ", "\xE8\xA1\x8C 7\r");
        text.replace("ligne 8 ", "row eight ");
        fixture.write(QStringLiteral("repo/story.txt"), text);
        commitAs(QStringLiteral("日本 太郎"), QStringLiteral("Second"));
        text.replace("ligne 30 ", "\xCE\xB1\xCE\xB2\xCE\xB3 30 ");
        text += "last line without a feed \xC3\xBC";
        fixture.write(QStringLiteral("repo/story.txt"), text);
        repository = GitRepository::open(repo);
    }
};

struct Read {
    QList<GitBlameReader::Range> ranges;
    QList<GitBlameReader::Origin> origins;
    qsizetype described = 0;
};

// The output as git writes it, handed over `readSize` bytes at a time at most.
Read readStreamed(const BlamedFile &file, qsizetype readSize)
{
    GitBlameReader reader;
    Read read;
    qsizetype chunks = 0;
    const bool finished = GitHistoryManager(GitCommandRunner().setStreamReadSize(readSize))
                              .blamePorcelain("story.txt", std::nullopt, *file.repository,
                                              [&](QByteArrayView chunk) {
                                                  EXPECT_LE(chunk.size(), readSize);
                                                  ++chunks;
                                                  reader.readRanges(chunk, read.ranges);
                                              });
    EXPECT_TRUE(finished);
    EXPECT_GT(chunks, 0);
    reader.finishRanges(read.ranges);
    read.origins = reader.origins();
    read.described = reader.describedCommitsRead();
    return read;
}

// Output cut anywhere (inside a header, a description, a line's text, a character of several
// bytes) reads as the whole output does, and each line's origin is the one git's own porcelain
// blame gives it line by line.
TEST(GitBlameReaderTest, OutputReadAsGitWritesItCutAnywhereGivesGitsOwnOrigins)
{
    const GitOnTestThread onTestThread;
    BlamedFile file;
    const QByteArray whole = GitHistoryManager().blamePorcelain("story.txt", std::nullopt, *file.repository);
    GitBlameReader wholeReader(whole);
    Read expected;
    wholeReader.readRanges(expected.ranges);
    expected.origins = wholeReader.origins();
    expected.described = wholeReader.describedCommits();
    const QList<GitHistoryManager::BlameLine> gitLines = GitHistoryManager::parseBlamePorcelain(whole);
    ASSERT_EQ(gitLines.size(), 41);

    for (const qsizetype readSize : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(5), qsizetype(7), qsizetype(64),
                                      qsizetype(4096), GitCommandRunner::defaultStreamReadSize}) {
        SCOPED_TRACE(readSize);
        const Read read = readStreamed(file, readSize);
        EXPECT_EQ(read.ranges, expected.ranges);
        EXPECT_EQ(read.described, expected.described);
        ASSERT_EQ(read.origins.size(), expected.origins.size());
        for (qsizetype i = 0; i < read.origins.size(); ++i) {
            EXPECT_EQ(read.origins[i].commitHash, expected.origins[i].commitHash);
            EXPECT_EQ(read.origins[i].author, expected.origins[i].author);
            EXPECT_EQ(read.origins[i].authorEmail, expected.origins[i].authorEmail);
            // Lines not committed yet carry the time of the run that blamed them, and the runs
            // compared here are seconds apart under load.
            if (expected.origins[i].commitHash == QString(40, QLatin1Char('0')))
                EXPECT_LE(std::abs(read.origins[i].authorTime.secsTo(expected.origins[i].authorTime)), 120);
            else
                EXPECT_EQ(read.origins[i].authorTime, expected.origins[i].authorTime);
            EXPECT_EQ(read.origins[i].filename, expected.origins[i].filename);
        }
        // Every line of the file once, in runs from the origins git names line by line.
        qsizetype covered = 0;
        for (const GitBlameReader::Range &range : read.ranges) {
            covered += range.count;
            for (qint64 k = 0; k < range.count; ++k) {
                const GitHistoryManager::BlameLine &line = gitLines[range.lineNumber - 1 + k];
                const GitBlameReader::Origin &origin = read.origins[range.origin];
                SCOPED_TRACE(range.lineNumber + k);
                EXPECT_EQ(origin.commitHash, line.commitHash);
                EXPECT_EQ(origin.author, line.author);
                EXPECT_EQ(origin.filename, line.originalFilename);
                EXPECT_EQ(range.originalLineNumber + k, line.originalLineNumber);
            }
        }
        EXPECT_EQ(covered, gitLines.size());
    }

    QStringList authors;
    for (const GitBlameReader::Origin &origin : expected.origins)
        authors.append(origin.author);
    EXPECT_TRUE(authors.contains(QStringLiteral("Zoë Ångström")));
    EXPECT_TRUE(authors.contains(QStringLiteral("日本 太郎")));
    bool oldPathNamed = false;
    for (const GitBlameReader::Origin &origin : expected.origins)
        oldPathNamed = oldPathNamed || origin.filename == QStringLiteral("old name.txt");
    EXPECT_TRUE(oldPathNamed);
}

// Read as git writes it, a blame fails as the collected one does.
TEST(GitBlameReaderTest, AStreamedBlameFailsWithTheErrorsOfACollectedOne)
{
    const GitOnTestThread onTestThread;
    BlamedFile file;
    file.fixture.write(QStringLiteral("repo/untracked.txt"), "not committed\n");
    const GitHistoryManager history;
    struct Case {
        const char *path;
        std::optional<QString> revision;
    };
    for (const Case &c : {Case{"untracked.txt", std::nullopt}, Case{"story.txt", QStringLiteral("no-such-branch")},
                          Case{"story.txt", QStringLiteral("-p")}}) {
        SCOPED_TRACE(c.path);
        QString collected, streamed;
        try {
            history.blamePorcelain(c.path, c.revision, *file.repository);
        } catch (const GitError &error) {
            collected = error.localizedDescription();
        }
        try {
            history.blamePorcelain(c.path, c.revision, *file.repository, [](QByteArrayView) {});
        } catch (const GitError &error) {
            streamed = error.localizedDescription();
        }
        EXPECT_FALSE(collected.isEmpty());
        EXPECT_EQ(streamed, collected);
    }
}

} // namespace
