#include "git/GitBlameReader.h"
#include "git/GitCommandRunner.h"
#include "git/GitError.h"
#include "git/GitHistoryManager.h"
#include "git/GitRepository.h"

#include "support/GitFixture.h"
#include "support/GitOnTestThread.h"

#include <QSet>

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
    // Each origin as it was when it first showed in origins() while output still arrived.
    QList<GitBlameReader::Origin> firstSeen;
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
                                                  read.firstSeen.append(reader.origins().mid(read.firstSeen.size()));
                                              });
    EXPECT_TRUE(finished);
    EXPECT_GT(chunks, 0);
    reader.finishRanges(read.ranges);
    read.origins = reader.origins();
    read.firstSeen.append(read.origins.mid(read.firstSeen.size()));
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
    const QList<GitHistoryManager::BlameLine> gitLines = GitHistoryManager::parseBlamePorcelain(whole);
    ASSERT_EQ(gitLines.size(), 41);
    // git describes each commit once, at its first line.
    QSet<QString> commits;
    for (const GitHistoryManager::BlameLine &line : gitLines)
        commits.insert(line.commitHash);
    expected.described = commits.size();
    EXPECT_EQ(wholeReader.describedCommitsRead(), expected.described);

    for (const qsizetype readSize : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(5), qsizetype(7), qsizetype(64),
                                      qsizetype(4096), GitCommandRunner::defaultStreamReadSize}) {
        SCOPED_TRACE(readSize);
        const Read read = readStreamed(file, readSize);
        EXPECT_EQ(read.ranges, expected.ranges);
        EXPECT_EQ(read.described, expected.described);
        ASSERT_EQ(read.origins.size(), expected.origins.size());
        for (qsizetype i = 0; i < read.origins.size(); ++i) {
            SCOPED_TRACE(i);
            // An origin taken while the output still arrives (a piece handed to the window) is
            // already whole.
            EXPECT_EQ(read.firstSeen[i].author, read.origins[i].author);
            EXPECT_EQ(read.firstSeen[i].authorEmail, read.origins[i].authorEmail);
            EXPECT_EQ(read.firstSeen[i].authorTime, read.origins[i].authorTime);
            EXPECT_EQ(read.firstSeen[i].filename, read.origins[i].filename);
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

// git's own line-by-line porcelain blame of `path` at `revision`: every line with its whole
// origin, read here without the reader.
QList<GitHistoryManager::BlameLine> linePorcelain(const BlamedFile &file, const QString &revision, const QString &path)
{
    QList<GitHistoryManager::BlameLine> lines;
    for (QByteArray line : file.fixture.gitBytes(file.repo, {"blame", "--line-porcelain", revision, "--", path}).split('\n')) {
        if (line.startsWith('\t')) {
            if (line.endsWith('\r'))
                line.chop(1);
            lines.last().content = QString::fromUtf8(line.mid(1));
            continue;
        }
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 3 && fields[0].size() == 40) {
            GitHistoryManager::BlameLine blamed;
            blamed.commitHash = QString::fromLatin1(fields[0]);
            blamed.originalLineNumber = fields[1].toLongLong();
            blamed.lineNumber = fields[2].toLongLong();
            lines.append(blamed);
        } else if (line.startsWith("author ")) {
            lines.last().author = QString::fromUtf8(line.mid(7));
        } else if (line.startsWith("author-mail ")) {
            lines.last().authorEmail = QString::fromUtf8(line.mid(13).chopped(1));
        } else if (line.startsWith("author-time ")) {
            lines.last().timestamp = QDateTime::fromSecsSinceEpoch(line.mid(12).toLongLong(), Qt::UTC);
        } else if (line.startsWith("filename ")) {
            lines.last().originalFilename = QString::fromUtf8(line.mid(9));
        }
    }
    return lines;
}

// A blame at a commit read as git writes it, cut anywhere (inside a header, a description, a
// line's text, a character of several bytes), gives every line's origin and text as git's own
// line-by-line porcelain does.
TEST(GitBlameReaderTest, LinesOfABlameAtACommitReadAsGitWritesThemAreGitsOwn)
{
    const GitOnTestThread onTestThread;
    BlamedFile file;
    const QList<GitHistoryManager::BlameLine> expected = linePorcelain(file, QStringLiteral("HEAD"), QStringLiteral("story.txt"));
    ASSERT_EQ(expected.size(), 40);
    for (const qsizetype readSize : {qsizetype(1), qsizetype(3), qsizetype(7), qsizetype(64), GitCommandRunner::defaultStreamReadSize}) {
        SCOPED_TRACE(readSize);
        GitBlameReader reader;
        QList<GitBlameReader::Line> lines;
        QStringList texts;
        ASSERT_TRUE(GitHistoryManager(GitCommandRunner().setStreamReadSize(readSize))
                        .blamePorcelain("story.txt", QStringLiteral("HEAD"), *file.repository,
                                        [&](QByteArrayView chunk) { reader.read(chunk, lines, texts); }));
        reader.finish(lines, texts);
        ASSERT_EQ(lines.size(), expected.size());
        ASSERT_EQ(texts.size(), expected.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(i + 1);
            ASSERT_GE(lines[i].origin, 0);
            const GitBlameReader::Origin &origin = reader.origins()[lines[i].origin];
            const GitHistoryManager::BlameLine read{lines[i].lineNumber, origin.commitHash, origin.author,
                                                    origin.authorEmail, origin.authorTime, texts[i],
                                                    lines[i].originalLineNumber, origin.filename};
            EXPECT_EQ(read, expected[i]) << texts[i].toStdString();
        }
    }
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
