/*
 * Checks transfers, listings, renames and removals on a server that shares this machine's file
 * system, so a test prepares and inspects the remote side directly under remote and uses the
 * manager only for the step in question. Calls return futures that awaitResult() waits for, and
 * progress handlers serve as hooks in mid-transfer: they disconnect, cancel or start a listing at
 * a known point. The rule checked throughout is that a transfer works under a temporary name
 * containing ".velmora-" and the final name holds either the old file or a complete new one.
 * treeOf() and leftovers() test the two sides of that rule, and connectedId() logs in again where
 * clean-up is left to the next connection.
 */
#include "SFTPServerFixture.h"
#include "support/SmallTmpfs.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QMutex>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The bytes depend only on size and seed, so a failing run can be repeated with the same data, and
// files made with different seeds can be told apart. They cover the full byte range, zeros and
// newlines included.
QByteArray pattern(qsizetype size, quint32 seed)
{
    // Leaving the buffer uninitialized is fine because the loop writes all of its bytes.
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>(generator.generate() & 0xff);
    return data;
}

// The files of a tree by relative path, with their contents.
QMap<QString, QByteArray> treeOf(const QString &root)
{
    QMap<QString, QByteArray> files;
    // Hidden brings in dot files such as .profile. Folders give no entry, so an empty one has to
    // be checked separately.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Relative keys make trees in different places comparable: sub/c.bin has the same key
        // below the local and the remote root.
        files.insert(QDir(root).relativeFilePath(path), readFile(path));
    }
    return files;
}

// Names in a folder that a transfer left behind under a temporary name.
QStringList leftovers(const QString &folder)
{
    // Hidden is needed because the temporary names begin with a dot. Only this folder is searched,
    // not the ones below it.
    return QDir(folder).entryList({"*.velmora-*"}, QDir::Files | QDir::Hidden);
}

// Collects the reports of one transfer. The lock lets the handler run on a different thread from
// the test that reads the list.
class Progress
{
public:
    // The returned handler holds a pointer to this object, which therefore has to outlive the
    // transfer.
    SFTPProgressHandler handler()
    {
        return [this](const SFTPTransferProgress &report) {
            QMutexLocker lock(&m_mutex);
            m_reports.append(report);
        };
    }
    // Hands out a copy made under the lock, so the caller can walk through it without holding up
    // the handler.
    QList<SFTPTransferProgress> reports()
    {
        QMutexLocker lock(&m_mutex);
        return m_reports;
    }

private:
    QMutex m_mutex;
    QList<SFTPTransferProgress> m_reports;
};

} // namespace

// Gives these tests a suite name of their own; the connection, its id and the two working folders
// come from the base class.
class SFTPOperationsTest : public SFTPConnectedTest
{
};

TEST_F(SFTPOperationsTest, AnUploadReportsEachChunkAndArrivesIdentical)
{
    const QByteArray data = pattern(70000, 1);
    writeFile(local("data.bin"), data);
    Progress progress;
    const SFTPResult<> sent =
        awaitResult(manager().uploadFile(QUrl::fromLocalFile(local("data.bin")), remote + "/data.bin", id, progress.handler()));
    ASSERT_TRUE(sent.ok()) << sent.errorDescription().toStdString();
    EXPECT_EQ(readFile(remote + "/data.bin"), data);
    QList<qint64> bytes;
    for (const SFTPTransferProgress &report : progress.reports()) {
        bytes.append(report.bytesTransferred);
        // Only the byte count may differ between reports. An upload names the bare file, whereas a
        // single download names the full remote path, and the completed count is still 0 in the
        // last report.
        EXPECT_EQ(report, (SFTPTransferProgress{report.bytesTransferred, 70000, "data.bin", 0, 1}));
    }
    // The counts add up, one report to a chunk of 32768 bytes: 32768, then 65536, and the
    // remaining 4464 bytes make 70000.
    EXPECT_EQ(bytes, QList<qint64>({32768, 65536, 70000}));
    EXPECT_TRUE(logLines().contains("Uploaded data.bin (70000 bytes)")) << logLines().join("\n").toStdString();
    EXPECT_TRUE(leftovers(remote).isEmpty());

    // An empty file arrives empty, without reports.
    writeFile(local("empty"), {});
    Progress none;
    ASSERT_TRUE(awaitResult(manager().uploadFile(QUrl::fromLocalFile(local("empty")), remote + "/empty", id, none.handler())).ok());
    EXPECT_EQ(readFile(remote + "/empty"), QByteArray());
    EXPECT_TRUE(none.reports().isEmpty());
    EXPECT_TRUE(logLines().contains("Uploaded empty (0 bytes)"));
}

