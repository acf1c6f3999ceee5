#include "platform/DirectoryWatcher.h"
#include "platform/FileTags.h"
#include "platform/HiddenFiles.h"
#include "platform/TreeWalker.h"
#include "support/EventLoop.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

namespace {

void touch(const QString &path, const QByteArray &contents = {})
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

} // namespace

TEST(DirectoryWatcher, CoalescesChangesInsideTheLatencyWindow)
{
    QTemporaryDir dir;
    int calls = 0;
    auto watcher = DirectoryWatcher::create(dir.path(), 0.3, [&] { ++calls; });
    ASSERT_TRUE(watcher);

    // The event loop does not run during the burst, so the window cannot start or close before
    // every change is made, however slow the machine.
    touch(dir.filePath("a"));
    touch(dir.filePath("a"), "more"); // modify and close-write
    QFile::rename(dir.filePath("a"), dir.filePath("b"));
    QFile::setPermissions(dir.filePath("b"), QFile::ReadOwner);
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }, 2000));
    spinEventLoop(500);
    EXPECT_EQ(calls, 1);

    // A later change opens a new window.
    QFile::remove(dir.filePath("b"));
    ASSERT_TRUE(waitUntil([&] { return calls == 2; }, 2000));
    spinEventLoop(400);
    EXPECT_EQ(calls, 2);
}

TEST(DirectoryWatcher, ReportsTheFolderItselfGoingAwayAndStopsWhenDestroyed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkdir(dir.filePath("watched")));
    int calls = 0;
    auto watcher = DirectoryWatcher::create(dir.filePath("watched"), 0.05, [&] { ++calls; });
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(QDir().rmdir(dir.filePath("watched")));
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }, 2000));

    ASSERT_TRUE(QDir().mkdir(dir.filePath("again")));
    int laterCalls = 0;
    auto second = DirectoryWatcher::create(dir.filePath("again"), 0.05, [&] { ++laterCalls; });
    ASSERT_TRUE(second);
    touch(dir.filePath("again/x"));
    second.reset();
    spinEventLoop(300);
    EXPECT_EQ(laterCalls, 0);

    EXPECT_FALSE(DirectoryWatcher::create(dir.filePath("missing"), 1.0, [] {}));
    touch(dir.filePath("plain-file"));
    EXPECT_FALSE(DirectoryWatcher::create(dir.filePath("plain-file"), 1.0, [] {}));
}

TEST(DirectoryWatcher, CallbackMayReplaceItsOwnWatcher)
{
    QTemporaryDir dir;
    std::unique_ptr<DirectoryWatcher> watcher;
    int calls = 0;
    watcher = DirectoryWatcher::create(dir.path(), 0.05, [&] {
        ++calls;
        watcher = DirectoryWatcher::create(dir.path(), 0.05, [&] { ++calls; });
    });
    touch(dir.filePath("x"));
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }, 2000));
    touch(dir.filePath("y"));
    ASSERT_TRUE(waitUntil([&] { return calls == 2; }, 2000));
}

TEST(HiddenFiles, DotNamesAndNamesListedInTheFoldersHiddenFile)
{
    QTemporaryDir dir;
    touch(dir.filePath(".hidden"), "listed\r\nalso listed\n\n");
    const HiddenFiles hidden = HiddenFiles::forDirectory(dir.path());
    EXPECT_TRUE(hidden.isHidden(".dot"));
    EXPECT_TRUE(hidden.isHidden("listed"));
    EXPECT_TRUE(hidden.isHidden("also listed"));
    EXPECT_FALSE(hidden.isHidden("visible"));
    EXPECT_FALSE(hidden.isHidden("listed2"));
    EXPECT_TRUE(HiddenFiles::isHiddenPath(QFile::encodeName(dir.filePath("listed"))));
    EXPECT_FALSE(HiddenFiles::isHiddenPath(QFile::encodeName(dir.filePath("visible"))));
    EXPECT_FALSE(HiddenFiles::forDirectory(dir.filePath("missing")).isHidden("listed"));
}

TEST(FileTags, ParsesCommaSeparatedNames)
{
    EXPECT_EQ(FileTags::parse("Red"), QStringList({"Red"}));
    EXPECT_EQ(FileTags::parse("Red, Blue,,Green "), QStringList({"Red", "Blue", "Green"}));
    EXPECT_TRUE(FileTags::parse("").isEmpty());
}

TEST(TreeWalker, NeverFollowsLinksAndSurvivesLoops)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("a/b/c")));
    touch(dir.filePath("a/b/c/leaf"));
    ASSERT_EQ(::symlink("../..", QFile::encodeName(dir.filePath("a/b/c/up")).constData()), 0);
    ASSERT_EQ(::symlink(".", QFile::encodeName(dir.filePath("self")).constData()), 0);

    QMutex lock;
    QStringList seen;
    ASSERT_TRUE(TreeWalker::walk(QFile::encodeName(dir.path()), {}, [&](const TreeWalker::Entry &entry) {
        QMutexLocker locker(&lock);
        seen << QFile::decodeName(entry.dirPath + entry.name).mid(dir.path().size() + 1);
    }));
    seen.sort();
    EXPECT_EQ(seen, QStringList({"a", "a/b", "a/b/c", "a/b/c/leaf", "a/b/c/up", "self"}));
    EXPECT_FALSE(TreeWalker::walk(QFile::encodeName(dir.filePath("missing")), {}, [](const TreeWalker::Entry &) {}));
}

TEST(TreeWalker, ABroadTreeIsReportedEntryByEntryExactlyOnce)
{
    QTemporaryDir dir;
    QStringList expected;
    for (int a = 0; a < 12; ++a) {
        for (int b = 0; b < 12; ++b) {
            const QString folder = QStringLiteral("d%1/e%2").arg(a).arg(b);
            ASSERT_TRUE(QDir().mkpath(dir.filePath(folder)));
            touch(dir.filePath(folder + "/f"));
            expected << folder << folder + "/f";
        }
        expected << QStringLiteral("d%1").arg(a);
    }
    expected.sort();

    // Sub-trees are handed between threads: every entry still comes exactly once, at its own place.
    QMutex lock;
    QStringList seen;
    QList<QList<qsizetype>> positions;
    ASSERT_TRUE(TreeWalker::walk(QFile::encodeName(dir.path()), {}, [&](const TreeWalker::Entry &entry) {
        QMutexLocker locker(&lock);
        seen << QFile::decodeName(entry.dirPath + entry.name).mid(dir.path().size() + 1);
        positions << (entry.folderPosition + QList<qsizetype>{entry.index});
    }));
    seen.sort();
    EXPECT_EQ(seen, expected);
    std::sort(positions.begin(), positions.end());
    EXPECT_EQ(std::adjacent_find(positions.begin(), positions.end()), positions.end());
}
