#include "filesystem/FileOperationsManager.h"
#include "filesystem/FileSystemModel.h"
#include "platform/NativePath.h"
#include "platform/FileCopier.h"

#include "support/BindMount.h"
#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

QUrl url(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

bool exists(const QString &path)
{
    return FileCopier::exists(path);
}

ino_t inodeOf(const QString &path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_ino;
}

QByteArray linkTarget(const QString &path)
{
    char target[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    return n < 0 ? QByteArray() : QByteArray(target, int(n));
}

using Snapshot = std::map<std::string, std::string>;

// Every entry below `root` (links not followed): relative path -> kind and contents or link target.
Snapshot snapshot(const QString &root)
{
    const auto describe = [](const QString &path) -> std::string {
        const QFileInfo info(path);
        if (info.isSymLink())
            return "link:" + linkTarget(path).toStdString();
        if (info.isDir())
            return "folder";
        const QByteArray contents = readFile(path);
        if (contents.size() <= 64)
            return "file:" + contents.toStdString();
        return "file:" + std::to_string(contents.size()) + " bytes, sha1 "
            + QCryptographicHash::hash(contents, QCryptographicHash::Sha1).toHex().toStdString();
    };
    if (!QFileInfo(root).isDir() || QFileInfo(root).isSymLink())
        return {{".", describe(root)}};
    Snapshot entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        entries[QDir(root).relativeFilePath(path).toStdString()] = describe(path);
    }
    return entries;
}

template <typename F>
std::optional<PlatformError> failureOf(F &&work)
{
    try {
        work();
    } catch (const PlatformError &error) {
        return error;
    }
    return std::nullopt;
}

// Runs `work` on a thread of its own, as the callers do, while the main loop keeps turning.
std::optional<PlatformError> runInBackground(const std::function<void()> &work)
{
    std::atomic<bool> done{false};
    std::optional<PlatformError> error;
    std::thread thread([&] {
        error = failureOf(work);
        done = true;
    });
    const bool finished = waitUntil([&] { return done.load(); }, 60000);
    thread.join();
    EXPECT_TRUE(finished);
    return error;
}

// Writes beyond `bytes` fail with EFBIG for this process, root included.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        struct rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    struct rlimit m_saved {};
    void (*m_handler)(int) = nullptr;
};

struct SheetRecord {
    bool presented = false;
    bool dismissed = false;
    QObject *window = nullptr;
    QList<Progress> updates;
    std::function<void()> onCancel;
    std::atomic<bool> ready{false}; // presented, with its cancel callback in place
};

class RecordingSheet final : public FileOperationsManager::ProgressSheet
{
public:
    explicit RecordingSheet(std::shared_ptr<SheetRecord> record) : m_record(std::move(record)) {}
    void setOnCancel(std::function<void()> onCancel) override { m_record->onCancel = std::move(onCancel); }
    void present(QObject *window) override
    {
        m_record->presented = true;
        m_record->window = window;
        m_record->ready = true;
    }
    void update(const Progress &progress) override { m_record->updates.append(progress); }
    void dismiss() override { m_record->dismissed = true; }

private:
    std::shared_ptr<SheetRecord> m_record;
};

class FileOperationsTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        root = tempHome.home() + QStringLiteral("/work");
        QDir().mkpath(root);
        alerts = &ScriptedAlertPresenter::installNew();
    }
    void TearDown() override { FileOperationsManager::setProgressSheetFactory({}); }

    QString path(const QString &relative) const { return root + QLatin1Char('/') + relative; }
    QString makeFolder(const QString &relative)
    {
        QDir().mkpath(path(relative));
        return path(relative);
    }
    // A small tree: files, a hidden file, a nested folder, a relative and a dangling link.
    QString makeTree(const QString &relative)
    {
        const QString top = makeFolder(relative);
        writeFile(top + "/a.txt", "alpha");
        writeFile(top + "/.hidden", "secret");
        writeFile(top + "/sub/b.bin", randomBytes(300000));
        writeFile(top + "/sub/deeper/c.txt", "gamma");
        QFile::link("sub/b.bin", top + "/link-to-b");
        QFile::link("nowhere", top + "/dangling");
        return top;
    }

    std::shared_ptr<SheetRecord> installRecordingSheet()
    {
        auto record = std::make_shared<SheetRecord>();
        FileOperationsManager::setProgressSheetFactory(
            [record] { return std::make_unique<RecordingSheet>(record); });
        manager.setParentWindow(&window);
        return record;
    }

    QString root;
    ScriptedAlertPresenter *alerts = nullptr;
    QObject window;
    FileOperationsManager manager;
};