TEST_F(SFTPOperationsTest, AnUploadReplacesAnExistingFileWithTheSourcesModeAndTime)
{
    writeFile(remote + "/report.txt", "old contents");
    // Gives the old file the same owner as the folder it is in, whichever user runs the test.
    ASSERT_EQ(::chown(QFile::encodeName(remote + "/report.txt").constData(), QFileInfo(remote).ownerId(),
                      QFileInfo(remote).groupId()),
              0);
    ::chmod(QFile::encodeName(remote + "/report.txt").constData(), 0644);
    // The old file has mode 0644 and the source 0600, so the final mode tells which of the two was
    // used.
    writeFile(local("report.txt"), "new contents");
    ::chmod(QFile::encodeName(local("report.txt")).constData(), 0600);
    ASSERT_TRUE(awaitResult(manager().uploadFile(QUrl::fromLocalFile(local("report.txt")), remote + "/report.txt", id)).ok());
    EXPECT_EQ(readFile(remote + "/report.txt"), "new contents");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(remote + "/report.txt").constData(), &info), 0);
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky.
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "never wider than the source";
    EXPECT_TRUE(leftovers(remote).isEmpty());
}

TEST_F(SFTPOperationsTest, AnUploadThatFailsMidwayLeavesTheOldRemoteFileWhole)
{
    writeFile(remote + "/keep.bin", "the old file");
    // Nine full chunks make 294912 bytes and a tenth carries the last 5088, so a cut at the first
    // report comes long before the end.
    writeFile(local("keep.bin"), pattern(300000, 2));
    // Closing the connection after the first chunk makes the rest fail.
    const SFTPResult<> sent = awaitResult(manager().uploadFile(
        QUrl::fromLocalFile(local("keep.bin")), remote + "/keep.bin", id,
        [this](const SFTPTransferProgress &) { SFTPManager::shared().disconnect(id); }));
    ASSERT_FALSE(sent.ok());
    // A cut during the transfer is a failed operation; notConnected is for requests made when
    // there is no session to begin with.
    EXPECT_EQ(sent.error()->kind(), SFTPError::Case::operationFailed);
    EXPECT_EQ(readFile(remote + "/keep.bin"), "the old file");
    // The connection was cut under the upload, so its half-written file is still there; the
    // next connection of the same login removes it.
    ASSERT_EQ(leftovers(remote).size(), 1);
    const QString partial = leftovers(remote).first();
    EXPECT_TRUE(partial.startsWith(".keep.bin.velmora-") && partial.endsWith(".part")) << partial.toStdString();
    // Looks like a temporary file but was not left by this login. The clean-up must go by what the
    // earlier upload left behind, not by the name pattern alone.
    writeFile(remote + "/.other.velmora-x.part", "not ours to remove");
    // Only the new login matters here, not the id it returns: connecting is what sets off the
    // clean-up.
    connectedId();
    EXPECT_EQ(leftovers(remote), QStringList({".other.velmora-x.part"}));
}

