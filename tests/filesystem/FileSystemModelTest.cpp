#include "filesystem/FileSystemModel.h"
#include "filesystem/IconCacheManager.h"
#include "support/BindMount.h"
#include "support/EventLoop.h"
#include "support/TempHome.h"
#include "support/UnansweredMount.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>

namespace {

constexpr uid_t NobodyId = 65534;

class FileSystemModelTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Readable by an unprivileged child process.
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    }

    QString path(const QString &relative) const { return dir.filePath(relative); }
    QUrl url(const QString &relative = {}) const
    {
        return QUrl::fromLocalFile(relative.isEmpty() ? dir.path() : path(relative));
    }

    void write(const QString &relative, qsizetype bytes = 0, mode_t mode = 0644)
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(relative);
        file.write(QByteArray(bytes, 'x'));
        file.close();
        ::chmod(QFile::encodeName(path(relative)).constData(), mode);
    }
    void mkdir(const QString &relative, mode_t mode = 0755)
    {
        ASSERT_TRUE(QDir().mkpath(path(relative)));
        ::chmod(QFile::encodeName(path(relative)).constData(), mode);
    }
    void symlink(const QString &target, const QString &relative)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(relative)).constData()), 0);
    }

    static const FileItem *find(const QList<FileItem> &items, const QString &name)
    {
        for (const FileItem &item : items) {
            if (item.name == name)
                return &item;
        }
        return nullptr;
    }
    static QStringList names(const QList<FileItem> &items)
    {
        QStringList result;
        for (const FileItem &item : items)
            result << item.name;
        return result;
    }
    // Entry names in the order the file system gives them.
    static QStringList readdirOrder(const QString &folder)
    {
        QStringList result;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext())
            result << QFileInfo(it.next()).fileName();
        return result;
    }
    static FilePermissions accessAnswers(const QString &file)
    {
        const QByteArray native = QFile::encodeName(file);
        return {::access(native.constData(), R_OK) == 0, ::access(native.constData(), W_OK) == 0,
                ::access(native.constData(), X_OK) == 0};
    }

    // Entries whose access differs by owner, group and mode.
    void makePermissionTree()
    {
        const struct {
            const char *name;
            mode_t mode;
            uid_t uid;
            gid_t gid;
        } files[] = {
            {"none", 0000, 0, 0},           {"read-only", 0444, 0, 0},        {"write-only", 0222, 0, 0},
            {"exec-only", 0111, 0, 0},      {"all", 0777, 0, 0},              {"owner-rw", 0600, 0, 0},
            {"nobody-r", 0400, NobodyId, 0}, {"nobody-x", 0100, NobodyId, 0}, {"group-rw", 0060, 0, NobodyId},
            {"other-r", 0604, 0, NobodyId},
        };
        for (const auto &f : files) {
            write(f.name, 3, f.mode);
            [[maybe_unused]] const int ignored = ::chown(QFile::encodeName(path(f.name)).constData(), f.uid, f.gid);
        }
    }

    QTemporaryDir dir;
};

// Runs `body` in a child process that dropped to uid/gid nobody; its exit code is returned,
// or -1 when privileges could not be dropped.
int runAsNobody(const std::function<int()> &body)
{
    if (::geteuid() != 0)
        return -1;
    // No background icon work may hold a lock across the fork.
    IconCacheManager::shared().waitForPrecaching();
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(NobodyId) != 0 || ::setuid(NobodyId) != 0)
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 100)
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

