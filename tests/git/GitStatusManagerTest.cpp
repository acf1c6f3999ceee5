#include "git/GitError.h"
#include "git/GitLogger.h"
#include "git/GitStatusManager.h"
#include "platform/NativePath.h"
#include "platform/NotificationHub.h"

#include "support/GitFixture.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>

namespace {

// A status manager on a clock the test moves, over a repository with one commit.
class GitStatusManagerTest : public ::testing::Test
{
protected:
    GitStatusManagerTest()
    {
        root = fixture.makeRepository("work");
        repository = GitRepository::open(root);
        NotificationHub::shared().observe(GitStatusManager::statusChangedNotification, &context,
                                          [this](const NotificationHub::Notification &note) { posts.append(note); });
    }

    // Asks git, not the manager. Names come in the index's byte order, so "README.md" sorts before
    // "a.txt". Without -z git quotes unusual names, so this suits plain names only.
    QStringList staged() const
    {
        return fixture.git("work", {"diff", "--cached", "--name-only"}).split('\n', Qt::SkipEmptyParts);
    }
    // The logger is shared by the whole process, so callers compare this total with an earlier one
    // and do not expect a fixed number.
    qint64 completions(const QString &name) const
    {
        return GitLogger::shared().operationStats().value(name).totalCount;
    }

    GitFixture fixture;
    QString root;
    GitRepositoryPtr repository;
    double clock = 1000;
    // The manager calls back for the time at each use, so a test ages the cache just by adding to
    // clock. No test has to sleep for that.
    GitStatusManager manager{[this] { return clock; }};
    QObject context;
    QList<NotificationHub::Notification> posts;
};

TEST_F(GitStatusManagerTest, CacheHitExpiryAndDropAfterStaging)
{
    fixture.write("work/a.txt", "a");
    EXPECT_EQ(manager.getStatus(*repository).untrackedCount, 1);

    // The new file makes a cached answer (1) differ from a fresh one (2).
    fixture.write("work/b.txt", "b");
    clock += 10;
    const qint64 cachedBefore = completions("Get repository status (cached)");
    EXPECT_EQ(manager.getStatus(*repository).untrackedCount, 1) << "answered from the cache";
    EXPECT_EQ(completions("Get repository status (cached)"), cachedBefore + 1);
    // Another object on the same repository shares the entry.
    EXPECT_EQ(manager.getStatus(*GitRepository::open(root)).untrackedCount, 1);

    clock += 20; // 30 s after the store: expired
    // The entry was stored at 1000 and the clock is now 1030, so an age of exactly 30 s already
    // counts as expired. The hits at 1010 did not renew it, or its age would be only 20 s.
    EXPECT_EQ(manager.getStatus(*repository).untrackedCount, 2);

    manager.stageFiles({root + "/a.txt"}, repository);
    // The clock has not moved since the last read, so only the staging can have removed the entry.
    EXPECT_FALSE(manager.hasCachedStatus(*repository));
    const GitRepositoryStatus afterStaging = manager.getStatus(*repository);
    EXPECT_EQ(afterStaging.stagedCount, 1);
    EXPECT_EQ(afterStaging.untrackedCount, 1);

    // The read after staging stored a new entry, so there is something to drop here.
    manager.invalidateAllCaches();
    EXPECT_FALSE(manager.hasCachedStatus(*repository));
}

// While it lives, "git status" notes each start in a file and waits until the test opens the gate;
// other commands run at once.
class GatedStatus
{
public:
    explicit GatedStatus(const GitFixture &fixture)
        : m_saved(qgetenv("PATH")), m_starts(fixture.path("status-starts")), m_gate(fixture.path("gate"))
    {
        // The real git must be found before PATH changes, or the script would find and run itself.
        const QByteArray git = QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("git")));
        QDir().mkpath(fixture.path("gated"));
        // The script looks through all its arguments because "status" may follow options that
        // stand before the command. In the end exec hands the unchanged arguments to the real git,
        // so callers get its output and exit code.
        fixture.write("gated/git", "#!/bin/sh\n"
                                   "for argument in \"$@\"; do\n"
                                   "  if [ \"$argument\" = status ]; then\n"
                                   "    echo started >> '" + QFile::encodeName(m_starts) + "'\n"
                                   "    while [ ! -e '" + QFile::encodeName(m_gate) + "' ]; do sleep 0.01; done\n"
                                   "  fi\n"
                                   "done\n"
                                   "exec '" + git + "' \"$@\"\n");
        ::chmod(QFile::encodeName(fixture.path("gated/git")).constData(), 0755);
        // The folder goes in front of the saved PATH, so a lookup of "git" finds the script first
        // while the other programs are still found.
        qputenv("PATH", QFile::encodeName(fixture.path("gated")) + ':' + m_saved);
    }
    // Opens the gate before restoring PATH, so that a script still in its sleep loop can finish
    // even when a test ends early.
    ~GatedStatus()
    {
        open();
        qputenv("PATH", m_saved);
    }
    int starts() const
    {
        // Each start appends one line, so newlines are counted. Until the first start there is no
        // file, which counts as 0.
        QFile file(m_starts);
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }
    // Until `condition` holds (a deadline only ends a test that would otherwise hang).
    static bool waitFor(const std::function<bool()> &condition)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < 20000)
            QThread::msleep(5);
        // Asks once more after the loop, so a condition that comes true right at the deadline
        // still counts.
        return condition();
    }
    void open() const
    {
        // The script tests only whether the file exists, so creating it empty is enough, and
        // opening the gate again changes nothing.
        QFile gate(m_gate);
        gate.open(QIODevice::WriteOnly);
    }