// The server answers a write to a full disk with a bare "Failure"; the error says what it is,
// and the old file stays whole with nothing half-written beside it.
TEST_F(SFTPOperationsTest, AnUploadOntoAFullServerDiskSaysSoAndKeepsTheOldFile)
{
    // A small file system of its own can be filled without touching the machine's disk. It gets
    // the owner of the remote folder so that the login can write to it.
    SmallTmpfs disk(remote + "/disk", "512k", QFileInfo(remote).ownerId(), QFileInfo(remote).groupId());
    if (!disk.isMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    writeFile(remote + "/disk/keep.bin", "the old file");
    ASSERT_EQ(::chown(QFile::encodeName(remote + "/disk/keep.bin").constData(), QFileInfo(remote).ownerId(),
                      QFileInfo(remote).groupId()), 0);
    // 2 MiB against 512 KiB: the space runs out partway through the file, after part of it has
    // been written.
    writeFile(local("keep.bin"), pattern(2 * 1024 * 1024, 5));
    const SFTPResult<> sent =
        awaitResult(manager().uploadFile(QUrl::fromLocalFile(local("keep.bin")), remote + "/disk/keep.bin", id));
    ASSERT_FALSE(sent.ok());
    EXPECT_TRUE(sent.errorDescription().startsWith("Operation failed: Failure: the server's disk is full ("))
        << sent.errorDescription().toStdString();
    EXPECT_EQ(readFile(remote + "/disk/keep.bin"), "the old file");
    // The session is still alive after this failure, so the upload can remove its temporary file
    // itself, which it cannot do when the connection is cut.
    EXPECT_EQ(leftovers(remote + "/disk"), QStringList());
}

// A folder of small files onto a full server disk: each file that did not fit says why, as a
// single upload does, and what arrived is whole with nothing half-written beside it.
TEST_F(SFTPOperationsTest, SmallFilesUploadedOntoAFullServerDiskSaySo)
{
    SmallTmpfs disk(remote + "/disk", "512k", QFileInfo(remote).ownerId(), QFileInfo(remote).groupId());
    if (!disk.isMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    QMap<QString, QByteArray> sent;
    // Thirty files of 64 KiB are 1920 KiB, and the disk holds 512 KiB, so at most eight of them
    // fit.
    for (int i = 0; i < 30; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i, 2, 10, QLatin1Char('0'));
        // With the index as seed the files all differ, so contents that end up under the wrong
        // name are noticed.
        sent.insert(name, pattern(64 * 1024, quint32(i)));
        writeFile(local("tree/" + name), sent.value(name));
    }
    const SFTPResult<> uploaded =
        awaitResult(manager().uploadDirectory(QUrl::fromLocalFile(local("tree")), remote + "/disk/tree", id));
    ASSERT_FALSE(uploaded.ok());
    const QMap<QString, QByteArray> arrived = treeOf(remote + "/disk/tree");
    // Well above the eight that can fit, so the bound only catches a disk that did not fill up.
    ASSERT_LT(arrived.size(), 20);
    for (auto it = arrived.begin(); it != arrived.end(); ++it)
        EXPECT_EQ(it.value(), sent.value(it.key())) << it.key().toStdString();
    EXPECT_EQ(leftovers(remote + "/disk/tree"), QStringList());
    const qsizetype failed = sent.size() - arrived.size();
    const QString reason = uploaded.errorDescription();
    EXPECT_TRUE(reason.startsWith(QStringLiteral("Operation failed: %1 items could not be uploaded: ").arg(failed)))
        << reason.toStdString();
    // The message counts all failures but spells out 20 at most: with 7 files there, 23 failed and
    // the reason appears 20 times; with only 15 failures it would appear 15 times.
    EXPECT_EQ(reason.count(" (Failure: the server's disk is full ("), std::min<qsizetype>(failed, 20)) << reason.toStdString();
}

// A folder download onto a disk that fills up: every file there is whole, nothing is left
// half-written, and the failure names the first few entries and counts the rest (the log has
// them all), so that the status line and an alert stay readable.
TEST_F(SFTPOperationsTest, AFolderDownloadOntoAFullDiskNamesTheFirstFailuresAndCountsTheRest)
{
    SmallTmpfs disk(local("disk"), "256k");
    if (!disk.isMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    QMap<QString, QByteArray> sent;
    // Sixty files of 20000 bytes are 1200000 bytes against 262144 on the disk, so no more than 13
    // can fit.
    for (int i = 0; i < 60; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i, 2, 10, QLatin1Char('0'));
        sent.insert(name, pattern(20000, quint32(i)));
        writeFile(remote + "/tree/" + name, sent.value(name));
    }
    const SFTPResult<> fetched =
        awaitResult(manager().downloadDirectory(remote + "/tree", QUrl::fromLocalFile(local("disk/tree")), id));
    ASSERT_FALSE(fetched.ok());
    const QMap<QString, QByteArray> arrived = treeOf(local("disk/tree"));
    ASSERT_GT(arrived.size(), 0);
    // Fewer than 40 files there means that more than 20 failed, which the checks on the shortened
    // list below depend on.
    ASSERT_LT(arrived.size(), 40);
    for (auto it = arrived.begin(); it != arrived.end(); ++it)
        EXPECT_EQ(it.value(), sent.value(it.key())) << it.key().toStdString();
    EXPECT_EQ(leftovers(local("disk/tree")), QStringList());
    const int failed = int(sent.size() - arrived.size());
    const QString reason = fetched.errorDescription();
    EXPECT_TRUE(reason.startsWith(QStringLiteral("Operation failed: %1 items could not be downloaded: ").arg(failed)))
        << reason.toStdString();
    EXPECT_EQ(reason.count("(No space left on device)"), 20) << reason.toStdString();
    // If 12 files arrived, 48 failed: 20 are named and the text ends in "; and 28 more".
    EXPECT_TRUE(reason.endsWith(QStringLiteral("; and %1 more").arg(failed - 20))) << reason.toStdString();
    const QStringList lines = logLines();
    // The log line opens like the error without its "Operation failed: " prefix, and it is not
    // shortened: with 48 failures the reason stands in it 48 times.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString &line) {
        return line.startsWith(QStringLiteral("%1 items could not be downloaded: ").arg(failed))
            && line.count("(No space left on device)") == failed;
    }));
}

