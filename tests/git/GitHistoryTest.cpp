#include "git/GitError.h"
#include "git/GitHistoryManager.h"
#include "git/GitOperationsManager.h"
#include "git/GitRepository.h"

#include "support/EnvironmentOverride.h"
#include "support/GitFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

namespace {

class GitHistoryTest : public ::testing::Test
{
protected:
    GitHistoryTest() { root = fixture.makeRepository("work"); }

    GitRepositoryPtr open() const { return GitRepository::open(root); }

    // `count` commits on main in one git run, each changing "log.txt", a second apart.
    void importCommits(int count) const
    {
        QByteArray stream;
        for (int i = 1; i <= count; ++i) {
            const QByteArray message = "Commit " + QByteArray::number(i) + (i % 10 == 0 ? " | with a bar" : "");
            const QByteArray content = "version " + QByteArray::number(i) + "\n";
            stream += "commit refs/heads/main\ncommitter Test User <test@example.com> "
                      + QByteArray::number(1700000000 + i) + " +0000\ndata " + QByteArray::number(message.size()) + "\n"
                      + message + "\n" + (i == 1 ? "from refs/heads/main^0\n" : "") + "M 644 inline log.txt\ndata "
                      + QByteArray::number(content.size()) + "\n" + content + "\n";
        }
        QProcess process;
        process.start("git", {"-C", root, "fast-import", "--quiet"});
        process.write(stream);
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(-1));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        fixture.git("work", {"reset", "-q", "--hard"});
    }

    GitFixture fixture;
    QString root;
    GitHistoryManager history;
};

TEST_F(GitHistoryTest, PagesOfTheLog)
{
    importCommits(119); // with the initial commit: 120
    const GitRepositoryPtr repository = open();
    const QList<GitCommit> first = history.commitHistory(*repository, std::nullopt, 50, 0);
    const QList<GitCommit> second = history.commitHistory(*repository, std::nullopt, 50, 50);
    const QList<GitCommit> third = history.commitHistory(*repository, std::nullopt, 50, 100);
    EXPECT_EQ(first.size(), 50);
    EXPECT_EQ(second.size(), 50);
    EXPECT_EQ(third.size(), 20);
    EXPECT_EQ(first[0].message, "Commit 119");
    EXPECT_EQ(first[9].message, "Commit 110 | with a bar") << "a bar in the subject is kept";
    EXPECT_EQ(second[0].message, "Commit 69");
    EXPECT_EQ(third.last().message, "Initial commit");
    EXPECT_TRUE(third.last().parentHashes.isEmpty());
    EXPECT_EQ(first[0].parentHashes, QStringList{first[1].id});
    EXPECT_EQ(first[0].timestamp, QDateTime::fromSecsSinceEpoch(1700000119, Qt::UTC));
    QSet<QString> ids;
    for (const QList<GitCommit> &page : {first, second, third}) {
        for (const GitCommit &commit : page)
            ids.insert(commit.id);
    }
    EXPECT_EQ(ids.size(), 120);

    EXPECT_EQ(history.commitHistory(*repository, QString("HEAD~5..HEAD"), 50, 0).size(), 5);
    EXPECT_TRUE(history.commitHistory(*repository, QString("no-such-branch"), 50, 0).isEmpty());
    EXPECT_TRUE(history.commitHistory(*repository, QString("--all"), 50, 0).isEmpty()) << "a revision is never an option";
}

// The children of this process that are still there (running, or ended and not reaped).
int childProcessCount()
{
    int count = 0;
    for (const QString &task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children("/proc/self/task/" + task + "/children");
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &pid : children.readAll().split(' '))
            count += pid.trimmed().isEmpty() ? 0 : 1;
    }
    return count;
}