private:
    QByteArray m_saved;
    QString m_starts;
    QString m_gate;
};

TEST_F(GitStatusManagerTest, CallersWhoFindNoCacheShareTheReadUnderWay)
{
    fixture.write("work/a.txt", "a");
    const GatedStatus gated(fixture);
    // Answers from the cache are logged under another name, so this counts callers that are
    // reading or waiting for a read.
    const auto statusReadsUnderWay = [] {
        int count = 0;
        for (const GitLogger::OperationContext &operation : GitLogger::shared().activeOperations())
            count += operation.name == QLatin1String("Get repository status");
        return count;
    };
    const int before = statusReadsUnderWay();
    GitRepositoryStatus first, second, fresh;
    std::thread reader([&] { first = manager.getStatus(*repository); });
    // Once the script has noted its start, the first read is certainly under way and cannot end
    // before the gate opens.
    ASSERT_TRUE(GatedStatus::waitFor([&] { return gated.starts() == 1; }));
    // A second window asks while git reads for the first: it waits for that read.
    std::thread sharer([&] { second = manager.getStatus(*GitRepository::open(root)); });
    // The second caller must be inside the manager before the gate opens. If it came later it
    // could be answered from the cache, and the test would not show any sharing.
    ASSERT_TRUE(GatedStatus::waitFor([&] { return statusReadsUnderWay() == before + 2; }));
    // A check that must see the tree as it is now reads for itself.
    std::thread checker([&] { fresh = manager.freshStatus(*repository); });
    // At least 2, not exactly 2: if the sharer started a git of its own, the wait would still end
    // and the final count would report it.
    ASSERT_TRUE(GatedStatus::waitFor([&] { return gated.starts() >= 2; }));
    gated.open();
    reader.join();
    sharer.join();
    checker.join();
    // One start for the reader and one for the checker; a sharer that read for itself would make
    // it 3.
    EXPECT_EQ(gated.starts(), 2);
    EXPECT_EQ(first.untrackedCount, 1);
    EXPECT_EQ(second.untrackedCount, 1);
    EXPECT_EQ(fresh.untrackedCount, 1);
}