// The tmpfs under /dev/shm when it is another file system than the temporary home and writable.
class CrossVolume
{
public:
    explicit CrossVolume(const QString &home)
    {
        if (!QFileInfo(QStringLiteral("/dev/shm")).isWritable() || FileCopier::sameDevice(home, QStringLiteral("/dev/shm")))
            return;
        m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/velmora-test-XXXXXX"));
        if (!m_dir->isValid())
            m_dir.reset();
    }
    bool available() const { return m_dir != nullptr; }
    QString path() const { return m_dir->path(); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Names

TEST_F(FileOperationsTest, uniqueNameCountsUpFromTheBaseName)
{
    writeFile(path("Report.pdf"), "r");
    makeFolder("Photos");
    writeFile(path("Archive.tar.gz"), "z");
    writeFile(path(".profile"), "p");

    const QUrl report1 = FileOperationsManager::uniqueName(url(path("Report.pdf")));
    EXPECT_EQ(report1.toLocalFile(), path("Report 1.pdf"));
    writeFile(report1.toLocalFile(), "r1");
    EXPECT_EQ(FileOperationsManager::uniqueName(url(path("Report.pdf"))).toLocalFile(), path("Report 2.pdf"));
    EXPECT_EQ(FileOperationsManager::uniqueName(url(path("Photos"))).toLocalFile(), path("Photos 1"));
    EXPECT_EQ(FileOperationsManager::uniqueName(url(path("Archive.tar.gz"))).toLocalFile(), path("Archive.tar 1.gz"));
    EXPECT_EQ(FileOperationsManager::uniqueName(url(path(".profile"))).toLocalFile(), path(".profile 1"));
    // A free location is its own answer.
    EXPECT_EQ(FileOperationsManager::uniqueName(url(path("Free.txt"))).toLocalFile(), path("Free.txt"));
}

TEST_F(FileOperationsTest, duplicatesTakeCopyNamesAndCopyContents)
{
    writeFile(path("Notes.txt"), "notes");
    writeFile(path("Archive.tar.gz"), "zip");
    const QString src = makeTree("Src");
    const auto before = snapshot(src);

    const QList<QUrl> first = manager.duplicateItem({url(path("Notes.txt")), url(path("Archive.tar.gz")), url(src)});
    EXPECT_EQ(first, (QList<QUrl>{url(path("Notes copy.txt")), url(path("Archive.tar copy.gz")), url(path("Src copy"))}));
    const QList<QUrl> second = manager.duplicateItem({url(path("Notes.txt")), url(src)});
    EXPECT_EQ(second, (QList<QUrl>{url(path("Notes copy 1.txt")), url(path("Src copy 1"))}));
    EXPECT_EQ(manager.duplicateItem({url(path("Notes.txt"))}), QList<QUrl>{url(path("Notes copy 2.txt"))});

    EXPECT_EQ(readFile(path("Notes copy 1.txt")), "notes");
    EXPECT_EQ(snapshot(path("Src copy")), before);
    EXPECT_EQ(snapshot(src), before);
}

TEST_F(FileOperationsTest, aFailedDuplicateLeavesNoPartialCopy)
{
    writeFile(path("Big.bin"), randomBytes(2 << 20));
    std::optional<PlatformError> error;
    {
        FileSizeLimit limit(1 << 20);
        error = failureOf([&] { manager.duplicateItem({url(path("Big.bin"))}); });
    }
    ASSERT_TRUE(error);
    EXPECT_FALSE(exists(path("Big copy.bin")));
    EXPECT_EQ(readFile(path("Big.bin")), randomBytes(2 << 20));
}

// Copy

TEST_F(FileOperationsTest, copyKeepsTreesLinksModesAndTimes)
{
    const QString tree = makeTree("Tree");
    ::chmod(QFile::encodeName(tree + "/a.txt").constData(), 0640);
    ::chmod(QFile::encodeName(tree + "/sub/deeper").constData(), 0555);
    const QByteArray tags = "Red,Work";
    const bool tagged = ::setxattr(QFile::encodeName(tree + "/a.txt").constData(), "user.xdg.tags", tags.constData(),
                                   size_t(tags.size()), 0) == 0;
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 500}};
    ::utimensat(AT_FDCWD, QFile::encodeName(tree + "/a.txt").constData(), old, 0);
    const QString dest = makeFolder("Dest");
    const auto before = snapshot(tree);

    manager.copyItems({url(tree)}, url(dest));