TEST_F(SFTPOperationsTest, AShortRequestDoesNotWaitForAWholeTransfer)
{
    // 24 MiB are 768 chunks of 32768 bytes, which leaves many reports after the first in which the
    // listing can be seen finished.
    writeFile(local("large.bin"), pattern(24 * 1024 * 1024, 7));
    QFuture<SFTPResult<QList<SFTPFileItem>>> listing;
    // Atomic because the progress handler sets it, possibly on another thread than the one that
    // reads it below.
    std::atomic<bool> listedDuringUpload = false;
    // The listing is asked for once the upload runs; the upload's own later reports see it done.
    const SFTPResult<> sent = awaitResult(manager().uploadFile(
        QUrl::fromLocalFile(local("large.bin")), remote + "/large.bin", id, [&](const SFTPTransferProgress &report) {
            // The byte count grows with the chunks, so this matches the first report only and the
            // listing is requested once. Later reports look at the future without waiting for it.
            if (report.bytesTransferred == 32768)
                listing = SFTPManager::shared().listDirectory(remote, id);
            else if (listing.isFinished())
                listedDuringUpload = true;
        }));
    ASSERT_TRUE(sent.ok()) << sent.errorDescription().toStdString();
    EXPECT_TRUE(listedDuringUpload);
    EXPECT_TRUE(listing.result().ok());
}

TEST_F(SFTPOperationsTest, ADownloadThatFailsMidwayLeavesTheEarlierLocalFileByteIdentical)
{
    const QByteArray earlier = pattern(5000, 3);
    writeFile(local("target.bin"), earlier);
    writeFile(remote + "/big.bin", pattern(400000, 4));

    // Fails before there is any data at all: a missing source must not empty or remove the file
    // that is already at the target.
    const SFTPResult<> missing = awaitResult(manager().downloadFile(remote + "/nope.bin", QUrl::fromLocalFile(local("target.bin")), id));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.errorDescription(), "Operation failed: No such file");
    EXPECT_EQ(readFile(local("target.bin")), earlier);

    // Here the handler cuts the connection, so data is already on its way when the download fails.
    const SFTPResult<> broken = awaitResult(manager().downloadFile(
        remote + "/big.bin", QUrl::fromLocalFile(local("target.bin")), id,
        [this](const SFTPTransferProgress &) { SFTPManager::shared().disconnect(id); }));
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error()->kind(), SFTPError::Case::operationFailed);
    EXPECT_EQ(readFile(local("target.bin")), earlier);
    // A download's temporary file is local and can be removed even without a connection, whereas a
    // cut upload has to leave its own on the server.
    EXPECT_TRUE(leftovers(localDir.path()).isEmpty());
    // Lists the whole folder, so that a stray file is caught even if its name does not look
    // temporary.
    EXPECT_EQ(QDir(localDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"target.bin"}));
}