TEST_F(GitHistoryTest, StreamGivesThePagesOfTheLogFromOneRun)
{
    importCommits(119);
    const GitRepositoryPtr repository = open();
    const QList<GitCommit> whole = history.commitHistory(*repository, std::nullopt, 500, 0);
    ASSERT_EQ(whole.size(), 120);

    const int childrenBefore = childProcessCount();
    {
        const auto stream = history.streamHistory(*repository);
        QList<GitCommit> streamed;
        for (const qsizetype expected : {50, 50, 20, 0}) {
            const QList<GitCommit> page = stream->read(50);
            EXPECT_EQ(page.size(), expected);
            streamed += page;
        }
        EXPECT_TRUE(stream->atEnd());
        EXPECT_EQ(streamed, whole);
        EXPECT_EQ(streamed[9].message, "Commit 110 | with a bar");
        EXPECT_EQ(streamed[0].parentHashes, QStringList{streamed[1].id});
        EXPECT_EQ(streamed[0].author, whole[0].author);

        const auto skipping = history.streamHistory(*repository);
        EXPECT_TRUE(skipping->skip(100));
        EXPECT_EQ(skipping->read(50), whole.mid(100));
        EXPECT_FALSE(history.streamHistory(*repository)->skip(121));

        EXPECT_EQ(history.streamHistory(*repository, QString("HEAD~5..HEAD"))->read(50), whole.mid(0, 5));
        EXPECT_TRUE(history.streamHistory(*repository, QString("no-such-branch"))->read(50).isEmpty());

        // Left after one page, with git still waiting to write the rest.
        history.streamHistory(*repository)->read(1);
    }
    EXPECT_EQ(childProcessCount(), childrenBefore) << "every git run of a stream is ended and reaped";
}

TEST_F(GitHistoryTest, AStreamReadsOnWhileGitSaysMuchOnItsErrorOutput)
{
    // Traced pack reads put a line on git's error output for each commit of the walk, far more
    // than a pipe holds, all before the first commit is written (the graph's order walks the
    // whole history first).
    importCommits(1500);
    const EnvironmentOverride traced("GIT_TRACE_PACK_ACCESS", "2");
    const auto stream = history.streamHistory(*open());
    qsizetype read = 0;
    for (QList<GitCommit> page = stream->read(500); !page.isEmpty(); page = stream->read(500))
        read += page.size();
    EXPECT_EQ(read, 1501);
}

TEST_F(GitHistoryTest, StreamedSignaturesAreEachCommitsOwn)
{
    // A stream shares the names that repeat; every commit must still carry its own, the bytes
    // that are not UTF-8 included, as a commit read on its own does.
    const QList<QByteArray> authors{"Ann <ann@example.com>", "Bob <bob@example.com>", "Ann <ann@example.com>",
                                    "Zo\xc3\xab <zoe@example.com>", "Bad \xff name <bad@example.com>",
                                    "Bob <bob2@example.com>"};
    QByteArray stream;
    for (qsizetype i = 0; i < authors.size(); ++i) {
        const QByteArray message = "Commit " + QByteArray::number(i);
        stream += "commit refs/heads/main\nauthor " + authors[i] + " " + QByteArray::number(1700000000 + i)
                  + " +0000\ncommitter " + authors[(i + 1) % authors.size()] + " "
                  + QByteArray::number(1700000000 + i) + " +0000\ndata " + QByteArray::number(message.size()) + "\n"
                  + message + "\n" + (i == 0 ? "from refs/heads/main^0\n" : "");
    }
    QProcess process;
    process.start("git", {"-C", root, "fast-import", "--quiet"});
    process.write(stream);
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(-1));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const GitRepositoryPtr repository = open();
    const QList<GitCommit> streamed = history.streamHistory(*repository)->read(50);
    ASSERT_EQ(streamed.size(), authors.size() + 1);
    for (const GitCommit &commit : streamed) {
        const GitCommit alone = history.commitDetails(commit.id, *repository);
        EXPECT_EQ(commit.author, alone.author) << commit.message.toStdString();
        EXPECT_EQ(commit.committer, alone.committer) << commit.message.toStdString();
    }
    EXPECT_EQ(streamed[2].author.name, QString::fromUtf8("Zo\xc3\xab"));
    EXPECT_EQ(streamed[0].author.email, "bob2@example.com");
}