    const QString copy = dest + "/Tree";
    EXPECT_EQ(snapshot(copy), before);
    EXPECT_EQ(snapshot(tree), before);
    EXPECT_TRUE(QFileInfo(copy + "/link-to-b").isSymLink());
    EXPECT_EQ(linkTarget(copy + "/dangling"), "nowhere");
    struct stat a {}, d {};
    ::lstat(QFile::encodeName(copy + "/a.txt").constData(), &a);
    ::lstat(QFile::encodeName(copy + "/sub/deeper").constData(), &d);
    EXPECT_EQ(a.st_mode & 07777, 0640u);
    EXPECT_EQ(d.st_mode & 07777, 0555u);
    EXPECT_EQ(a.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(a.st_mtim.tv_nsec, 500);
    if (tagged) {
        char value[64] = {};
        const ssize_t n = ::getxattr(QFile::encodeName(copy + "/a.txt").constData(), "user.xdg.tags", value, sizeof value);
        EXPECT_EQ(QByteArray(value, int(n)), tags);
    }
    ::chmod(QFile::encodeName(copy + "/sub/deeper").constData(), 0755);
    ::chmod(QFile::encodeName(tree + "/sub/deeper").constData(), 0755);
}

TEST_F(FileOperationsTest, copyAndMoveTakeTheNextFreeNameWithoutAsking)
{
    writeFile(path("src/a.txt"), "new");
    writeFile(path("src/b.txt"), "moving");
    writeFile(path("dest/a.txt"), "old");
    writeFile(path("dest/a 1.txt"), "old 1");
    writeFile(path("dest/b.txt"), "old b");

    manager.copyItems({url(path("src/a.txt"))}, url(path("dest")));
    manager.moveItems({url(path("src/b.txt"))}, url(path("dest")));

    EXPECT_EQ(readFile(path("dest/a 2.txt")), "new");
    EXPECT_EQ(readFile(path("dest/a.txt")), "old");
    EXPECT_EQ(readFile(path("dest/a 1.txt")), "old 1");
    EXPECT_EQ(readFile(path("dest/b 1.txt")), "moving");
    EXPECT_EQ(readFile(path("dest/b.txt")), "old b");
    EXPECT_FALSE(exists(path("src/b.txt")));
    EXPECT_TRUE(alerts->shown().empty());
}

TEST_F(FileOperationsTest, aFailedCopyRemovesThePartialFileAndLeavesTheSource)
{
    const QByteArray big = randomBytes(3 << 20);
    writeFile(path("src/small.txt"), "small");
    writeFile(path("src/big.bin"), big);
    makeFolder("dest");
    std::optional<PlatformError> error;
    {
        FileSizeLimit limit(1 << 20);
        error = failureOf([&] { manager.copyItems({url(path("src/small.txt")), url(path("src/big.bin"))}, url(path("dest"))); });
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(readFile(path("dest/small.txt")), "small"); // items before the failure stay
    EXPECT_FALSE(exists(path("dest/big.bin")));
    EXPECT_EQ(readFile(path("src/big.bin")), big);
}

// Move

TEST_F(FileOperationsTest, moveOnOneVolumeRenamesInPlace)
{
    const QString tree = makeTree("Tree");
    writeFile(path("Plan.txt"), "plan");
    const ino_t inode = inodeOf(tree);
    const auto before = snapshot(tree);
    const QString dest = makeFolder("Dest");

    manager.moveItems({url(tree)}, url(dest));
    EXPECT_FALSE(exists(tree));
    EXPECT_EQ(inodeOf(dest + "/Tree"), inode);
    EXPECT_EQ(snapshot(dest + "/Tree"), before);

    // Into the folder it already lies in: it takes a free name beside itself.
    manager.moveItems({url(path("Plan.txt"))}, url(root));
    EXPECT_FALSE(exists(path("Plan.txt")));
    EXPECT_EQ(readFile(path("Plan 1.txt")), "plan");
}

TEST_F(FileOperationsTest, moveAcrossVolumesCopiesThenRemovesTheSource)
{
    CrossVolume other(tempHome.home());
    if (!other.available())
        GTEST_SKIP() << "/dev/shm is not a separate writable file system";
    const QString tree = makeTree("Tree");
    writeFile(path("loose.bin"), randomBytes(5 << 20));
    const auto before = snapshot(tree);

    manager.moveItems({url(tree), url(path("loose.bin"))}, url(other.path()));

    EXPECT_FALSE(exists(tree));
    EXPECT_FALSE(exists(path("loose.bin")));
    EXPECT_EQ(snapshot(other.path() + "/Tree"), before);
    EXPECT_TRUE(QFileInfo(other.path() + "/Tree/link-to-b").isSymLink());
    EXPECT_EQ(readFile(other.path() + "/loose.bin"), randomBytes(5 << 20));

    // And back again, by the drop variant.
    manager.moveDroppedItems({url(other.path() + "/Tree")}, url(root));
    EXPECT_EQ(snapshot(tree), before);
    EXPECT_FALSE(exists(other.path() + "/Tree"));
}

TEST_F(FileOperationsTest, aFailedMoveAcrossVolumesKeepsTheSourceWhole)
{
    CrossVolume other(tempHome.home());
    if (!other.available())
        GTEST_SKIP() << "/dev/shm is not a separate writable file system";
    const QString tree = makeTree("Tree");
    writeFile(tree + "/sub/huge.bin", randomBytes(3 << 20));
    const auto before = snapshot(tree);
    std::optional<PlatformError> error;
    {
        FileSizeLimit limit(1 << 20);
        error = failureOf([&] { manager.moveItems({url(tree)}, url(other.path())); });
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(snapshot(tree), before);
    EXPECT_FALSE(exists(other.path() + "/Tree"));
}

TEST_F(FileOperationsTest, aFileSystemThatRefusesModesStillGetsTheData)
{
    // Like a FAT stick or a network share: chmod, chown and attributes are refused.
    BindMount stick(makeFolder("stick-store"), path("stick"), {"--chmod-deny", "--chown-deny", "--xattr-none"});
    if (!stick.isMounted())
        GTEST_SKIP() << "needs a file system that refuses chmod: " << qPrintable(stick.failure());
    const QString tree = makeTree("Tree");
    ::chmod(QFile::encodeName(tree + "/a.txt").constData(), 0755);
    writeFile(path("moving.txt"), "moved");
    const auto before = snapshot(tree);

    manager.copyItems({url(tree)}, url(stick.path()));
    manager.moveItems({url(path("moving.txt"))}, url(stick.path()));

    EXPECT_EQ(snapshot(stick.path() + "/Tree"), before);
    EXPECT_EQ(readFile(stick.path() + "/moving.txt"), "moved");
    EXPECT_FALSE(exists(path("moving.txt")));
}

TEST_F(FileOperationsTest, aMoveThatCannotRemoveItsSourceSaysTheCopyIsComplete)
{
    const QString store = makeTree("store/Tree");
    writeFile(path("store/report.txt"), "report");
    BindMount readOnly(path("store"), path("locked"), {"-r"});
    if (!readOnly.isMounted())
        GTEST_SKIP() << "needs a read-only mount of the source: " << qPrintable(readOnly.failure());
    const auto before = snapshot(store);
    const QString dest = makeFolder("Backup");

    struct Case {
        const char *item;
        const char *expected;
    };
    const Case cases[] = {
        {"report.txt", "“report.txt” couldn’t be removed from its original location. The copy in “Backup” is complete."},
        {"Tree", "Some items of “Tree” couldn’t be removed from its original location. The copy in “Backup” is complete."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        const auto error = failureOf([&] { manager.moveItems({url(readOnly.path() + "/" + c.item)}, url(dest)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->localizedDescription, QString::fromUtf8(c.expected));
        EXPECT_EQ(error->code, int(PlatformError::UnknownFileError)); // not a permission alert for the target
        EXPECT_TRUE(error->failureReason.value_or(QString()).contains(c.item));
    }
    EXPECT_EQ(readFile(dest + "/report.txt"), "report");
    EXPECT_EQ(snapshot(dest + "/Tree"), before);
    EXPECT_EQ(snapshot(store), before);
}

TEST_F(FileOperationsTest, freeNamesForLongNamesShortenTheBase)
{
    const QByteArray e = "\xc3\xa9"; // é, two bytes
    struct Case {
        const char *what;
        QByteArray name;
        QByteArray expectedCopy;      // of a copy into the same folder
        QByteArray expectedDuplicate;
    };
    const Case cases[] = {
        {"ASCII", QByteArray(251, 'a') + ".txt", QByteArray(249, 'a') + " 1.txt", QByteArray(246, 'a') + " copy.txt"},
        {"never inside a character", e.repeated(125) + ".txt", e.repeated(124) + " 1.txt", e.repeated(123) + " copy.txt"},
        {"an extension that leaves no room", "x." + QByteArray(253, 'e'), "x." + QByteArray(251, 'e') + " 1",
         "x." + QByteArray(248, 'e') + " copy"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = makeFolder(QString::fromLatin1(c.what));
        const QString file = folder + "/" + QFile::decodeName(c.name);
        writeFile(file, "long");
        manager.copyItems({url(file)}, url(folder));
        EXPECT_EQ(readFile(folder + "/" + QFile::decodeName(c.expectedCopy)), "long");
        EXPECT_EQ(manager.duplicateItem({url(file)}), QList<QUrl>{url(folder + "/" + QFile::decodeName(c.expectedDuplicate))});
        EXPECT_LE(c.expectedCopy.size(), 255);
    }
}

TEST_F(FileOperationsTest, aMoveOnOneFileSystemRenamesWithoutMeasuringOrASheet)
{
    writeFile(path("src/Big/data.bin"), QByteArray(3000, 'd'));
    writeFile(path("src/loose.txt"), QByteArray(10, 'l'));
    makeFolder("dest");
    const auto sheet = installRecordingSheet();
    QList<Progress> observed;
    manager.setOnProgress([&](const Progress &p) { observed.append(p); });

    const auto error = runInBackground([&] {
        manager.moveItems({url(path("src/Big")), url(path("src/loose.txt"))}, url(path("dest")));
    });
    ASSERT_FALSE(error);
    // The folder is renamed, never walked: its contents count for nothing.
    const QList<Progress> expected = {{0, 2, 0, 10, "Big"}, {1, 2, 0, 10, "loose.txt"}, {2, 2, 10, 10, ""}};
    EXPECT_EQ(observed, expected);
    spinEventLoop(50);
    EXPECT_FALSE(sheet->presented);
    EXPECT_EQ(readFile(path("dest/Big/data.bin")), QByteArray(3000, 'd'));

    // Across file systems the move is a copy: measured first, with the sheet.
    CrossVolume other(tempHome.home());
    if (!other.available())
        return;
    observed.clear();
    ASSERT_FALSE(runInBackground([&] { manager.moveItems({url(path("dest/Big"))}, url(other.path())); }));
    EXPECT_EQ(observed, (QList<Progress>{{0, 1, 0, 3000, "Big"}, {1, 1, 3000, 3000, ""}}));
    EXPECT_TRUE(waitUntil([&] { return sheet->dismissed; }));
    EXPECT_TRUE(sheet->presented);
}

// One large folder moved to another file system: its bytes are counted as its files arrive,
// not only once the whole folder is done.
TEST_F(FileOperationsTest, movingOneLargeFolderAcrossVolumesCountsItsBytesOnTheWay)
{
    for (int i = 0; i < 8; ++i)
        writeFile(path("Large/part-%1.bin").arg(i), QByteArray(100000, char('a' + i)));
    CrossVolume other(tempHome.home());
    if (!other.available())
        GTEST_SKIP() << "no second file system";
    QList<Progress> observed;
    manager.setOnProgress([&](const Progress &p) { observed.append(p); });
    ASSERT_FALSE(runInBackground([&] { manager.moveItems({url(path("Large"))}, url(other.path())); }));
    ASSERT_GE(observed.size(), 3);
    EXPECT_EQ(observed.front(), (Progress{0, 1, 0, 800000, "Large"}));
    EXPECT_EQ(observed.back(), (Progress{1, 1, 800000, 800000, ""}));
    qint64 before = 0;
    for (qsizetype i = 1; i + 1 < observed.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(observed[i].itemsCompleted, 0);
        EXPECT_EQ(observed[i].currentItem, "Large");
        EXPECT_GT(observed[i].bytesCompleted, before) << "grows with every report";
        EXPECT_LT(observed[i].bytesCompleted, 800000);
        EXPECT_EQ(observed[i].bytesCompleted % 100000, 0) << "whole files";
        before = observed[i].bytesCompleted;
    }
    EXPECT_EQ(readFile(other.path() + "/Large/part-7.bin"), QByteArray(100000, 'h'));
    EXPECT_FALSE(QFileInfo::exists(path("Large")));
}

// One large file copied, or moved to another file system: its bytes are counted as they are
// written, not only once the whole file is done (a file of gigabytes sat at 0 %).
TEST_F(FileOperationsTest, oneLargeFileCountsItsBytesOnTheWay)
{
    constexpr qint64 size = qint64(40) << 20;
    const QByteArray contents = randomBytes(int(size));
    CrossVolume other(tempHome.home());
    struct statfs home {};
    ASSERT_EQ(::statfs(QFile::encodeName(tempHome.home()).constData(), &home), 0);
    // A file system that clones files copies this one at once, with nothing to count on the way.
    const bool clones = home.f_type == 0x9123683E /* btrfs */ || home.f_type == 0x58465342 /* xfs */;
    const struct {
        const char *name;
        bool moving;
        bool otherVolume;
    } cases[] = {
        {"copied within its file system", false, false},
        {"copied to another file system", false, true},
        {"moved to another file system", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.otherVolume && !other.available()) || (!c.otherVolume && clones))
            continue;
        const QString source = path(QStringLiteral("Large-%1.bin").arg(c.name));
        writeFile(source, contents);
        const QString dest = c.otherVolume ? other.path() : path(QStringLiteral("dest-%1").arg(c.name));
        QDir().mkpath(dest);
        QList<Progress> observed;
        manager.setOnProgress([&](const Progress &p) { observed.append(p); });
        ASSERT_FALSE(runInBackground([&] {
            if (c.moving)
                manager.moveItems({url(source)}, url(dest));
            else
                manager.copyItems({url(source)}, url(dest));
        }));
        manager.setOnProgress({});
        ASSERT_GE(observed.size(), 3);
        const QString name = QFileInfo(source).fileName();
        EXPECT_EQ(observed.front(), (Progress{0, 1, 0, size, name}));
        EXPECT_EQ(observed.back(), (Progress{1, 1, size, size, ""}));
        qint64 before = 0;
        for (qsizetype i = 1; i + 1 < observed.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(observed[i].itemsCompleted, 0);
            EXPECT_EQ(observed[i].currentItem, name);
            EXPECT_GT(observed[i].bytesCompleted, before) << "grows with every report";
            EXPECT_LT(observed[i].bytesCompleted, size);
            before = observed[i].bytesCompleted;
        }
        EXPECT_EQ(readFile(dest + QLatin1Char('/') + name), contents);
        EXPECT_EQ(QFileInfo::exists(source), !c.moving);
        QFile::remove(dest + QLatin1Char('/') + name);
    }
}

TEST_F(FileOperationsTest, isSameVolumeComparesDevices)
{
    makeFolder("a");
    makeFolder("b");
    EXPECT_TRUE(FileOperationsManager::isSameVolume(url(path("a")), url(path("b"))));
    CrossVolume other(tempHome.home());
    if (other.available()) {
        EXPECT_FALSE(FileOperationsManager::isSameVolume(url(path("a")), url(other.path())));
    }
}

// Refusals

TEST_F(FileOperationsTest, aFolderIsNeverCopiedOrMovedIntoItself)
{
    const QString tree = makeTree("Tree");
    makeFolder("Tree/sub/inner");
    QFile::link(tree, path("alias-of-tree"));
    const auto before = snapshot(tree);
    const QUrl source = url(tree);

    struct Case {
        const char *name;
        QString destination;
        std::function<void(const QUrl &)> run;
    };
    const std::vector<Case> cases = {
        {"copy into itself", tree, [&](const QUrl &d) { manager.copyItems({source}, d); }},
        {"copy below itself", tree + "/sub/inner", [&](const QUrl &d) { manager.copyItems({source}, d); }},
        {"copy below itself through a link", path("alias-of-tree/sub"), [&](const QUrl &d) { manager.copyItems({source}, d); }},
        {"move below itself", tree + "/sub", [&](const QUrl &d) { manager.moveItems({source}, d); }},
        {"dropped move into itself", tree, [&](const QUrl &d) { manager.moveDroppedItems({source}, d); }},
        {"dropped copy below itself", tree + "/sub",
         [&](const QUrl &d) { manager.copyWithConflictResolution({source}, d, [](const FileConflict &) { return FileConflictResolution::KeepBoth; }); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = failureOf([&] { c.run(url(c.destination)); });
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->localizedDescription.contains("into itself"));
        EXPECT_EQ(snapshot(tree), before);
    }
}

// A bind mount of a subfolder is the folder itself under another path: only the copy meets it,
// and the refusal names what the user chose to copy.
TEST_F(FileOperationsTest, aCopyIntoABindMountOfItsOwnSubfolderIsRefusedNamingTheSource)
{
    const QString tree = makeTree("Tree");
    makeFolder("Tree/sub");
    makeFolder("view");
    if (::mount(QFile::encodeName(tree + "/sub").constData(), QFile::encodeName(path("view")).constData(), nullptr,
                MS_BIND, nullptr)
        != 0)
        GTEST_SKIP() << "a bind mount needs root";
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(path("view")).constData(), MNT_DETACH); });
    const auto error = failureOf([&] { manager.copyItems({url(tree)}, url(path("view"))); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription, "The folder “Tree” can’t be copied into itself.");
    EXPECT_FALSE(QFileInfo::exists(tree + "/sub/Tree")) << "the partial copy is removed";
}

TEST_F(FileOperationsTest, renameRefusesBadNamesAndNeverReplaces)
{
    writeFile(path("a.txt"), "a");
    writeFile(path("b.txt"), "b");
    const QString badNames[] = {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("x/y"),
                                QStringLiteral("x") + QChar(0) + QStringLiteral("y")};
    for (const QString &name : badNames) {
        SCOPED_TRACE(name.toStdString());
        const auto error = failureOf([&] { manager.renameItem(url(path("a.txt")), name); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, int(FileOperationsManager::InvalidFileName));
        EXPECT_EQ(readFile(path("a.txt")), "a");
    }

    const auto taken = failureOf([&] { manager.renameItem(url(path("a.txt")), QStringLiteral("b.txt")); });
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->code, int(PlatformError::FileExists));
    EXPECT_EQ(readFile(path("a.txt")), "a");
    EXPECT_EQ(readFile(path("b.txt")), "b");

    manager.renameItem(url(path("a.txt")), QStringLiteral("c.txt"));
    EXPECT_FALSE(exists(path("a.txt")));
    EXPECT_EQ(readFile(path("c.txt")), "a");

    const auto missing = failureOf([&] { manager.renameItem(url(path("gone.txt")), QStringLiteral("d.txt")); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code, int(PlatformError::NoSuchFile));
}

// Conflicts

class FileOperationsConflictTest : public FileOperationsTest
{
protected:
    // Three sources; the second meets an existing "two.txt" in dest.
    void SetUp() override
    {
        FileOperationsTest::SetUp();
        writeFile(path("src/one.txt"), "1");
        writeFile(path("src/two.txt"), "new two");
        writeFile(path("src/three.txt"), "333");
        writeFile(path("dest/two.txt"), "old");
        sources = {url(path("src/one.txt")), url(path("src/two.txt")), url(path("src/three.txt"))};
        sourcesBefore = snapshot(path("src"));
    }

    QList<QUrl> sources;
    Snapshot sourcesBefore;
};

TEST_F(FileOperationsConflictTest, eachAnswerDoesWhatItSays)
{
    struct Case {
        FileConflictResolution answer;
        Snapshot dest;
        qint64 items, bytes;
    };
    const std::vector<Case> cases = {
        {FileConflictResolution::Replace, {{"one.txt", "file:1"}, {"two.txt", "file:new two"}, {"three.txt", "file:333"}}, 3, 11},
        {FileConflictResolution::KeepBoth,
         {{"one.txt", "file:1"}, {"two.txt", "file:old"}, {"two 1.txt", "file:new two"}, {"three.txt", "file:333"}}, 3, 11},
        {FileConflictResolution::Skip, {{"one.txt", "file:1"}, {"two.txt", "file:old"}, {"three.txt", "file:333"}}, 3, 4},
        {FileConflictResolution::Cancel, {{"one.txt", "file:1"}, {"two.txt", "file:old"}}, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.answer));
        QDir(path("dest")).removeRecursively();
        writeFile(path("dest/two.txt"), "old");
        QList<FileConflict> asked;
        Progress last;
        manager.setOnProgress([&](const Progress &p) { last = p; });

        manager.copyWithConflictResolution(sources, url(path("dest")), [&](const FileConflict &conflict) {
            asked.append(conflict);
            return c.answer;
        });

        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0].source, url(path("src/two.txt")));
        EXPECT_EQ(asked[0].destination, url(path("dest/two.txt")));
        EXPECT_EQ(asked[0].existingFile.name, "two.txt");
        EXPECT_EQ(asked[0].existingFile.size, 3);
        EXPECT_EQ(snapshot(path("dest")), c.dest);
        EXPECT_EQ(snapshot(path("src")), sourcesBefore);
        if (c.items >= 0) {
            EXPECT_EQ(last, (Progress{c.items, 3, c.bytes, 11, QString()}));
        } else {
            EXPECT_EQ(last.itemsCompleted, 1); // stopped at the conflict
        }
    }
}

TEST_F(FileOperationsConflictTest, withoutAHandlerTheAlertAsks)
{
    alerts->answer(2); // Skip
    manager.copyWithConflictResolution(sources, url(path("dest")));
    ASSERT_EQ(alerts->shown().size(), 1u);
    const AlertPresenter::Alert &alert = alerts->shown()[0];
    EXPECT_EQ(alert.title, "File Already Exists");
    EXPECT_EQ(alert.message, "A file named \"two.txt\" already exists in this location. Do you want to replace it?");
    EXPECT_EQ(alert.buttons, (QStringList{"Replace", "Keep Both", "Skip", "Cancel"}));
    EXPECT_EQ(alert.style, AlertPresenter::Style::Warning);
    EXPECT_EQ(readFile(path("dest/two.txt")), "old");
    EXPECT_EQ(readFile(path("dest/three.txt")), "333");

    // Any answer past the third button cancels.
    FileConflict conflict{url(path("src/two.txt")), url(path("dest/two.txt")),
                          FileOperationsManager::makeConflictItem(url(path("dest/two.txt")))};
    const std::pair<int, FileConflictResolution> answers[] = {{0, FileConflictResolution::Replace},
                                                              {1, FileConflictResolution::KeepBoth},
                                                              {2, FileConflictResolution::Skip},
                                                              {3, FileConflictResolution::Cancel},
                                                              {7, FileConflictResolution::Cancel}};
    for (const auto &[button, resolution] : answers) {
        alerts->answer(button);
        EXPECT_EQ(FileOperationsManager::resolveConflict(conflict), resolution);
    }

    // A folder in the way is called a folder: replacing it takes everything inside.
    QDir().mkpath(path("dest/album"));
    alerts->answer(2);
    FileOperationsManager::resolveConflict(
        {url(path("src/album")), url(path("dest/album")), FileOperationsManager::makeConflictItem(url(path("dest/album")))});
    EXPECT_EQ(alerts->shown().back().title, "Folder Already Exists");
    EXPECT_EQ(alerts->shown().back().message,
              "A folder named \"album\" already exists in this location. Do you want to replace it?");
}

TEST_F(FileOperationsConflictTest, fromAWorkerTheAlertRunsOnTheMainThreadWhileTheWorkerWaits)
{
    alerts->answer(0); // Replace
    const auto error = runInBackground([&] { manager.copyWithConflictResolution(sources, url(path("dest"))); });
    EXPECT_FALSE(error);
    EXPECT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(readFile(path("dest/two.txt")), "new two");
}

TEST_F(FileOperationsConflictTest, replaceWithAFailingCopyKeepsTheOldItem)
{
    writeFile(path("src/two.txt"), randomBytes(3 << 20));
    const auto before = snapshot(path("src"));
    std::optional<PlatformError> error;
    {
        FileSizeLimit limit(1 << 20);
        error = failureOf([&] {
            manager.copyWithConflictResolution({url(path("src/two.txt"))}, url(path("dest")),
                                               [](const FileConflict &) { return FileConflictResolution::Replace; });
        });
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(snapshot(path("dest")), (Snapshot{{"two.txt", "file:old"}})); // no temporary left
    EXPECT_EQ(snapshot(path("src")), before);
}

TEST_F(FileOperationsConflictTest, replaceSwapsFoldersAndFilesWholesale)
{
    // A folder replaces a file, then a file replaces that folder.
    const QString tree = makeTree("src/two.txt.d");
    writeFile(path("dest/two.txt.d"), "a file in the way");
    const auto treeBefore = snapshot(tree);
    const auto replace = [](const FileConflict &) { return FileConflictResolution::Replace; };

    manager.copyWithConflictResolution({url(tree)}, url(path("dest")), replace);
    EXPECT_EQ(snapshot(path("dest/two.txt.d")), treeBefore);

    writeFile(path("other/two.txt.d"), "a file again");
    manager.copyWithConflictResolution({url(path("other/two.txt.d"))}, url(path("dest")), replace);
    EXPECT_EQ(readFile(path("dest/two.txt.d")), "a file again");
    EXPECT_EQ(snapshot(tree), treeBefore);
    EXPECT_EQ(QDir(path("dest")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"two.txt", "two.txt.d"}));
}

TEST_F(FileOperationsConflictTest, replaceNeverRemovesTheSourceItself)
{
    // Dropped into its own folder: the existing item is the source.
    const auto self = failureOf([&] {
        manager.copyWithConflictResolution({url(path("src/one.txt"))}, url(path("src")),
                                           [](const FileConflict &) { return FileConflictResolution::Replace; });
    });
    ASSERT_TRUE(self);
    EXPECT_EQ(snapshot(path("src")), sourcesBefore);

    // The existing item holds the source.
    writeFile(path("Box/Box/keep.txt"), "keep");
    const auto holder = failureOf([&] {
        manager.copyWithConflictResolution({url(path("Box/Box"))}, url(root),
                                           [](const FileConflict &) { return FileConflictResolution::Replace; });
    });
    ASSERT_TRUE(holder);
    EXPECT_EQ(readFile(path("Box/Box/keep.txt")), "keep");

    // Keep Both still works in the same place.
    manager.copyWithConflictResolution({url(path("src/one.txt"))}, url(path("src")),
                                       [](const FileConflict &) { return FileConflictResolution::KeepBoth; });
    EXPECT_EQ(readFile(path("src/one 1.txt")), "1");
    EXPECT_EQ(readFile(path("src/one.txt")), "1");
}

TEST_F(FileOperationsTest, conflictItemDescribesTheExistingItem)
{
    writeFile(path(".Budget.xlsx"), "12345");
    makeFolder("Folder");
    const FileItem file = FileOperationsManager::makeConflictItem(url(path(".Budget.xlsx")));
    EXPECT_EQ(file.url(), url(path(".Budget.xlsx")));
    EXPECT_EQ(file.name, ".Budget.xlsx");
    EXPECT_EQ(file.size, 5);
    EXPECT_EQ(file.kind, FileKind::other(QString()));
    EXPECT_FALSE(file.isDirectory);
    EXPECT_TRUE(file.isHidden);
    EXPECT_TRUE(file.tags.isEmpty());
    EXPECT_EQ(file.permissions, (FilePermissions{true, true, false}));
    EXPECT_FALSE(file.gitStatus);
    EXPECT_EQ(file.dateModified, QFileInfo(path(".Budget.xlsx")).lastModified());
    EXPECT_TRUE(file.dateCreated.isValid());

    const FileItem folder = FileOperationsManager::makeConflictItem(url(path("Folder")));
    EXPECT_EQ(folder.kind, FileKind::folder());
    EXPECT_TRUE(folder.isDirectory);
    EXPECT_FALSE(folder.isHidden);

    const auto error = failureOf([&] { FileOperationsManager::makeConflictItem(url(path("missing"))); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, int(PlatformError::NoSuchFile));
}

// Progress and cancellation

TEST_F(FileOperationsTest, progressIsMeasuredFirstAndEndsAtNOfN)
{
    writeFile(path("src/a.bin"), QByteArray(1000, 'a'));
    writeFile(path("src/tree/b.bin"), QByteArray(3000, 'b'));
    writeFile(path("src/tree/.c"), QByteArray(500, 'c'));
    makeFolder("dest");
    const auto sheet = installRecordingSheet();
    QList<Progress> observed;
    manager.setOnProgress([&](const Progress &p) { observed.append(p); });

    const auto error = runInBackground([&] {
        manager.copyItems({url(path("src/a.bin")), url(path("src/tree"))}, url(path("dest")));
    });
    ASSERT_FALSE(error);
    ASSERT_TRUE(waitUntil([&] { return sheet->dismissed; }));

    const QList<Progress> expected = {{0, 2, 0, 4500, "a.bin"}, {1, 2, 1000, 4500, "tree"}, {2, 2, 4500, 4500, ""}};
    // Each item's start and the end; between them the folder's files count as they arrive.
    const auto frames = [](const QList<Progress> &reports) {
        QList<Progress> result;
        for (const Progress &p : reports) {
            if (p.currentItem == "tree" && p.bytesCompleted > 1000) {
                EXPECT_EQ(p.itemsCompleted, 1);
                EXPECT_LT(p.bytesCompleted, 4500);
                continue;
            }
            result.append(p);
        }
        return result;
    };
    EXPECT_EQ(frames(observed), expected);
    EXPECT_TRUE(sheet->presented);
    EXPECT_EQ(sheet->window, &window);
    EXPECT_EQ(frames(sheet->updates), expected);
    EXPECT_EQ(manager.progressSheet(), nullptr);
}

TEST_F(FileOperationsTest, noSheetWithoutAWindowOrForAnEmptyList)
{
    auto record = std::make_shared<SheetRecord>();
    FileOperationsManager::setProgressSheetFactory([record] { return std::make_unique<RecordingSheet>(record); });
    makeFolder("dest");
    manager.copyItems({}, url(path("dest")));
    writeFile(path("a.txt"), "a");
    manager.copyItems({url(path("a.txt"))}, url(path("dest")));
    spinEventLoop(50);
    EXPECT_FALSE(record->presented);
    EXPECT_EQ(readFile(path("dest/a.txt")), "a");

    manager.setParentWindow(&window);
    manager.moveItems({}, url(path("dest")));
    spinEventLoop(50);
    EXPECT_FALSE(record->presented);
}

TEST_F(FileOperationsTest, theSheetsCancelStopsTheOperationAndLosesNothing)
{
    CrossVolume other(tempHome.home());
    struct Case {
        const char *name;
        bool moving;
        bool folders;
        QStringList landed;
    };
    // Cancel is pressed while the second of five items is under way: a file in progress is
    // finished, a folder in progress is abandoned and its partial copy removed.
    const Case cases[] = {
        {"copy files", false, false, {"item0", "item1"}},
        {"move files", true, false, {"item0", "item1"}},
        {"copy folders", false, true, {"item0"}},
        {"move folders", true, true, {"item0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString src = makeFolder(QStringLiteral("src-%1").arg(c.name));
        QList<QUrl> sources;
        for (int i = 0; i < 5; ++i) {
            const QString item = src + QStringLiteral("/item%1").arg(i);
            writeFile(c.folders ? item + "/data.bin" : item, randomBytes(20000 + i));
            if (c.folders)
                writeFile(item + "/more.txt", "more");
            sources.append(url(item));
        }
        const Snapshot before = snapshot(src);
        const QString dest = (other.available() ? other.path() : root) + QStringLiteral("/dest-%1").arg(c.name);
        QDir().mkpath(dest);
        const auto sheet = installRecordingSheet();
        manager.setOnProgress([&](const Progress &p) {
            if (p.itemsCompleted != 1)
                return;
            for (int i = 0; i < 5000 && !sheet->ready.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_TRUE(sheet->ready.load());
            sheet->onCancel();
        });

        const auto error = runInBackground([&] {
            if (c.moving)
                manager.moveItems(sources, url(dest));
            else
                manager.copyItems(sources, url(dest));
        });
        ASSERT_FALSE(error);
        EXPECT_TRUE(waitUntil([&] { return sheet->dismissed; }));
        EXPECT_TRUE(manager.shouldCancelOperation());

        // What landed is whole; with the sources that are left it makes up exactly the items before.
        EXPECT_EQ(QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), c.landed);
        Snapshot after = snapshot(src);
        for (const QString &name : c.landed) {
            for (const auto &[relative, contents] : snapshot(dest + "/" + name)) {
                const std::string key = relative == "." ? name.toStdString() : name.toStdString() + "/" + relative;
                EXPECT_EQ(contents, before.at(key));
                if (c.moving)
                    after[key] = contents;
            }
            if (c.moving && c.folders)
                after[name.toStdString()] = "folder";
        }
        EXPECT_EQ(after, before);
        manager.setOnProgress({});
    }
}

TEST_F(FileOperationsTest, aCancelledFolderCopyLeavesNothingBehind)
{
    const QString tree = makeTree("Tree");
    const auto before = snapshot(tree);
    std::atomic<bool> cancelled{true};
    EXPECT_EQ(FileCopier::copy(tree, path("Copy"), {&cancelled, false}), FileCopier::Outcome::Cancelled);
    EXPECT_FALSE(exists(path("Copy")));
    EXPECT_EQ(snapshot(tree), before);
}

// Sizes

TEST_F(FileOperationsTest, sizesCountEverythingButFolders)
{
    writeFile(path("t/a"), QByteArray(100, 'a'));
    writeFile(path("t/.h"), QByteArray(20, 'h'));
    writeFile(path("t/s/b"), QByteArray(3, 'b'));
    QFile::link("a", path("t/link")); // a link counts its own size, one byte
    EXPECT_EQ(FileOperationsManager::directorySize(url(path("t"))), 124);
    EXPECT_EQ(FileOperationsManager::totalSize(url(path("t"))), 124);
    EXPECT_EQ(FileOperationsManager::totalSize(url(path("t/a"))), 100);
    EXPECT_EQ(FileOperationsManager::directorySize(url(path("missing"))), 0);
    const auto error = failureOf([&] { FileOperationsManager::totalSize(url(path("missing"))); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, int(PlatformError::NoSuchFile));
}

// Names that are not UTF-8

QByteArray readRaw(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<missing>";
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return QByteArray(buffer, int(std::max<ssize_t>(n, 0)));
}

void writeRaw(const QByteArray &path, const QByteArray &contents)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, contents.constData(), size_t(contents.size())), contents.size());
    ::close(fd);
}

TEST_F(FileOperationsTest, aNameThatIsNotUtf8IsActedOnExactly)
{
    // Two names that read alike as text: one holds the byte FF, the other U+FFFD itself.
    const QByteArray folder = QFile::encodeName(makeFolder("odd"));
    const QByteArray raw = folder + "/x\xff.txt";
    const QByteArray lookalike = folder + "/x\xef\xbf\xbd.txt";
    writeRaw(raw, "raw");
    writeRaw(lookalike, "look-alike");

    FileSystemModel model;
    const DirectoryListingResult listing = model.loadDirectory(QUrl::fromLocalFile(QFile::decodeName(folder)));
    ASSERT_TRUE(listing.isSuccess());
    QList<QUrl> urls;
    for (const FileItem &item : listing.items())
        urls.append(item.url());
    ASSERT_EQ(urls.size(), 2);
    EXPECT_NE(urls[0], urls[1]);
    const QUrl rawUrl = NativePath::fromUrl(urls[0]) == raw ? urls[0] : urls[1];
    ASSERT_EQ(NativePath::fromUrl(rawUrl), raw);

    const QByteArray dest = QFile::encodeName(makeFolder("dest"));
    const QByteArray other = QFile::encodeName(makeFolder("other"));
    manager.copyItems({rawUrl}, NativePath::toUrl(dest));
    EXPECT_EQ(readRaw(dest + "/x\xff.txt"), "raw");
    const QList<QUrl> duplicates = manager.duplicateItem({rawUrl});
    ASSERT_EQ(duplicates.size(), 1);
    EXPECT_EQ(NativePath::fromUrl(duplicates[0]), folder + "/x\xff copy.txt");
    EXPECT_EQ(readRaw(folder + "/x\xff copy.txt"), "raw");
    manager.moveItems({rawUrl}, NativePath::toUrl(other));
    EXPECT_EQ(readRaw(other + "/x\xff.txt"), "raw");
    EXPECT_FALSE(FileCopier::exists(raw));
    manager.renameItem(NativePath::toUrl(other + "/x\xff.txt"), "renamed.txt");
    EXPECT_EQ(readRaw(other + "/renamed.txt"), "raw");
    manager.deleteItems({NativePath::toUrl(dest + "/x\xff.txt")}, false);
    EXPECT_FALSE(FileCopier::exists(dest + "/x\xff.txt"));
    const QByteArray trash = QFile::encodeName(tempHome.dataHome()) + "/Trash";
    EXPECT_EQ(readRaw(trash + "/files/x\xff.txt"), "raw");
    EXPECT_TRUE(readRaw(trash + "/info/x\xff.txt.trashinfo").contains("Path=" + dest + "/x%FF.txt"));
    manager.deleteItems({duplicates[0]}, true);
    EXPECT_FALSE(FileCopier::exists(folder + "/x\xff copy.txt"));

    // The look-alike was never touched.
    EXPECT_EQ(readRaw(lookalike), "look-alike");
    EXPECT_EQ(QDir(QFile::decodeName(folder)).entryList(QDir::Files).size(), 1);
}

// Trash and delete

TEST_F(FileOperationsTest, trashMovesToTheUsersTrashWithItsInfo)
{
    writeFile(path("Old Notes.txt"), "old");
    manager.deleteItems({url(path("Old Notes.txt"))}, false);

    const QString trash = tempHome.dataHome() + "/Trash";
    EXPECT_FALSE(exists(path("Old Notes.txt")));
    EXPECT_EQ(readFile(trash + "/files/Old Notes.txt"), "old");
    const QByteArray info = readFile(trash + "/info/Old Notes.txt.trashinfo");
    EXPECT_TRUE(info.startsWith("[Trash Info]")) << info.constData();
    EXPECT_TRUE(info.contains("DeletionDate="));
    EXPECT_TRUE(info.contains("Path=")) << info.constData();

    const auto error = failureOf([&] { manager.deleteItems({url(path("Old Notes.txt"))}, false); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, int(PlatformError::NoSuchFile));
}

TEST_F(FileOperationsTest, permanentDeleteStopsAtTheFirstFailure)
{
    const QString tree = makeTree("first");
    writeFile(path("third.txt"), "3");

    const auto error = failureOf([&] {
        manager.deleteItems({url(tree), url(path("second-missing")), url(path("third.txt"))}, true);
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, int(PlatformError::NoSuchFile));
    EXPECT_FALSE(exists(tree));
    EXPECT_EQ(readFile(path("third.txt")), "3");
    manager.deleteItems({}, true);
}

// A link to a folder lists as a folder; deleting or trashing it takes the link away and
// never what lies in the folder it points to.
TEST_F(FileOperationsTest, deletingALinkToAFolderLeavesTheFolder)
{
    for (const bool permanently : {true, false}) {
        const QString target = path(permanently ? "kept-a" : "kept-b");
        writeFile(target + "/inside.txt", "in");
        const QString link = path(permanently ? "link-a" : "link-b");
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);

        manager.deleteItems({url(link)}, permanently);
        EXPECT_FALSE(QFileInfo(link).isSymLink()) << permanently;
        EXPECT_EQ(readFile(target + "/inside.txt"), "in") << permanently;
    }
}

} // namespace

// A Cancel for good (a chat's or workflow's stop) made before a copy or move starts ends it
// untouched; a plain Cancel left from an earlier run does not stop the next one.
TEST_F(FileOperationsTest, aCancelForGoodReachesARunThatHasNotStarted)
{
    struct Case
    {
        const char *name;
        bool forGood;
        bool moving;
        bool arrives;
    };
    const Case cases[] = {
        {"copy after a Cancel for good", true, false, false},
        {"move after a Cancel for good", true, true, false},
        {"copy after an earlier run's Cancel", false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FileOperationsManager operations;
        const QString source = makeTree(QStringLiteral("Source %1").arg(c.name));
        const QString target = path(QStringLiteral("Target %1").arg(c.name));
        ASSERT_TRUE(QDir().mkpath(target));
        if (c.forGood)
            operations.cancelForGood();
        else
            operations.setShouldCancelOperation(true);
        if (c.moving)
            operations.moveItems({url(source)}, url(target));
        else
            operations.copyItems({url(source)}, url(target));
        EXPECT_EQ(QFileInfo::exists(target + '/' + QFileInfo(source).fileName()), c.arrives);
        EXPECT_TRUE(QFileInfo::exists(source));
    }
}