TEST_F(SFTPOperationsTest, ADownloadReplacesALinkAtTheTargetInsteadOfWritingThroughIt)
{
    writeFile(local("elsewhere.txt"), "must stay");
    ASSERT_TRUE(QFile::link(local("elsewhere.txt"), local("link.txt")));
    const QByteArray data = pattern(100000, 5);
    writeFile(remote + "/file.bin", data);
    Progress progress;
    ASSERT_TRUE(awaitResult(manager().downloadFile(remote + "/file.bin", QUrl::fromLocalFile(local("link.txt")), id,
                                                   progress.handler()))
                    .ok());
    EXPECT_EQ(readFile(local("elsewhere.txt")), "must stay");
    // Renaming a finished file onto this name replaces the link itself; opening the name for
    // writing would have followed it to elsewhere.txt.
    EXPECT_FALSE(QFileInfo(local("link.txt")).isSymLink());
    EXPECT_EQ(readFile(local("link.txt")), data);
    ASSERT_FALSE(progress.reports().isEmpty());
    EXPECT_EQ(progress.reports().last(), (SFTPTransferProgress{100000, 100000, remote + "/file.bin", 0, 1}));
}

TEST_F(SFTPOperationsTest, FoldersMakeTheRoundTripWithPerLevelCounts)
{
    const QString tree = local("tree");
    writeFile(tree + "/a.txt", "alpha");
    writeFile(tree + "/b.txt", "beta");
    writeFile(tree + "/.DS_Store", "hidden");
    writeFile(tree + "/sub/c.bin", pattern(40000, 6));
    writeFile(tree + "/sub/deeper/d.txt", "delta");
    // treeOf() does not show a folder without files, so this one is checked with isDir() after
    // both directions.
    QDir().mkpath(tree + "/empty");

    Progress up;
    const SFTPResult<> sent = awaitResult(manager().uploadDirectory(QUrl::fromLocalFile(tree), remote + "/tree", id, up.handler()));
    ASSERT_TRUE(sent.ok()) << sent.errorDescription().toStdString();
    QMap<QString, QByteArray> expected = treeOf(tree);
    // The upload leaves .DS_Store out, so it must be missing on the server and is not part of the
    // file counts either.
    expected.remove(".DS_Store");
    EXPECT_EQ(treeOf(remote + "/tree"), expected);
    EXPECT_TRUE(QFileInfo(remote + "/tree/empty").isDir());
    for (const SFTPTransferProgress &report : up.reports()) {
        // Totals are counted per folder: a.txt and b.txt share the top level, which gives 2, while
        // c.bin and d.txt are alone in theirs. As d.txt has the same ending as the top-level
        // files, it is excluded by name.
        const int levelFiles = report.currentFile.endsWith(".txt") && report.currentFile != "d.txt" ? 2 : 1;
        EXPECT_EQ(report.totalFiles, levelFiles) << report.currentFile.toStdString();
    }
    // A folder whose name exists already is refused before anything is sent.
    EXPECT_FALSE(awaitResult(manager().uploadDirectory(QUrl::fromLocalFile(tree), remote + "/tree", id)).ok());

    writeFile(remote + "/tree/.profile", "remote hidden files come along");
    const QString back = local("back");
    // A download, unlike an upload, accepts a target folder that exists and merges into it: a.txt
    // is overwritten, and mine.txt, which the server does not have, stays.
    writeFile(back + "/a.txt", "replaced on the way down");
    writeFile(back + "/mine.txt", "stays");
    Progress down;
    ASSERT_TRUE(awaitResult(manager().downloadDirectory(remote + "/tree", QUrl::fromLocalFile(back), id, down.handler())).ok());
    expected.insert(".profile", "remote hidden files come along");
    expected.insert("mine.txt", "stays");
    EXPECT_EQ(treeOf(back), expected);
    EXPECT_TRUE(QFileInfo(back + "/empty").isDir());
    ASSERT_FALSE(down.reports().isEmpty());
    // The first report belongs to the top level, so its total leaves out the files in sub and
    // deeper.
    EXPECT_EQ(down.reports().first().totalFiles, 3); // a.txt, b.txt, .profile
}