TEST_F(FileSystemModelTest, ListsEveryEntryWithItsFacts)
{
    write("notes.TXT", 12);
    write(".profile", 3);
    write("listed-hidden.png", 1);
    write(".hidden");
    {
        QFile hiddenList(path(".hidden"));
        ASSERT_TRUE(hiddenList.open(QIODevice::WriteOnly));
        hiddenList.write("listed-hidden.png\n");
    }
    write("tool.sh", 5, 0755);
    mkdir("photos.zip");
    write("photos.zip/inside.jpg", 100);
    symlink("photos.zip", "link-to-folder");

    struct timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 500'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path("notes.TXT")).constData(), times, 0), 0);

    FileSystemModel model;
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-5);
    const DirectoryListingResult result = model.loadDirectory(url());
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(model.currentDirectory(), url());
    EXPECT_EQ(names(model.items()), readdirOrder(dir.path()));
    EXPECT_EQ(result.items(), model.items());

    const FileItem *notes = find(model.items(), "notes.TXT");
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->url(), url("notes.TXT"));
    EXPECT_EQ(notes->size, 12);
    EXPECT_EQ(notes->kind, FileKind::document());
    EXPECT_FALSE(notes->isDirectory);
    EXPECT_FALSE(notes->isHidden);
    EXPECT_EQ(notes->dateModified, QDateTime::fromMSecsSinceEpoch(1'600'000'000'500LL, Qt::UTC));
    EXPECT_GE(notes->dateCreated, before);
    EXPECT_TRUE(notes->tags.isEmpty());
    EXPECT_FALSE(notes->gitStatus.has_value());
    EXPECT_FALSE(notes->icon.isNull());

    EXPECT_TRUE(find(model.items(), ".profile")->isHidden);
    EXPECT_TRUE(find(model.items(), ".hidden")->isHidden);
    EXPECT_TRUE(find(model.items(), "listed-hidden.png")->isHidden);

    const FileItem *folder = find(model.items(), "photos.zip");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isDirectory);
    EXPECT_EQ(folder->kind, FileKind::folder());
    EXPECT_EQ(folder->size, 0);
    EXPECT_EQ(folder->icon.cacheKey(), IconCacheManager::shared().folderIcon().cacheKey());

    const FileItem *link = find(model.items(), "link-to-folder");
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isSymbolicLink);
    EXPECT_EQ(link->permissions, accessAnswers(path("link-to-folder")));

    EXPECT_EQ(find(model.items(), "tool.sh")->permissions, accessAnswers(path("tool.sh")));
}

// A folder holding the mount point of a file system whose server no longer answers (a network
// or FUSE mount whose server went away), in the test's own mount namespace.
class FileSystemModelMountTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::optional<QString> why = UnansweredMount::enterPrivateMountNamespace())
            GTEST_SKIP() << why->toStdString();
        ASSERT_TRUE(folder.isValid());
        mount = std::make_unique<UnansweredMount>(folder.path() + QStringLiteral("/Net"));
        if (!mount->isMounted())
            GTEST_SKIP() << mount->failure().toStdString();
        mount->failOnReleaseOrAfter(std::chrono::seconds(10));
    }

    QTemporaryDir folder;
    std::unique_ptr<UnansweredMount> mount;
};

