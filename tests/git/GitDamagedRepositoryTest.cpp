#include "git/DescribedError.h"
#include "git/GitDiffManager.h"
#include "git/GitDiffSideSizes.h"
#include "git/GitHistoryManager.h"
#include "git/GitRepository.h"
#include "git/GitStatusManager.h"
#include "git/GitWorktreeCheck.h"
#include "git/LooseObjectReader.h"

#include "support/AwaitFuture.h"
#include "support/GitFixture.h"

#include <QDir>
#include <QFile>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <functional>

namespace {

QByteArray deflated(const QByteArray &raw)
{
    uLongf length = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(length), Qt::Uninitialized);
    compress(reinterpret_cast<Bytef *>(out.data()), &length, reinterpret_cast<const Bytef *>(raw.constData()),
             uLong(raw.size()));
    out.resize(qsizetype(length));
    return out;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void overwrite(const QString &path, const QByteArray &bytes)
{
    ::chmod(QFile::encodeName(path).constData(), 0644);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class GitDamagedRepositoryTest : public ::testing::Test
{
protected:
    GitDamagedRepositoryTest()
    {
        root = fixture.makeRepository("work");
        QByteArray lines;
        for (int i = 0; i < 20000; ++i)
            lines += QByteArray::number(i) + " a line long enough to need several pieces of input\n";
        fixture.write("work/big.txt", lines);
        fixture.write("work/sub/small.txt", "small\n");
        fixture.commitAll("work", "Files");
        fixture.write("work/sub/small.txt", "small, changed\n");
        fixture.git("work", {"add", "sub/small.txt"});
        fixture.commitAll("work", "Second");
        fixture.write("work/big.txt", lines + "more\n");
    }

    QString objectFile(const QString &revision) const
    {
        const QString id = fixture.git("work", {"rev-parse", revision}).trimmed();
        return root + "/.git/objects/" + id.left(2) + "/" + id.mid(2);
    }

    GitFixture fixture;
    QString root;
};

TEST_F(GitDamagedRepositoryTest, ReaderTellsWholeObjectsFromDamagedOnes)
{
    const QString blob = objectFile("HEAD:big.txt");
    const QByteArray whole = fileBytes(blob);
    const QByteArray content = fixture.gitBytes("work", {"cat-file", "blob", "HEAD:big.txt"});

    const LooseObjectReader::Outcome read = LooseObjectReader::read(QFile::encodeName(blob), false);
    ASSERT_TRUE(read.object) << read.damage.toStdString();
    EXPECT_EQ(read.object->type, "blob");
    EXPECT_EQ(read.object->content, content);
    const LooseObjectReader::Outcome header = LooseObjectReader::read(QFile::encodeName(blob), true);
    ASSERT_TRUE(header.object);
    EXPECT_EQ(header.object->size, content.size());
    EXPECT_TRUE(header.object->content.isEmpty());

    QByteArray zeroed = whole;
    zeroed.replace(100, 10, QByteArray(10, '\0'));
    const struct {
        const char *name;
        QByteArray bytes;
        const char *damage; // empty: a whole object
    } cases[] = {
        {"cut to half", whole.left(whole.size() / 2), "is cut short"},
        {"cut inside the header", whole.left(2), "is cut short"},
        {"cut after the header", whole.left(20), "is cut short"},
        {"bytes zeroed", zeroed, "cannot be inflated"},
        {"header states more", deflated(QByteArray("blob 1000\0hello", 15)), "is cut short"},
        {"header states less", deflated(QByteArray("blob 2\0hello", 12)), "is longer than its header states"},
        {"unknown type", deflated(QByteArray("blub 5\0hello", 12)), "has an invalid header"},
        {"no header end", deflated("blob 5"), "is cut short"},
        {"empty file", QByteArray(), "is cut short"},
        {"empty blob", deflated(QByteArray("blob 0\0", 7)), ""},
    };
    const QString path = fixture.path("object");
    for (const auto &test : cases) {
        overwrite(path, test.bytes);
        const LooseObjectReader::Outcome outcome = LooseObjectReader::read(QFile::encodeName(path), false);
        if (*test.damage) {
            EXPECT_FALSE(outcome.object) << test.name;
            EXPECT_TRUE(outcome.damage.startsWith(test.damage)) << test.name << ": " << outcome.damage.toStdString();
        } else {
            EXPECT_TRUE(outcome.object) << test.name << ": " << outcome.damage.toStdString();
        }
    }
    const LooseObjectReader::Outcome missing = LooseObjectReader::read(QFile::encodeName(fixture.path("none")), false);
    EXPECT_FALSE(missing.object);
    EXPECT_TRUE(missing.damage.isEmpty()) << "a missing file is for the packs to answer";
}

// Packs are read first, as libgit2 reads them: a broken loose copy of a packed object is never
// reached (git reads the same way).
TEST_F(GitDamagedRepositoryTest, APackedObjectIsReadFromItsPack)
{
    fixture.git("work", {"repack", "-aq"});
    const QString head = fixture.git("work", {"rev-parse", "HEAD"}).trimmed();
    const QString loose = objectFile("HEAD");
    ASSERT_TRUE(QFile::exists(loose)) << "repack leaves the loose copy";
    overwrite(loose, fileBytes(loose).left(20));
    const std::optional<GitCommit> commit = GitRepository::open(root)->headCommit();
    ASSERT_TRUE(commit);
    EXPECT_EQ(commit->id, head);
}

// What one read answered: "" when it returned, else its error's words.
QString outcomeOf(const std::function<void()> &read)
{
    try {
        read();
        return {};
    } catch (const std::exception &error) {
        const QString text = describeError(error);
        return text.isEmpty() ? QStringLiteral("(an error without words)") : text;
    }
}

TEST_F(GitDamagedRepositoryTest, EveryReadEndsAndNamesTheDamage)
{
    const QString healthy = fixture.makeRepository("healthy");
    fixture.write("healthy/new.txt", "new\n");
    using Read = std::function<void(const GitRepository &)>;
    struct Named {
        const char *name;
        Read read;
    };
    const QList<Named> reads = {
        {"head commit", [](const GitRepository &r) { r.headCommit(); }},
        {"branches", [](const GitRepository &r) { r.localBranches(); }},
        {"working diff", [](const GitRepository &r) { GitDiffManager().workingDirectoryDiff(r); }},
        {"staged diff", [](const GitRepository &r) { GitDiffManager().stagedDiff(r); }},
        {"file diff", [](const GitRepository &r) { GitDiffManager().workingDirectoryFileDiff("big.txt", r); }},
        {"commit diff", [](const GitRepository &r) {
             GitCommit commit;
             commit.id = GitHistoryManager().commitHistory(r, std::nullopt, 1, 0).value(0).id;
             GitDiffManager().commitDiff(commit, r);
         }},
        {"diff sizes", [](const GitRepository &r) { GitDiffSideSizes::staged("big.txt", r); }},
        {"worktree check", [](const GitRepository &r) {
             GitWorktreeCheck check(r.workingDirectory());
             check.head();
             QList<GitWorktreeCheck::Change> changes;
             check.check({}, {}, changes);
         }},
        {"history", [](const GitRepository &r) { GitHistoryManager().commitHistory(r, std::nullopt, 15, 0); }},
        {"history stream", [](const GitRepository &r) { GitHistoryManager().streamHistory(r)->read(50); }},
        {"blame", [](const GitRepository &r) { GitHistoryManager().blamePorcelain("big.txt", std::nullopt, r); }},
        {"folder status", [](const GitRepository &r) { GitStatusManager().folderStatus(r, "sub"); }},
        // Kept for other callers; they must end, whatever libgit2 makes of the damage.
        {"status list", [](const GitRepository &r) { r.statusEntries(); }},
        {"recent commits", [](const GitRepository &r) { r.recentCommits(5); }},
    };
    const struct {
        const char *damage;
        QStringList mustFail; // the reads that need the damaged objects
    } cases[] = {
        {"HEAD", {"head commit", "staged diff", "history", "history stream", "blame", "folder status"}},
        {"HEAD^{tree}", {"staged diff", "commit diff", "blame", "folder status"}},
        {"HEAD:big.txt", {"working diff", "file diff", "blame"}},
        {"pack", {"head commit", "staged diff", "history", "history stream", "blame", "folder status"}},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.damage);
        const bool pack = QByteArray(test.damage) == "pack";
        QString damaged;
        QByteArray kept;
        if (pack) {
            // Every object packed, then the pack gone (its index left behind).
            fixture.git("work", {"repack", "-adq"});
            fixture.git("work", {"prune-packed"});
            const QString folder = root + "/.git/objects/pack";
            ASSERT_TRUE(QFile::remove(folder + "/" + QDir(folder).entryList({"*.pack"}).value(0)));
        } else {
            damaged = objectFile(test.damage);
            kept = fileBytes(damaged);
            overwrite(damaged, kept.left(kept.size() / 2));
        }
        for (const Named &named : reads) {
            const GitRepositoryPtr repository = GitRepository::open(root);
            QFuture<QString> damagedRead =
                QtConcurrent::run([read = named.read, repository] { return outcomeOf([&] { read(*repository); }); });
            // Meanwhile another repository answers as ever.
            const auto other = GitStatusManager().folderStatus(*GitRepository::open(healthy), QString());
            ASSERT_TRUE(other);
            EXPECT_EQ(other->entries.size(), 1);
            ASSERT_TRUE(waitForFuture(damagedRead, 120000)) << named.name << " never ended";
            const QString outcome = damagedRead.result();
            if (test.mustFail.contains(named.name)) {
                EXPECT_FALSE(outcome.isEmpty()) << named.name << " answered as if the repository were whole";
            }
            // libgit2 words a missing object as "not found": only git's reads tell damage there;
            // the libgit2 lists are kept for other callers and need only end.
            const QByteArray name(named.name);
            const bool wordsDamage = pack ? name.startsWith("history") || name == "blame" || name == "folder status"
                                    : name != "status list" && name != "recent commits";
            if (!outcome.isEmpty() && wordsDamage) {
                EXPECT_TRUE(outcome.contains("repository damaged: ")) << named.name << ": " << outcome.toStdString();
            }
        }
        if (!pack)
            overwrite(damaged, kept); // whole again for the next case
    }
}

} // namespace