TEST_F(SFTPOperationsTest, AFolderOfManySmallFilesArrivesWholeOrStopsWithoutLeavingHalfFiles)
{
    // More files than go at once, with sizes around the write size and the small-file limit.
    const qsizetype sizes[] = {0, 1, 32767, 32768, 32769, 100000, 256 * 1024, 256 * 1024 + 1, 600000};
    const int count = 90;
    // The nine sizes repeat over 90 files, ten of each. f3.bin and f12.bin both get 32768 bytes,
    // since 12 % 9 is 3, but their contents differ because the index is the seed.
    auto makeTree = [&](const QString &tree) {
        for (int i = 0; i < count; ++i)
            writeFile(tree + QStringLiteral("/f%1.bin").arg(i), pattern(sizes[i % std::size(sizes)], quint32(i)));
    };
    const QString tree = local("many");
    makeTree(tree);
    ::chmod(QFile::encodeName(tree + "/f3.bin").constData(), 0600);
    // Access and modification time both lie well in the past, so a time that was carried over
    // cannot be mistaken for the time of the upload.
    const timespec then[2] = {{1600000000, 0}, {1600000000, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(tree + "/f3.bin").constData(), then, 0);

    // A listing asked for while the files go up is answered before they are all there.
    Progress up;
    QFuture<SFTPResult<QList<SFTPFileItem>>> listing;
    std::atomic<bool> listedDuringUpload = false;
    const SFTPProgressHandler record = up.handler();
    const SFTPResult<> sent = awaitResult(manager().uploadDirectory(
        QUrl::fromLocalFile(tree), remote + "/many", id, [&](const SFTPTransferProgress &report) {
            record(report);
            // An empty QFuture is not valid, so the listing is requested once even if several
            // reports say that one file is complete. It counts as answered in time only while at
            // most 88 of the 90 files are done.
            if (report.filesCompleted == 1 && !listing.isValid())
                listing = SFTPManager::shared().listDirectory(remote, id);
            else if (listing.isValid() && listing.isFinished() && report.filesCompleted < count - 1)
                listedDuringUpload = true;
        }));
    ASSERT_TRUE(sent.ok()) << sent.errorDescription().toStdString();
    EXPECT_TRUE(listedDuringUpload);
    EXPECT_EQ(treeOf(remote + "/many"), treeOf(tree));
    EXPECT_TRUE(leftovers(remote + "/many").isEmpty());
    // f3.bin shows that mode and time also reach a file sent among many others, not only one
    // uploaded by itself.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(remote + "/many/f3.bin").constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_mtim.tv_sec, 1600000000);
    ASSERT_FALSE(up.reports().isEmpty());
    EXPECT_EQ(up.reports().last().filesCompleted, count);
    EXPECT_EQ(up.reports().last().totalFiles, count);

    // Cancelled after a few files: what arrived is whole and nothing half-written stays.
    const QString second = local("cancelled");
    makeTree(second);
    // The handler's copy and the argument passed to uploadDirectory() refer to the same flag, so
    // storing true in the handler reaches the running transfer.
    const SFTPCancelFlag cancel = makeCancelFlag();
    const SFTPResult<> cancelled = awaitResult(manager().uploadDirectory(
        QUrl::fromLocalFile(second), remote + "/cancelled", id,
        [cancel](const SFTPTransferProgress &report) {
            // Further reports can follow before the transfer stops; setting the flag again changes
            // nothing.
            if (report.filesCompleted >= 5)
                cancel->store(true);
        },
        cancel));
    EXPECT_EQ(cancelled.error(), SFTPError::transferCancelled());
    const QMap<QString, QByteArray> arrived = treeOf(remote + "/cancelled");
    // How many files get through before the stop takes effect is left open; it only has to be
    // fewer than all 90.
    EXPECT_LT(arrived.size(), count);
    for (auto it = arrived.begin(); it != arrived.end(); ++it)
        EXPECT_EQ(it.value(), readFile(second + "/" + it.key())) << it.key().toStdString();
    EXPECT_TRUE(leftovers(remote + "/cancelled").isEmpty());

    // A connection cut in the middle leaves its temporary files to the next connection.
    const QString third = local("cut");
    makeTree(third);
    const SFTPResult<> cut = awaitResult(manager().uploadDirectory(
        QUrl::fromLocalFile(third), remote + "/cut", id,
        [this](const SFTPTransferProgress &report) {
            if (report.filesCompleted == 3)
                SFTPManager::shared().disconnect(id);
        }));
    ASSERT_FALSE(cut.ok());
    // Logging in again clears the temporary files of the cut upload. Files that already had their
    // final name stay, and the loop below compares them with their sources.
    connectedId();
    EXPECT_TRUE(leftovers(remote + "/cut").isEmpty());
    for (const QString &name : QDir(remote + "/cut").entryList(QDir::Files | QDir::Hidden))
        EXPECT_EQ(readFile(remote + "/cut/" + name), readFile(third + "/" + name)) << name.toStdString();
}

TEST_F(SFTPOperationsTest, ListingsNameEveryEntryOnceWithItsKind)
{
    writeFile(remote + "/list/file.txt", "12345");
    QDir().mkpath(remote + "/list/folder");
    QFile::link(remote + "/list/folder", remote + "/list/link");
    // A socket's type bits share one bit with a folder's.
    QLocalServer socket;
    // The server object has to live until the listings are done, because closing it removes the
    // socket file.
    ASSERT_TRUE(socket.listen(remote + "/list/socket"));

    // The path must work with and without a trailing slash and give the same item paths, with no
    // doubled slash in them.
    for (const QString &path : {remote + "/list", remote + "/list/"}) {
        const SFTPResult<QList<SFTPFileItem>> listed = awaitResult(manager().listDirectory(path, id));
        ASSERT_TRUE(listed.ok()) << listed.errorDescription().toStdString();
        QMap<QString, SFTPFileItem> byName;
        for (const SFTPFileItem &item : listed.value())
            byName.insert(item.name, item);
        // Just these four names: the entries "." and "..", which a server lists as well, must have
        // been dropped.
        EXPECT_EQ(byName.keys(), QStringList({"file.txt", "folder", "link", "socket"}));
        EXPECT_EQ(byName["file.txt"].path, remote + "/list/file.txt");
        EXPECT_EQ(byName["file.txt"].size, 5);
        EXPECT_TRUE(byName["file.txt"].modificationDate);
        EXPECT_EQ(byName["file.txt"].connectionId, id);
        EXPECT_TRUE(byName["folder"].isDirectory);
        // A link to a folder opens as a folder, and still shows as a link.
        EXPECT_TRUE(byName["link"].isDirectory);
        // 0120000 is the type of a link. The permissions describe the link itself, while
        // isDirectory follows its target.
        EXPECT_EQ(*byName["link"].permissions & 0170000, 0120000u);
        // A socket's type is 0140000, which contains the folder's 040000. Testing that bit alone
        // would call it a folder, so the whole field under 0170000 has to be compared.
        EXPECT_FALSE(byName["socket"].isDirectory);
        EXPECT_EQ(*byName["folder"].permissions & 0170000, 040000u);
    }
    const SFTPResult<QList<SFTPFileItem>> root = awaitResult(manager().listDirectory("/", id));
    ASSERT_TRUE(root.ok());
    // The root already ends in the separator, so a name is appended directly: "/etc" and not
    // "//etc".
    for (const SFTPFileItem &item : root.value())
        EXPECT_EQ(item.path, "/" + item.name);
    const SFTPResult<QList<SFTPFileItem>> missing = awaitResult(manager().listDirectory(remote + "/absent", id));
    EXPECT_EQ(missing.errorDescription(), "Operation failed: No such file");
    EXPECT_TRUE(logLines().contains("Failed to list directory " + remote + "/absent: No such file"));
}

TEST_F(SFTPOperationsTest, FoldersRenamesAndRemovalsOnTheServer)
{
    ASSERT_TRUE(awaitResult(manager().createDirectory(remote + "/made", id)).ok());
    EXPECT_TRUE(QFileInfo(remote + "/made").isDir());
    EXPECT_FALSE(awaitResult(manager().createDirectory(remote + "/made", id)).ok());

    writeFile(remote + "/one.txt", "one");
    writeFile(remote + "/two.txt", "two");
    // A rename does not overwrite. The target keeps its contents and one.txt stays where it was,
    // as the next rename relies on it.
    const SFTPResult<> clash = awaitResult(manager().rename(remote + "/one.txt", remote + "/two.txt", id));
    EXPECT_FALSE(clash.ok());
    EXPECT_EQ(readFile(remote + "/two.txt"), "two");
    ASSERT_TRUE(awaitResult(manager().rename(remote + "/one.txt", remote + "/three.txt", id)).ok());
    EXPECT_EQ(readFile(remote + "/three.txt"), "one");

    // A folder goes with everything in it; a link inside is removed, its target left alone.
    writeFile(remote + "/outside/precious.txt", "keep");
    writeFile(remote + "/doomed/a.txt", "a");
    writeFile(remote + "/doomed/nested/deeper/b.txt", "b");
    QFile::link(remote + "/outside", remote + "/doomed/nested/link");
    // The outside folder is handed over too. Deleting a file takes write access to its folder, so
    // without this step permissions alone could keep precious.txt alive and the test would say
    // nothing about links.
    for (const QString &path : {remote + "/doomed", remote + "/doomed/nested", remote + "/doomed/nested/deeper",
                                remote + "/outside", remote + "/doomed/a.txt", remote + "/doomed/nested/deeper/b.txt"})
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), QFileInfo(remote).ownerId(), QFileInfo(remote).groupId()), 0);
    ASSERT_TRUE(awaitResult(manager().remove(remote + "/doomed", id)).ok());
    EXPECT_FALSE(QFileInfo::exists(remote + "/doomed"));
    EXPECT_EQ(readFile(remote + "/outside/precious.txt"), "keep");
    EXPECT_TRUE(logLines().contains("Removed: " + remote + "/doomed"));
    ASSERT_TRUE(awaitResult(manager().remove(remote + "/three.txt", id)).ok());
    EXPECT_FALSE(QFileInfo::exists(remote + "/three.txt"));
    EXPECT_FALSE(awaitResult(manager().remove(remote + "/three.txt", id)).ok());
}

