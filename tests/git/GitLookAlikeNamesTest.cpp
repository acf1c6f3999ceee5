#include "git/GitCombinedDiff.h"
#include "git/GitDiffManager.h"
#include "git/GitDiffSideSizes.h"
#include "git/GitHistoryManager.h"
#include "git/GitStatusManager.h"

#include "support/GitFixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Two files whose names differ only in bytes that are not UTF-8: "bad\xff.txt" decodes to the
// same text as the real name "bad\u{FFFD}.txt". Each has a history, a diff and lines of its own,
// and whatever is asked of one must answer for that one.
class GitLookAlikeNamesTest : public ::testing::Test
{
protected:
    static inline const QByteArray invalid = QByteArray("bad\xff.txt");
    static inline const QByteArray replacement = QByteArray("bad\xef\xbf\xbd.txt");

    GitLookAlikeNamesTest()
    {
        root = fixture.makeRepository("work");
        write(invalid, "ff one\nshared\n");
        write(replacement, "fffd one\nshared\n");
        commit("both");
        write(invalid, "ff two\nshared\n");
        commit("ff changed");
        write(replacement, "fffd two\nshared\n");
        commit("fffd changed");
        // The look-alike's change staged, the other's left in the working tree.
        write(replacement, "fffd staged\nshared\n");
        fixture.git(root, {"add", "-A"});
        write(invalid, "ff working\nshared\n");
        repository = GitRepository::open(root);
    }
    // The fixture's folder is removed through names as text, which cannot name these two.
    ~GitLookAlikeNamesTest() override
    {
        for (const QByteArray &name : {invalid, replacement})
            ::unlink(absolute(name).constData());
    }

    QByteArray absolute(const QByteArray &name) const { return QFile::encodeName(root) + '/' + name; }
    void write(const QByteArray &name, const QByteArray &bytes) const
    {
        const int fd = ::open(absolute(name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(fd);
    }
    void commit(const QString &message) const
    {
        fixture.git(root, {"add", "-A"});
        fixture.git(root, {"commit", "-q", "-m", message});
    }
    static QByteArray added(const GitFileDiff &diff)
    {
        QByteArray lines;
        for (const GitDiffHunk &hunk : diff.hunks)
            for (const GitDiffLine &line : hunk.lines)
                if (line.type == GitDiffLineType::addition)
                    lines += line.raw;
        return lines;
    }

    GitFixture fixture;
    QString root;
    GitRepositoryPtr repository;
};

TEST_F(GitLookAlikeNamesTest, DiffHistoryBlameAndStatusAnswerForTheFileAsked)
{
    const GitDiffManager diffs;
    const GitHistoryManager history;
    const struct {
        QByteArray name;
        std::optional<QByteArray> working; // the lines its working diff adds
        std::optional<QByteArray> staged;
        QStringList subjects;
        QString firstLine; // of its blame
    } cases[] = {
        {invalid, QByteArray("ff working\n"), std::nullopt, {"ff changed", "both"}, "ff working"},
        {replacement, std::nullopt, QByteArray("fffd staged\n"), {"fffd changed", "both"}, "fffd staged"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name.toHex().toStdString());
        const std::optional<GitFileDiff> working = diffs.workingDirectoryFileDiff(row.name, *repository);
        ASSERT_EQ(working.has_value(), row.working.has_value());
        if (working) {
            EXPECT_EQ(added(*working), *row.working);
            EXPECT_EQ(working->exactPath(), row.name);
        }
        const std::optional<GitFileDiff> staged = diffs.stagedFileDiff(row.name, *repository);
        ASSERT_EQ(staged.has_value(), row.staged.has_value());
        if (staged) {
            EXPECT_EQ(added(*staged), *row.staged);
        }
        // The working file's own size: its first line and "\nshared\n".
        EXPECT_EQ(GitDiffSideSizes::workingTree(row.name, *repository).newSize, qint64(row.firstLine.size() + 8));

        QStringList subjects;
        for (const GitCommit &commit : history.fileHistory(row.name, *repository))
            subjects << commit.message;
        EXPECT_EQ(subjects, row.subjects);
        QStringList streamed;
        for (const GitCommit &commit : history.streamFileHistory(row.name, *repository)->read(50))
            streamed << commit.message;
        EXPECT_EQ(streamed, row.subjects);

        const QList<GitHistoryManager::BlameLine> blame = history.blameRange(row.name, *repository);
        ASSERT_EQ(blame.size(), 2);
        EXPECT_EQ(blame[0].content, row.firstLine);
        EXPECT_EQ(GitHistoryManager::parseBlamePorcelain(history.blamePorcelain(row.name, QString("HEAD~1"), *repository))
                      .value(0).content,
                  row.name == invalid ? "ff two" : "fffd one");

        const std::optional<GitFileStatusEntry> status = GitStatusManager::shared().fileStatus(absolute(row.name), *repository);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->exactPath(), row.name);
        EXPECT_EQ(status->workingStatus == GitFileStatus::modified(), row.working.has_value());
        EXPECT_EQ(status->indexStatus == GitFileStatus::modified(), row.staged.has_value());
        // Without a conflict git's combined form shows the working change alone.
        const QByteArray combined = GitCombinedDiff().read(row.name, *repository);
        EXPECT_EQ(combined.contains("+ff working"), row.name == invalid);
        EXPECT_EQ(combined.isEmpty(), !row.working) << combined.constData();
    }
}

// Hunks staged from one file's diff go into that file's index entry: the patch names it by its
// own bytes.
TEST_F(GitLookAlikeNamesTest, HunksStageAndUnstageTheirOwnFile)
{
    const GitDiffManager diffs;
    GitStatusManager &status = GitStatusManager::shared();
    const auto cachedNames = [&] { return fixture.gitBytes(root, {"diff", "--cached", "--name-only", "-z"}); };
    ASSERT_EQ(cachedNames(), replacement + '\0');

    const std::optional<GitFileDiff> working = diffs.workingDirectoryFileDiff(invalid, *repository);
    ASSERT_TRUE(working);
    status.stageHunks(working->hunks, *working, repository);
    EXPECT_EQ(cachedNames(), replacement + '\0' + invalid + '\0'); // git's byte order
    EXPECT_TRUE(fixture.gitBytes(root, {"diff", "--name-only", "-z"}).isEmpty()) << "nothing left unstaged";
    EXPECT_EQ(added(*diffs.stagedFileDiff(replacement, *repository)), "fffd staged\n") << "the look-alike's entry as it was";

    const std::optional<GitFileDiff> staged = diffs.stagedFileDiff(invalid, *repository);
    ASSERT_TRUE(staged);
    EXPECT_EQ(added(*staged), "ff working\n");
    status.unstageHunk(staged->hunks.first(), *staged, repository);
    EXPECT_EQ(cachedNames(), replacement + '\0');
    EXPECT_EQ(added(*diffs.workingDirectoryFileDiff(invalid, *repository)), "ff working\n");
}

} // namespace