TEST_F(GitStatusManagerTest, StageAndUnstageFiles)
{
    fixture.write("work/gone.txt", "tracked, then deleted");
    fixture.commitAll("work", "Gone");
    // The path no longer exists on disk but is still in the index, so staging it has to record a
    // deletion.
    QFile::remove(root + "/gone.txt");

    manager.stageFiles({root + "/gone.txt"}, repository);
    EXPECT_EQ(staged(), QStringList{"gone.txt"}) << "the deletion is staged";
    // Takes the deletion out of the index behind the manager's back. Clearing posts then lets the
    // checks below count from zero.
    fixture.git("work", {"reset", "-q"});
    posts.clear();
    fixture.write("work/a.txt", "a");
    fixture.write("work/sub/b.txt", "b");
    fixture.write("work/star*.txt", "literal");
    fixture.write("work/starry.txt", "not matched by the literal name");
    fixture.write("work/README.md", "changed\n");
    manager.stageFiles({root + "/a.txt", root + "/sub", root + "/star*.txt", root + "/README.md"}, repository);
    // The folder "sub" stands for the file below it, and "star*.txt" is taken as a name, so
    // starry.txt, which it would match as a pattern, stays out. The four paths go in one call and
    // give one post.
    EXPECT_EQ(staged(), (QStringList{"README.md", "a.txt", "star*.txt", "sub/b.txt"})) << staged().join(",").toStdString();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.first().sender, &manager);
    EXPECT_EQ(posts.first().userInfo.value("action").toString(), QStringLiteral("stage"));
    // The path posted is that of the .git directory, not of the working tree.
    EXPECT_EQ(posts.first().userInfo.value("repositoryPath").toString(), root + "/.git");
    EXPECT_EQ(posts.first().userInfo.value("repository").value<GitRepositoryPtr>().get(), repository.get());

    manager.unstageFiles({root + "/star*.txt", root + "/README.md"}, repository);
    // The two paths need different treatment: star*.txt is not in HEAD, so its entry goes away,
    // while README.md returns to the committed content.
    EXPECT_EQ(staged(), (QStringList{"a.txt", "sub/b.txt"}));
    EXPECT_EQ(fixture.git("work", {"show", ":README.md"}), QStringLiteral("hello\n")) << "back to HEAD's content";

    manager.unstageAll(repository);
    EXPECT_TRUE(staged().isEmpty());
    manager.stageAll(repository);
    // Stage All also takes starry.txt and the deletion of gone.txt, which has still been missing
    // from disk since the start.
    EXPECT_EQ(staged(), (QStringList{"README.md", "a.txt", "gone.txt", "star*.txt", "starry.txt", "sub/b.txt"}));
    QStringList actions;
    for (const auto &note : posts)
        actions.append(note.userInfo.value("action").toString());
    EXPECT_EQ(actions, (QStringList{"stage", "unstage", "unstageAll", "stageAll"}));
}

TEST_F(GitStatusManagerTest, EmptyListsDoNothing)
{
    const qint64 before = completions("Stage files");
    // Fills the cache, so that the check below can show that the empty lists did not drop it.
    manager.getStatus(*repository);
    manager.stageFiles({}, repository);
    manager.unstageFiles({}, repository);
    EXPECT_TRUE(posts.isEmpty());
    EXPECT_TRUE(manager.hasCachedStatus(*repository));
    EXPECT_EQ(completions("Stage files"), before);

    // Everything on a clean tree still drops, completes and posts.
    manager.stageAll(repository);
    manager.unstageAll(repository);
    // Neither call had anything to change in the index, yet each one posted.
    EXPECT_EQ(posts.size(), 2);
    EXPECT_FALSE(manager.hasCachedStatus(*repository));
}

TEST_F(GitStatusManagerTest, AFileOutsideTheWorkingTreeIsRefused)
{
    // A trap: reducing the outside path to its file name would stage this changed file instead.
    fixture.write("work/README.md", "top-level file of the same name, changed\n");
    fixture.write("elsewhere/README.md", "outside\n");
    // "work2" begins with "work", so comparing the paths as plain text without the separator would
    // take this file as inside.
    fixture.write("work2/x.txt", "a sibling whose name extends the root's");
    try {
        manager.stageFiles({fixture.path("elsewhere/README.md")}, repository);
        ADD_FAILURE() << "a file outside the working tree must not be staged";
    } catch (const GitError &error) {
        EXPECT_EQ(error.kind(), GitError::Case::stagingFailed);
        // The error carries the full path as the caller gave it.
        EXPECT_EQ(error.texts().value(0), fixture.path("elsewhere/README.md"));
    }
    EXPECT_THROW(manager.stageFiles({fixture.path("work2/x.txt")}, repository), GitError);
    EXPECT_TRUE(staged().isEmpty());
    EXPECT_TRUE(posts.isEmpty());
}