// The folder is listed whole, the mount point among its folders, and measured (another file
// system is no part of its size), while the mount still holds every question put to it.
TEST_F(FileSystemModelMountTest, AMountPointThatDoesNotAnswerHoldsUpNothingOfItsFolder)
{
    {
        QFile file(folder.path() + QStringLiteral("/notes.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("notes");
    }
    std::future<DirectoryListingResult> listing = std::async(std::launch::async, [&] {
        return FileSystemModel::listDirectory(QUrl::fromLocalFile(folder.path()));
    });
    const DirectoryListingResult result = listing.get();
    std::future<qint64> size = std::async(std::launch::async, [&] {
        return FileSystemModel::folderSize(QUrl::fromLocalFile(folder.path()), nullptr);
    });
    EXPECT_EQ(size.get(), 5);
    mount->release();
    EXPECT_FALSE(mount->releasedLate()) << "the listing waited for the mount";
    ASSERT_TRUE(result);
    QStringList names;
    for (const FileItem &item : result.items()) {
        names.append(item.name);
        EXPECT_EQ(item.isMountPoint, item.name == QStringLiteral("Net")) << item.name.toStdString();
        if (item.name == QStringLiteral("Net")) {
            EXPECT_TRUE(item.isDirectory);
            EXPECT_TRUE(item.tags.isEmpty());
        }
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Net"), QStringLiteral("notes.txt")}));
}

// A folder size the mount holds for good: the model (a pane, a tab) goes without waiting.
TEST_F(FileSystemModelMountTest, AModelGoesWithoutWaitingForASizeTheMountHolds)
{
    auto model = std::make_unique<FileSystemModel>();
    model->calculateFolderSize(QUrl::fromLocalFile(mount->path()), [](qint64) {});
    ASSERT_TRUE(UnansweredMount::waitForAThreadWaitingInIt(std::chrono::seconds(5)));
    model.reset();
    mount->release();
    EXPECT_FALSE(mount->releasedLate()) << "the model's end waited for the mount";
}

// A link stands for what it points to, as /bin -> usr/bin does: the folder it names
// is a folder, a file its size; the link shows its emblem. A dangling link is a small file.
TEST_F(FileSystemModelTest, LinksAreListedAsWhatTheyPointTo)
{
    mkdir("usr/bin");
    write("usr/bin/tool", 10);
    write("data.txt", 3000);
    symlink("usr/bin", "bin");
    symlink("bin", "bin-again");
    symlink("data.txt", "data-link.txt");
    symlink("missing", "dangling");

    FileSystemModel model;
    ASSERT_TRUE(model.loadDirectory(url()).isSuccess());
    const struct {
        const char *name;
        bool isDirectory;
        FileKind kind;
        qint64 size;
    } cases[] = {
        {"bin", true, FileKind::folder(), 0},
        {"bin-again", true, FileKind::folder(), 0},
        {"data-link.txt", false, FileKind::document(), 3000},
        {"dangling", false, FileKind::other({}), 7},
    };
    const FileItem *plainFolder = find(model.items(), "usr");
    ASSERT_TRUE(plainFolder);
    EXPECT_FALSE(plainFolder->isSymbolicLink);
    for (const auto &c : cases) {
        const FileItem *item = find(model.items(), c.name);
        ASSERT_TRUE(item) << c.name;
        EXPECT_TRUE(item->isSymbolicLink) << c.name;
        EXPECT_EQ(item->isDirectory, c.isDirectory) << c.name;
        EXPECT_EQ(item->kind, c.kind) << c.name;
        EXPECT_EQ(item->size, c.size) << c.name;
        // The link's own icon, not the shared folder picture.
        EXPECT_NE(item->icon.cacheKey(), IconCacheManager::shared().folderIcon().cacheKey()) << c.name;
        EXPECT_FALSE(item->icon.pixmap(32).isNull()) << c.name;
    }

    // The item of a single path says the same.
    const std::optional<FileItem> bin = model.makeFileItem(url("bin"));
    ASSERT_TRUE(bin);
    EXPECT_TRUE(bin->isDirectory);
    EXPECT_TRUE(bin->isSymbolicLink);
    // Its size is that of the folder it points to.
    EXPECT_EQ(FileSystemModel::folderSize(url("bin")), 10);
}

TEST_F(FileSystemModelTest, ReadsTagsFromTheExtendedAttribute)
{
    write("tagged.txt");
    const QByteArray native = QFile::encodeName(path("tagged.txt"));
    const QByteArray value = "Red,Work ,,Ünïcode";
    if (::setxattr(native.constData(), "user.xdg.tags", value.constData(), value.size(), 0) != 0)
        GTEST_SKIP() << "the temporary file system refuses user extended attributes";

    FileSystemModel model;
    ASSERT_TRUE(model.loadDirectory(url()).isSuccess());
    EXPECT_EQ(find(model.items(), "tagged.txt")->tags, QStringList({"Red", "Work", "Ünïcode"}));
    const std::optional<FileItem> single = model.makeFileItem(url("tagged.txt"));
    ASSERT_TRUE(single);
    EXPECT_EQ(single->tags, QStringList({"Red", "Work", "Ünïcode"}));
}

TEST_F(FileSystemModelTest, PermissionsAreWhatAccessAnswersForTheCurrentUser)
{
    makePermissionTree();
    mkdir("locked-dir", 0000);
    mkdir("search-only-dir", 0711);
    write("search-only-dir/inner.txt", 7);
    symlink("all", "link-to-all");
    symlink("missing", "dangling");

    const auto mismatches = [this] {
        FileSystemModel model;
        if (!model.loadDirectory(url()).isSuccess())
            return QStringList{"listing failed"};
        QStringList wrong;
        for (const FileItem &item : model.items()) {
            if (item.permissions != accessAnswers(item.url().toLocalFile())
                || model.makePermissions(item.url()) != item.permissions)
                wrong << item.name;
        }
        // The entry of a folder that may be searched but not read is still described.
        const std::optional<FileItem> inner = model.makeFileItem(url("search-only-dir/inner.txt"));
        if (!inner || inner->size != 7 || inner->permissions != accessAnswers(path("search-only-dir/inner.txt")))
            wrong << "search-only-dir/inner.txt";
        return wrong;
    };
    EXPECT_EQ(mismatches(), QStringList());

    const int child = runAsNobody([&] { return mismatches().isEmpty() ? 0 : 1; });
    if (child < 0)
        GTEST_SKIP() << "cannot switch to an unprivileged user";
    EXPECT_EQ(child, 0) << "permissions computed as nobody differ from access(2)";
}

TEST_F(FileSystemModelTest, UnreadableFolderFailsWithPermissionDeniedAndKeepsState)
{
    mkdir("open");
    write("open/a.txt");
    mkdir("locked", 0700);
    write("locked/secret.txt");

    const int child = runAsNobody([&] {
        FileSystemModel model;
        if (!model.loadDirectory(url("open")).isSuccess())
            return 1;
        const QList<FileItem> before = model.items();
        const DirectoryListingResult result = model.loadDirectory(url("locked"));
        if (result.isSuccess() || result.error().errorCase() != FileSystemError::Case::PermissionDenied)
            return 2;
        if (result.error().errorMessage() != "Permission denied accessing: " + path("locked"))
            return 3;
        return (model.currentDirectory() == url("open") && model.items() == before) ? 0 : 4;
    });
    if (child < 0)
        GTEST_SKIP() << "cannot switch to an unprivileged user";
    EXPECT_EQ(child, 0);
}

TEST_F(FileSystemModelTest, FailedListingsKeepTheFormerState)
{
    write("file.txt");
    mkdir("empty");

    FileSystemModel model;
    ASSERT_TRUE(model.loadDirectory(url()).isSuccess());
    const QList<FileItem> before = model.items();

    const struct {
        QUrl target;
        FileSystemError::Case expected;
    } failures[] = {
        {url("file.txt"), FileSystemError::Case::InvalidPath},
        {url("missing"), FileSystemError::Case::NotFound},
        {QUrl("https://example.com/folder"), FileSystemError::Case::NotFound},
    };
    for (const auto &failure : failures) {
        const DirectoryListingResult result = model.loadDirectory(failure.target);
        ASSERT_FALSE(result.isSuccess()) << qPrintable(failure.target.toString());
        EXPECT_EQ(result.error().errorCase(), failure.expected) << qPrintable(failure.target.toString());
        EXPECT_EQ(model.currentDirectory(), url());
        EXPECT_EQ(model.items(), before);
    }
    EXPECT_EQ(model.loadDirectory(url("missing")).error().errorMessage(),
              "File or directory not found: " + path("missing"));

    const DirectoryListingResult empty = model.loadDirectory(url("empty"));
    ASSERT_TRUE(empty.isSuccess());
    EXPECT_TRUE(empty.items().isEmpty());
    EXPECT_EQ(model.currentDirectory(), url("empty"));
}

TEST_F(FileSystemModelTest, LargeFolderKeepsTheFileSystemOrder)
{
    mkdir("big");
    for (int i = 0; i < 5000; ++i)
        QFile(path(QStringLiteral("big/f%1.%2").arg(i).arg(i % 3 ? "txt" : "png"))).open(QIODevice::WriteOnly);

    FileSystemModel model;
    const DirectoryListingResult result = model.loadDirectory(url("big"));
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(names(result.items()), readdirOrder(path("big")));
    const FileItem *png = find(result.items(), "f0.png");
    const FileItem *png2 = find(result.items(), "f3.png");
    ASSERT_TRUE(png && png2);
    EXPECT_EQ(png->icon.cacheKey(), png2->icon.cacheKey());
    EXPECT_EQ(png->kind, FileKind::image());
}

TEST_F(FileSystemModelTest, WatchedFolderReportsABurstOfChangesOnce)
{
    FileSystemModel model;
    int calls = 0;
    model.startWatching(url(), [&] { ++calls; });
    ASSERT_TRUE(model.isWatching());

    // The event loop does not run during the burst, so however slow the machine, every change
    // is made before the watch's window can start or close.
    for (int i = 0; i < 4; ++i)
        write(QStringLiteral("burst%1.txt").arg(i), 10);
    QFile::remove(path("burst0.txt"));
    QFile::rename(path("burst1.txt"), path("renamed.txt"));
    EXPECT_EQ(calls, 0);

    ASSERT_TRUE(waitUntil([&] { return calls > 0; }, 3000));
    spinEventLoop(1500);
    EXPECT_EQ(calls, 1);
}

TEST_F(FileSystemModelTest, RestartingTheWatchKeepsOnlyTheNewFolderAndClosure)
{
    mkdir("first");
    mkdir("second");
    FileSystemModel model;
    int firstCalls = 0;
    int secondCalls = 0;
    model.startWatching(url("first"), [&] { ++firstCalls; });
    model.startWatching(url("second"), [&] { ++secondCalls; });
    EXPECT_EQ(model.watchedPath(), path("second"));

    write("first/a.txt");
    write("second/b.txt");
    ASSERT_TRUE(waitUntil([&] { return secondCalls > 0; }, 3000));
    spinEventLoop(1300);
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(secondCalls, 1);

    // A folder that cannot be watched leaves the model unwatched, without a report.
    model.startWatching(url("missing"), [&] { ++firstCalls; });
    EXPECT_FALSE(model.isWatching());
}

TEST_F(FileSystemModelTest, FolderSizeCountsVisibleRegularFilesWithoutFollowingLinks)
{
    mkdir("tree/sub/deeper");
    write("tree/a.bin", 10);
    write("tree/sub/b.bin", 20);
    write("tree/sub/deeper/c.bin", 5);
    write("tree/.secret", 1000);
    write("tree/.cache/big", 5000);
    write("tree/sub/listed", 300);
    write("tree/sub/.hidden", 0);
    {
        QFile hiddenList(path("tree/sub/.hidden"));
        ASSERT_TRUE(hiddenList.open(QIODevice::WriteOnly));
        hiddenList.write("listed\n");
    }
    write("outside/huge", 100000);
    symlink(path("outside"), "tree/link-to-outside");
    symlink(path("outside/huge"), "tree/link-to-huge");
    symlink("..", "tree/sub/loop");
    mkdir("empty");
    mkdir("only-hidden");
    write("only-hidden/.x", 50);

    EXPECT_EQ(FileSystemModel::folderSize(url("tree")), 35);
    EXPECT_EQ(FileSystemModel::folderSize(url("empty")), 0);
    EXPECT_EQ(FileSystemModel::folderSize(url("only-hidden")), 0);
    EXPECT_EQ(FileSystemModel::folderSize(url("missing")), 0);
}

TEST_F(FileSystemModelTest, FolderSizesStayOnTheFolderFileSystem)
{
    write("tree/own.bin", 10);
    write("mounted-store/elsewhere.bin", 4000);
    mkdir("tree/mount");
    BindMount other(path("mounted-store"), path("tree/mount"), {});
    if (!other.isMounted())
        GTEST_SKIP() << "needs a file system mounted inside the folder: " << qPrintable(other.failure());
    EXPECT_EQ(FileSystemModel::folderSize(url("tree")), 10);
    EXPECT_EQ(FileSystemModel::folderSize(url("tree/mount")), 4000); // asked for itself, it counts

    // Pseudo file systems hold no one's data: sysfs files all claim 4096 bytes.
    if (QFileInfo(QStringLiteral("/sys/kernel")).isDir()) {
        EXPECT_EQ(FileSystemModel::folderSize(QUrl::fromLocalFile(QStringLiteral("/sys/kernel"))), 0);
    }
}

TEST_F(FileSystemModelTest, CalculatedSizesComeBackLaterAndAreCachedForGood)
{
    mkdir("folder");
    write("folder/a", 40);

    FileSystemModel model;
    std::optional<qint64> first;
    model.calculateFolderSize(url("folder"), [&](qint64 size) { first = size; });
    EXPECT_FALSE(first.has_value()); // never on the caller's stack when not cached
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
    EXPECT_EQ(*first, 40);
    EXPECT_EQ(model.folderSizeCache().value(url("folder")), 40);

    write("folder/b", 60);
    std::optional<qint64> second;
    model.calculateFolderSize(url("folder"), [&](qint64 size) { second = size; });
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, 40);
}

TEST_F(FileSystemModelTest, SearchFindsNamesCaseInsensitivelyAtAnyDepthInWalkOrder)
{
    write("README.md");
    write("src/thread.c");
    write("src/main.c");
    write(".git/readme-hidden");
    write("docs/deep/er/Already.txt");
    write("Ünread.txt");
    write("other/readme/inner-read.txt");
    write("target/read-inside-link.txt");
    symlink(path("target"), "src/link-read");
    symlink("..", "docs/loop");

    const QList<FileItem> hits = FileSystemModel::searchItems("READ", url());
    QStringList expected;
    std::function<void(const QString &)> walk = [&](const QString &folder) {
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            if (info.fileName().toLower().contains("read"))
                expected << info.filePath();
            if (info.isDir() && !info.isSymLink())
                walk(info.filePath());
        }
    };
    walk(dir.path());

    QStringList found;
    for (const FileItem &item : hits)
        found << item.url().toLocalFile();
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(found.contains(path("README.md")));
    EXPECT_TRUE(found.contains(path("src/thread.c")));
    EXPECT_TRUE(found.contains(path("src/link-read")));
    EXPECT_FALSE(found.contains(path("src/link-read/read-inside-link.txt")));
    EXPECT_TRUE(found.contains(path(".git/readme-hidden")));
    EXPECT_TRUE(found.contains(path("Ünread.txt")));
    for (const FileItem &item : hits)
        EXPECT_FALSE(item.gitStatus.has_value());
}

TEST_F(FileSystemModelTest, SearchAnswersOnTheGuiThread)
{
    write("a/needle.txt");
    FileSystemModel model;
    std::optional<QList<FileItem>> results;
    bool onMainThread = false;
    model.search("NEEDLE", url(), [&](QList<FileItem> items) {
        onMainThread = QThread::currentThread() == qApp->thread();
        results = std::move(items);
    });
    ASSERT_TRUE(waitUntil([&] { return results.has_value(); }));
    EXPECT_TRUE(onMainThread);
    ASSERT_EQ(results->size(), 1);
    EXPECT_EQ(results->first().name, "needle.txt");

    std::optional<QList<FileItem>> none;
    model.search("x", url("missing"), [&](QList<FileItem> items) { none = std::move(items); });
    ASSERT_TRUE(waitUntil([&] { return none.has_value(); }));
    EXPECT_TRUE(none->isEmpty());
}

TEST_F(FileSystemModelTest, AClosedModelNeverCallsBack)
{
    for (int i = 0; i < 200; ++i)
        write(QStringLiteral("d%1/file%1.txt").arg(i), 1);

    int calls = 0;
    for (int round = 0; round < 20; ++round) {
        auto model = std::make_unique<FileSystemModel>();
        model->search("file", url(), [&](QList<FileItem>) { ++calls; });
        model->calculateFolderSize(url(), [&](qint64) { ++calls; });
        if (round % 2)
            QThread::msleep(2); // sometimes let the task start first
        model.reset();
    }
    spinEventLoop(300);
    EXPECT_EQ(calls, 0);
}