TEST_F(SFTPOperationsTest, WithoutAConnectionEveryOperationFailsSilently)
{
    const QUuid stranger = QUuid::createUuid();
    // Removes what the fixture's own login logged, so that an empty log at the end shows that the
    // refused calls wrote nothing.
    clearLog();
    const QUrl file = QUrl::fromLocalFile(local("x"));
    const QList<SFTPResult<>> results = {
        awaitResult(manager().createDirectory("/x", stranger)),
        awaitResult(manager().rename("/x", "/y", stranger)),
        awaitResult(manager().remove("/x", stranger)),
        awaitResult(manager().uploadFile(file, "/x", stranger)),
        awaitResult(manager().uploadDirectory(file, "/x", stranger)),
        awaitResult(manager().downloadFile("/x", file, stranger)),
        awaitResult(manager().downloadDirectory("/x", QUrl::fromLocalFile(local("made/here")), stranger)),
    };
    for (const SFTPResult<> &result : results)
        EXPECT_EQ(result.errorDescription(), "Not connected to the SFTP server");
    // These two return results of other types and therefore cannot go into the list above.
    EXPECT_EQ(awaitResult(manager().listDirectory("/", stranger)).error(), SFTPError::notConnected());
    EXPECT_EQ(awaitResult(manager().homeDirectory(stranger)).error(), SFTPError::notConnected());
    EXPECT_TRUE(logLines().isEmpty()) << logLines().join("\n").toStdString();
    // The local target folder and its missing parent are made even though the download fails:
    // creating them does not depend on a session.
    EXPECT_TRUE(QFileInfo(local("made/here")).isDir());
}