TEST_F(GitStatusManagerTest, UnstagingWithoutCommitsLeavesTheIndex)
{
    // The false asks for a repository without a commit. There is no HEAD to restore entries from,
    // so unstaging must remove them from the index.
    const QString fresh = fixture.makeRepository("fresh", false);
    fixture.write("fresh/a.txt", "a");
    fixture.write("fresh/b.txt", "b");
    const GitRepositoryPtr unborn = GitRepository::open(fresh);
    manager.stageFiles({fresh + "/a.txt", fresh + "/b.txt"}, unborn);
    manager.unstageFiles({fresh + "/a.txt"}, unborn);
    EXPECT_EQ(fixture.git("fresh", {"diff", "--cached", "--name-only"}), QStringLiteral("b.txt\n"));
    manager.unstageAll(unborn);
    EXPECT_EQ(fixture.git("fresh", {"diff", "--cached", "--name-only"}), QString());
    // Both files are still on disk and merely untracked again, so unstaging left the working tree
    // alone.
    EXPECT_EQ(fixture.git("fresh", {"status", "--porcelain"}), QStringLiteral("?? a.txt\n?? b.txt\n"));
}

TEST_F(GitStatusManagerTest, FileStatusMatchesTheRelativePath)
{
    fixture.write("work/sub/README.md", "tracked below\n");
    fixture.commitAll("work", "Sub");
    fixture.write("work/README.md", "the top-level file changed\n");
    // An unchanged file has no entry, hence the empty result. Matching by file name alone would
    // have returned the entry of the changed README.md at the top.
    EXPECT_FALSE(manager.fileStatus(root + "/sub/README.md", *repository)) << "unchanged in its own right";
    const std::optional<GitFileStatusEntry> top = manager.fileStatus(root + "/README.md", *repository);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->workingStatus, GitFileStatus::modified());
    // A path outside the tree gives an empty result here, whereas staging one throws.
    EXPECT_FALSE(manager.fileStatus(fixture.path("elsewhere/README.md"), *repository));
}

TEST_F(GitStatusManagerTest, ListsByKind)
{
    fixture.write("work/new.txt", "n");
    fixture.write("work/staged.txt", "s");
    manager.stageFiles({root + "/staged.txt"}, repository);
    // Written after the staging, so this change is in the working tree only and each of the three
    // files falls under one kind.
    fixture.write("work/README.md", "m\n");
    auto paths = [](const QList<GitFileStatusEntry> &entries) {
        QStringList result;
        for (const auto &entry : entries)
            result.append(entry.path);
        // Sorted so that the checks do not depend on the order in which entries are reported.
        result.sort();
        return result;
    };
    EXPECT_EQ(paths(manager.stagedFiles(*repository)), QStringList{"staged.txt"});
    EXPECT_EQ(paths(manager.modifiedFiles(*repository)), QStringList{"README.md"});
    EXPECT_EQ(paths(manager.untrackedFiles(*repository)), QStringList{"new.txt"});
    EXPECT_TRUE(manager.conflictedFiles(*repository).isEmpty());
}

TEST_F(GitStatusManagerTest, BareRepositoryFailsWithItsReason)
{
    fixture.git("", {"init", "-q", "--bare", "bare.git"});
    const GitRepositoryPtr bare = GitRepository::open(fixture.path("bare.git"));
    try {
        manager.stageFiles({fixture.path("bare.git/x")}, bare);
        // ADD_FAILURE records the failure and goes on, where FAIL would return, so the status half
        // below still runs.
        ADD_FAILURE();
    } catch (const GitError &error) {
        EXPECT_EQ(error.errorDescription(),
                  "Failed to stage '" + fixture.path("bare.git/x") + "': Failed to get working directory");
    }
    try {
        manager.getStatus(*bare);
        ADD_FAILURE();
    } catch (const GitError &error) {
        EXPECT_EQ(error.kind(), GitError::Case::operationFailed);
        // The first text names the operation that failed; for the staging error it is the path.
        EXPECT_EQ(error.texts().value(0), QStringLiteral("status"));
    }
}

} // namespace