// Names and subjects may hold any separator but NUL and the line break: the history, a commit's
// details, the interactive rebase's list and the reflog each keep every field in its place.
TEST_F(GitHistoryTest, SeparatorsInNamesAndSubjectsStayText)
{
    const QString name = QString::fromUtf8("Ann\x1f|Lee\x1e Ng");
    const QString subject = QString::fromUtf8("Fix | the \x1f parser");
    fixture.write("work/file.txt", "x\n");
    fixture.git("work", {"add", "file.txt"});
    fixture.git("work", {"-c", "user.name=" + name, "-c", "user.email=a|b@example.com", "commit", "-q", "-m", subject});
    const GitRepositoryPtr repository = open();
    const QString head = fixture.git("work", {"rev-parse", "HEAD"}).trimmed();
    const auto expectFields = [&](const GitCommit &commit, const char *read) {
        EXPECT_EQ(commit.id, head) << read;
        EXPECT_EQ(commit.author.name, name) << read;
        EXPECT_EQ(commit.author.email, "a|b@example.com") << read;
        EXPECT_EQ(commit.message, subject) << read;
        EXPECT_EQ(commit.timestamp.toSecsSinceEpoch(), fixture.git("work", {"log", "-1", "--format=%at"}).trimmed().toLongLong())
            << read;
    };
    expectFields(history.commitHistory(*repository).value(0), "history");
    expectFields(history.streamHistory(*repository)->read(1).value(0), "stream");
    expectFields(history.commitDetails(head, *repository), "details");
    expectFields(GitOperationsManager().commitsForRebase("HEAD~1", repository, 10).value(0), "rebase list");
    const QList<GitHistoryManager::ReflogEntry> reflog = history.loadReflog(*repository);
    ASSERT_FALSE(reflog.isEmpty());
    EXPECT_EQ(reflog[0].id, head);
    EXPECT_EQ(reflog[0].action, "commit: " + subject);
    EXPECT_EQ(reflog[0].subject, subject);
    EXPECT_EQ(reflog[0].timestamp.toUTC(), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC))
        << "the commit's date, not the time of reading";
}

TEST_F(GitHistoryTest, CommitDetailsMessagesAndFileHistory)
{
    fixture.write("work/old.txt", "content\n");
    fixture.commitAll("work", "Add old");
    fixture.git("work", {"mv", "old.txt", "new.txt"});
    fixture.git("work", {"commit", "-q", "-m", "Rename\n\nThe body\nof the message.\n"});
    const GitRepositoryPtr repository = open();
    const QString head = fixture.git("work", {"rev-parse", "HEAD"}).trimmed();

    const GitCommit details = history.commitDetails(head.left(8), *repository);
    EXPECT_EQ(details.id, head);
    EXPECT_EQ(details.message, "Rename");
    EXPECT_EQ(details.author.email, "test@example.com");
    EXPECT_EQ(history.fullCommitMessage(head, *repository), "Rename\n\nThe body\nof the message.");

    EXPECT_EQ(history.fileHistory("new.txt", *repository, 50, true).size(), 2) << "followed across the rename";
    EXPECT_EQ(history.fileHistory("new.txt", *repository, 50, false).size(), 1);
    EXPECT_EQ(history.streamFileHistory("new.txt", *repository, true)->read(50),
              history.fileHistory("new.txt", *repository, 50, true));

    for (const QString &missing : {QString("0123456789abcdef0123456789abcdef01234567"), QString("nope")}) {
        try {
            history.commitDetails(missing, *repository);
            ADD_FAILURE() << missing.toStdString();
        } catch (const GitError &error) {
            EXPECT_EQ(error.kind(), GitError::Case::commitNotFound);
            EXPECT_EQ(error.texts().value(0), missing);
        }
        EXPECT_THROW(history.fullCommitMessage(missing, *repository), GitError);
    }
}