TEST_F(GitStatusManagerTest, AStageThatCannotWriteTheIndexLeavesNothingStaged)
{
    fixture.write("work/new.txt", "n");
    // Another git holds the index.
    fixture.write("work/.git/index.lock", "");
    // git writes the index by creating index.lock first and gives up if the file is already there,
    // so this stage cannot be stored.
    EXPECT_THROW(manager.stageFiles({root + "/new.txt"}, repository), GitError);
    EXPECT_TRUE(manager.stagedFiles(*repository).isEmpty());
    EXPECT_EQ(fixture.git("work", {"status", "--porcelain"}), "?? new.txt\n");

    // With the lock gone the same call succeeds, which shows that the lock alone caused the
    // failure.
    QFile::remove(root + "/.git/index.lock");
    manager.stageFiles({root + "/new.txt"}, repository);
    EXPECT_EQ(manager.stagedFiles(*repository).size(), 1);
}

TEST_F(GitStatusManagerTest, EntriesKeepTheFileSystemsBytes)
{
    // Two names that decode to the same text: only the bytes tell them apart.
    const QByteArray invalid = "bad\xff.txt";
    // The byte ff is not valid UTF-8 and decodes to the replacement character, and ef bf bd is
    // that character's own encoding. As text the two names are therefore equal.
    const QByteArray replacement = "bad\xef\xbf\xbd.txt";
    for (const QByteArray &name : {invalid, replacement}) {
        const QByteArray full = QFile::encodeName(root) + '/' + name;
        // Written through the C library because QFile takes its names as QString, which could not
        // carry the ff byte.
        FILE *out = fopen(full.constData(), "w");
        ASSERT_TRUE(out);
        fputs("x", out);
        fclose(out);
    }
    QList<QByteArray> bytes;
    for (const GitFileStatusEntry &entry : manager.untrackedFiles(*repository)) {
        bytes.append(entry.exactPath());
        // The URL must lead back to the same bytes as well, or opening an entry could reach the
        // other file.
        EXPECT_EQ(NativePath::fromUrl(entry.url), QFile::encodeName(root) + '/' + entry.nativePath);
    }
    std::sort(bytes.begin(), bytes.end());
    // Sorted by bytes, ef comes before ff, so the replacement name is first.
    EXPECT_EQ(bytes, (QList<QByteArray>{replacement, invalid}));
}

namespace {

// Names a pathspec or a text conversion would take for another file, each beside the file it
// would be mistaken for.
const QList<QByteArray> awkwardNames{
    "#hash", "x ", "x", "a\nb.txt", "a", "bad\xff.txt", "bad\xef\xbf\xbd.txt", "*.c", "b.c", ":(top)m", "m", "-f",
};

// ASSERT_TRUE returns from the function it stands in, which must be void. A failure here is
// recorded but does not stop the calling test.
void writeBytes(const QByteArray &path, const QByteArray &content)
{
    FILE *out = fopen(path.constData(), "w");
    ASSERT_TRUE(out);
    fwrite(content.constData(), 1, size_t(content.size()), out);
    fclose(out);
}

// Gives an empty array for a file that cannot be opened and at most 256 bytes otherwise, which is
// enough for the short contents written here.
QByteArray readBytes(const QByteArray &path)
{
    FILE *in = fopen(path.constData(), "r");
    if (!in)
        return {};
    char buffer[256];
    const size_t n = fread(buffer, 1, sizeof buffer, in);
    fclose(in);
    return QByteArray(buffer, qsizetype(n));
}

// Naming files never stages the whole tree: an empty item, "." or a path that climbs back to
// the top is refused before git runs, and the untracked secret beside them stays out.
TEST_F(GitStatusManagerTest, ANameForTheWholeTreeIsRefused)
{
    fixture.write("work/a.txt", "a");
    fixture.write("work/secret.env", "token");
    const QByteArray base = QFile::encodeName(root);
    // Five spellings of the root: what remains after the base is empty, a dot, or a path that
    // climbs back up from a.txt.
    for (const QByteArray &name : {base + "/", base + "/.", base + "/./", base + "/a.txt/..", base + "//"}) {
        SCOPED_TRACE(name.toStdString());
        try {
            // A good path goes along with the bad one: the call is refused as a whole, so a.txt
            // must not be staged either.
            manager.stagePaths({base + "/a.txt", name}, repository);
            ADD_FAILURE() << "staged";
        } catch (const GitError &error) {
            EXPECT_EQ(error.kind(), GitError::Case::stagingFailed);
            EXPECT_TRUE(error.localizedDescription().contains("whole working tree")) << error.localizedDescription().toStdString();
        }
        EXPECT_THROW(manager.unstagePaths({name}, repository), GitError);
        EXPECT_THROW(manager.discardPaths({name}, repository), GitError);
        EXPECT_EQ(staged(), QStringList());
    }
    // A dot inside the path is harmless: it still names one file, so this is accepted.
    manager.stagePaths({base + "/./a.txt"}, repository);
    EXPECT_EQ(staged(), QStringList{"a.txt"});
}

// A stage that fails its check puts back the entries it changed and no others.
TEST_F(GitStatusManagerTest, AFailedStageLeavesTheIndexAsItWas)
{
    // A clean filter whose answer changes each time: what git stored never matches the file.
    fixture.git("work", {"config", "filter.stamp.clean", "cat; date +%N"});
    fixture.write("work/.gitattributes", "*.stamp filter=stamp\n");
    // Staged by git before the manager acts, so putting the index back must keep this entry and
    // not reset everything to HEAD.
    fixture.write("work/kept.txt", "kept\n");
    fixture.git("work", {"add", ".gitattributes", "kept.txt"});
    fixture.write("work/README.md", "changed\n");
    fixture.write("work/new.stamp", "new\n");
    // git compares a file's content with the index only while its stat data cannot be trusted
    // (changed in the second the index was written); otherwise it takes the file as staged. A
    // modification time ahead of the index keeps that so however long the stage takes.
    {
        QFile stamp(fixture.path("work/new.stamp"));
        ASSERT_TRUE(stamp.open(QIODevice::ReadWrite));
        ASSERT_TRUE(stamp.setFileTime(QDateTime::currentDateTime().addSecs(3600), QFileDevice::FileModificationTime));
    }
    // The listing holds mode, object hash and path of each entry, so comparing it also catches
    // changed content under the same name.
    const QString before = fixture.git("work", {"ls-files", "-s"});
    try {
        // README.md can be staged without trouble and new.stamp cannot, so the entry already
        // changed for README.md has to be put back.
        manager.stagePaths({QFile::encodeName(root) + "/README.md", QFile::encodeName(root) + "/new.stamp"}, repository);
        ADD_FAILURE() << "staged";
    } catch (const GitError &error) {
        EXPECT_TRUE(error.localizedDescription().contains("new.stamp")) << error.localizedDescription().toStdString();
    }
    EXPECT_EQ(fixture.git("work", {"ls-files", "-s"}), before);
}

// Another program changing the index while a file is staged is not this stage's doing.
TEST_F(GitStatusManagerTest, AnIndexChangeByAnotherProgramIsNotBlamedOnTheStage)
{
    // The user's own hook stages another file each time the index is written.
    fixture.write("work/other.txt", "other\n");
    // The hook's own update-index writes the index and so runs the hook again. INNER marks that
    // inner run and ends it at once, which prevents endless recursion.
    fixture.write("hooks/post-index-change",
                  "#!/bin/sh\n[ -n \"$INNER\" ] && exit 0\nINNER=1 git update-index --add other.txt\n");
    // git passes over a hook that is not executable, and the test would then prove nothing.
    QFile::setPermissions(fixture.path("hooks/post-index-change"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    fixture.git("work", {"config", "core.hooksPath", fixture.path("hooks")});
    fixture.write("work/a.txt", "a\n");
    manager.stagePaths({QFile::encodeName(root) + "/a.txt"}, repository);
    // The extra entry neither makes the stage fail nor gets removed by it.
    EXPECT_EQ(staged(), (QStringList{"a.txt", "other.txt"}));
}

// A folder holding a repository of its own would become a bare commit entry: said, not done.
TEST_F(GitStatusManagerTest, AFolderHoldingARepositoryIsNotStagedSilently)
{
    fixture.makeRepository("work/inner");
    fixture.write("work/plain.txt", "plain\n");
    const QString before = fixture.git("work", {"ls-files", "-s"});
    try {
        // plain.txt comes first and is fine by itself, so an unchanged index shows that one
        // refused path stops the whole call.
        manager.stagePaths({QFile::encodeName(root) + "/plain.txt", QFile::encodeName(root) + "/inner"}, repository);
        ADD_FAILURE() << "staged";
    } catch (const GitError &error) {
        EXPECT_TRUE(error.localizedDescription().contains("'inner' holds another Git repository"))
            << error.localizedDescription().toStdString();
        EXPECT_EQ(error.kind(), GitError::Case::nestedRepository);
        // The error gives the folder relative to the working tree and as raw bytes, so a caller
        // can act on it without reading the message.
        EXPECT_EQ(error.nativePaths(), QList<QByteArray>{"inner"});
    }
    EXPECT_EQ(fixture.git("work", {"ls-files", "-s"}), before);
    // Stage All meets it the same way, and stages nothing else either.
    try {
        manager.stageAll(repository);
        ADD_FAILURE() << "staged";
    } catch (const GitError &error) {
        EXPECT_EQ(error.kind(), GitError::Case::nestedRepository);
        EXPECT_EQ(error.nativePaths(), QList<QByteArray>{"inner"});
    }
    EXPECT_EQ(fixture.git("work", {"ls-files", "-s"}), before);
}

} // namespace

TEST_F(GitStatusManagerTest, StagingUnstagingAndDiscardingActOnExactlyTheNamedFile)
{
    const QByteArray base = QFile::encodeName(root) + '/';
    // Uses -z and raw bytes, because git would otherwise quote names with a newline or an invalid
    // byte. The NUL after the last name leaves an empty piece, which removeAll takes out.
    auto stagedNames = [this] {
        QList<QByteArray> names = fixture.gitBytes("work", {"diff", "--cached", "--name-only", "-z"}).split('\0');
        names.removeAll(QByteArray());
        return names;
    };
    // Untracked: staging one name stages that file alone.
    for (const QByteArray &name : awkwardNames)
        writeBytes(base + name, "new " + name);
    // Each round ends with an empty index, so whatever the next round finds staged is its own
    // doing. The names include "-f", which could pass for an option, and "*.c", which as a pattern
    // would also match b.c.
    for (const QByteArray &name : awkwardNames) {
        manager.stagePaths({base + name}, repository);
        EXPECT_EQ(stagedNames(), QList<QByteArray>{name}) << name.toPercentEncoding().constData();
        manager.unstagePaths({base + name}, repository);
        EXPECT_TRUE(stagedNames().isEmpty()) << name.toPercentEncoding().constData();
    }
    // Tracked and changed: staging, unstaging and discarding touch that file alone.
    manager.stageAll(repository);
    // The "new" contents become HEAD's, so from here the same names are tracked files.
    fixture.commitAll("work", "Awkward names");
    for (const QByteArray &name : awkwardNames)
        writeBytes(base + name, "changed " + name);
    for (const QByteArray &name : awkwardNames) {
        manager.stagePaths({base + name}, repository);
        EXPECT_EQ(stagedNames(), QList<QByteArray>{name}) << name.toPercentEncoding().constData();
        manager.unstagePaths({base + name}, repository);
        EXPECT_TRUE(stagedNames().isEmpty());
    }
    for (const QByteArray &name : awkwardNames) {
        manager.discardPaths({base + name}, repository);
        // Discarding brings back the committed content. Each file's content holds its own name, so
        // a mix-up between two files would show.
        EXPECT_EQ(readBytes(base + name), "new " + name) << name.toPercentEncoding().constData();
        for (const QByteArray &other : awkwardNames) {
            // Earlier names are already discarded, so only later ones can show damage. That is why
            // the order of the table counts: "x " stands before "x", "*.c" before "b.c" and
            // ":(top)m" before "m".
            if (awkwardNames.indexOf(other) > awkwardNames.indexOf(name)) {
                EXPECT_EQ(readBytes(base + other), "changed " + other) << "discarding " << name.toPercentEncoding().constData()
                                                                        << " touched " << other.toPercentEncoding().constData();
            }
        }
    }
    EXPECT_EQ(posts.last().userInfo.value("action").toString(), QStringLiteral("discard"));
}

TEST_F(GitStatusManagerTest, StagingAppliesTheRepositorysCleanFilter)
{
    // A filter that keeps a secret out of the repository: git add runs it, so staging must too.
    fixture.git("work", {"config", "filter.redact.clean", "sed s/secret/REDACTED/"});
    fixture.git("work", {"config", "filter.redact.smudge", "cat"});
    // Ties the filter to the .conf files. The clean command runs when content goes into the index,
    // so the file on disk keeps its secret while the stored copy does not.
    fixture.write("work/.gitattributes", "*.conf filter=redact\n");
    fixture.write("work/app.conf", "password=secret\n");
    manager.stageFiles({root + "/.gitattributes", root + "/app.conf"}, repository);
    EXPECT_EQ(fixture.git("work", {"show", ":app.conf"}), QStringLiteral("password=REDACTED\n"));
    fixture.write("work/other.conf", "token=secret\n");
    // Stage All is checked separately, since a file staged that way must go through the filter
    // too.
    manager.stageAll(repository);
    EXPECT_EQ(fixture.git("work", {"show", ":other.conf"}), QStringLiteral("token=REDACTED\n"));
}

TEST_F(GitStatusManagerTest, StagingPassesOverIgnoredAndMissingNames)
{
    fixture.write("work/.gitignore", "*.log\n");
    fixture.write("work/debug.log", "ignored");
    fixture.write("work/a.txt", "a");
    // An ignored name and one that was never tracked are passed over without an error, and the
    // remaining file is still staged. A missing file that is tracked is different: staging it
    // records its deletion.
    manager.stageFiles({root + "/debug.log", root + "/missing.txt", root + "/a.txt"}, repository);
    EXPECT_EQ(staged(), QStringList{"a.txt"});
}

TEST_F(GitStatusManagerTest, ACancelledStageAllLeavesTheIndexAsItWas)
{
    // A clean filter that holds git inside the run until the test lets it go.
    const QString started = fixture.path("started");
    const QString release = fixture.path("release");
    // The filter creates the first file to say that git has reached it, then waits for the second.
    // Its closing cat would pass the content on unchanged.
    fixture.git("work", {"config", "filter.slow.clean",
                         QStringLiteral("touch '%1'; while [ ! -e '%2' ]; do sleep 0.01; done; cat").arg(started, release)});
    fixture.write("work/.gitattributes", "*.slow filter=slow\n");
    fixture.write("work/a.txt", "a");
    manager.stageFiles({root + "/a.txt"}, repository);
    fixture.write("work/b.slow", "b");
    try {
        // The callback answers true only once the filter has started, so the cancellation falls in
        // the middle of git's run and not before it.
        manager.stageAll(repository, [&] { return QFile::exists(started); });
        ADD_FAILURE() << "the stage was not cancelled";
    } catch (const GitError &error) {
        EXPECT_EQ(error.kind(), GitError::Case::operationCancelled);
    }
    // Lets the filter's loop end in case it outlived the cancelled git.
    fixture.write("release", "");
    // a.txt was staged before the cancelled call and stays, while neither b.slow nor
    // .gitattributes was added.
    EXPECT_EQ(staged(), QStringList{"a.txt"});
    // A lock file left behind would make later attempts to write the index fail.
    EXPECT_FALSE(QFile::exists(root + "/.git/index.lock"));
}