TEST_F(GitHistoryTest, BlameMatchesGitsLinePorcelain)
{
    fixture.write("work/file.txt", "one\ntwo\nthree\n");
    fixture.commitAll("work", "First");
    fixture.write("work/file.txt", "one\nTWO\r\nthree\n\ncaf\xe9\n");
    fixture.git("work", {"-c", "user.name=Other Person", "-c", "user.email=other@example.com", "commit", "-q", "-a",
                         "-m", "Second"});
    const GitRepositoryPtr repository = open();

    const QList<GitHistoryManager::BlameLine> lines = history.blameRange("file.txt", *repository);
    // The reference: git's own line-by-line porcelain, every detail repeated on every line.
    struct Expected {
        QString hash;
        QString author;
        QString mail;
    };
    QList<Expected> expected;
    for (const QString &line : fixture.git("work", {"blame", "--line-porcelain", "file.txt"}).split('\n')) {
        if (line.size() >= 40 && !line.startsWith('\t') && line.indexOf(' ') == 40)
            expected.append({line.left(40), {}, {}});
        else if (line.startsWith("author "))
            expected.last().author = line.mid(7);
        else if (line.startsWith("author-mail "))
            expected.last().mail = line.mid(13).chopped(1);
    }
    ASSERT_EQ(lines.size(), 5);
    ASSERT_EQ(expected.size(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].lineNumber, i + 1);
        EXPECT_EQ(lines[i].commitHash, expected[i].hash);
        EXPECT_EQ(lines[i].author, expected[i].author);
        EXPECT_EQ(lines[i].authorEmail, expected[i].mail);
        EXPECT_EQ(lines[i].originalFilename, QString("file.txt"));
    }
    EXPECT_EQ(lines[0].author, "Test User") << "a commit's details also on its later groups";
    EXPECT_EQ(lines[2].author, "Test User");
    EXPECT_EQ(lines[1].content, "TWO") << "no carriage return in the content";
    EXPECT_EQ(lines[3].content, "");
    EXPECT_EQ(lines[4].content, QString("caf") + QChar(0xfffd)) << "a line in another encoding still blames";

    EXPECT_EQ(history.blameRange("file.txt", *repository, 2, 3).size(), 2);
    EXPECT_EQ(history.blameRange("file.txt", *repository, 2).size(), 5) << "one bound blames the whole file";
    EXPECT_EQ(history.blameFile("file.txt", "HEAD~1", *repository).size(), 3);

    try {
        history.blameRange("missing.txt", *repository);
        ADD_FAILURE();
    } catch (const GitError &error) {
        EXPECT_EQ(error.kind(), GitError::Case::fileNotFound);
        EXPECT_EQ(error.texts().value(0), root + "/missing.txt");
    }
    try {
        history.blameFile("file.txt", "no-such-revision", *repository);
        ADD_FAILURE();
    } catch (const GitError &error) {
        EXPECT_EQ(error.kind(), GitError::Case::commitNotFound);
    }
}

TEST_F(GitHistoryTest, LogRecordsThatDoNotParse)
{
    const QChar s(0);
    const QString hash(40, 'a');
    const QStringList fields{hash, "", "A", "a@x", "12", "C", "c@x", "34", "Subject"};
    EXPECT_TRUE(GitHistoryManager::parseLogLine(fields.join(s)));
    EXPECT_FALSE(GitHistoryManager::parseLogLine(fields.mid(0, 8).join(s)));
    QStringList badTime = fields;
    badTime[4] = "soon";
    EXPECT_EQ(GitHistoryManager::parseLogLine(badTime.join(s))->timestamp.toSecsSinceEpoch(), 0);
    EXPECT_EQ(GitHistoryManager::parseLogLine((fields + QStringList{"more"}).join(s))->message, "Subject" + QString(s) + "more");
}

TEST_F(GitHistoryTest, CommitStatisticsCountAgainstTheFirstParent)
{
    fixture.write("work/a.txt", "1\n2\n3\n");
    fixture.write("work/gone.txt", "x\ny\n");
    fixture.commitAll("work", "Base");
    fixture.git("work", {"checkout", "-q", "-b", "side"});
    fixture.write("work/side.txt", "s\n");
    fixture.commitAll("work", "Side");
    fixture.git("work", {"checkout", "-q", "main"});
    fixture.write("work/a.txt", "1\ntwo\n3\n4\n");
    QFile::remove(root + "/gone.txt");
    fixture.write("work/blob.bin", QByteArray("\0\1\2", 3));
    fixture.commitAll("work", "Change");
    const QString change = fixture.git("work", {"rev-parse", "HEAD"}).trimmed();
    fixture.git("work", {"merge", "-q", "--no-ff", "-m", "Merge side", "side"});
    const QString merge = fixture.git("work", {"rev-parse", "HEAD"}).trimmed();
    const QString root0 = fixture.git("work", {"rev-list", "--max-parents=0", "HEAD"}).trimmed();
    const GitRepositoryPtr repository = open();
    const GitHistoryManager history;

    using S = GitHistoryManager::CommitStatistics;
    const struct {
        const char *name;
        QString hash;
        S expected;
    } cases[] = {
        {"added, changed, removed and binary files", change, S{3, 2, 3}},
        {"a merge against its first parent", merge, S{1, 1, 0}},
        {"the root commit against nothing", root0, S{1, 1, 0}},
    };
    for (const auto &c : cases) {
        const auto counted = history.commitStatistics(c.hash, *repository);
        ASSERT_TRUE(counted) << c.name;
        EXPECT_EQ(*counted, c.expected) << c.name << ": " << counted->files << " files, +" << counted->additions
                                        << " -" << counted->deletions;
    }
    EXPECT_FALSE(history.commitStatistics(change, *repository, [] { return true; })) << "ended when asked";
    EXPECT_THROW(history.commitStatistics(QString(40, '0'), *repository), GitError);
}

} // namespace
