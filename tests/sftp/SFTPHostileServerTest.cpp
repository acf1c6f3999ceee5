#include "HostileServerFixture.h"

#include "sftp/SFTPRemoteName.h"
#include "sftp/SFTPSession.h"
#include "support/EventLoop.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <filesystem>

#include <unistd.h>


class SFTPHostileServerTest : public HostileServerTest
{
public:
    static void SetUpTestSuite() { ::unlink("/tmp/velmora-hostile-absolute.txt"); }

protected:
    void TearDown() override
    {
        HostileServerTest::TearDown();
        // Names that are not UTF-8 cannot be removed through QDir: the folder goes by its bytes.
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(localDir.path()).toStdString()), ignored);
    }

    QTemporaryDir localDir;
};

// A reply the client cannot make sense of leaves nothing on the channel to trust (what follows a
// wrong length is read as the next message; a flood of answers to requests never made goes on),
// and a server whose SFTP program ended answers nothing more: the request fails with the reason,
// the connection counts as lost at once, and the next request fails without waiting for it.
TEST_F(SFTPHostileServerTest, RepliesThatBreakTheProtocolEndTheConnectionWithAClearError)
{
    SFTPManager::setTimeouts(3000, 600000);
    const QString malformed = QStringLiteral("The server sent a malformed SFTP message (");
    const struct {
        const char *mode;
        QString reason; // how the error begins
    } cases[] = {
        {"unknown-id", malformed + "Unknown request ID"},
        {"unknown-id-flood", malformed + "Unknown request ID"},
        {"wrong-type", malformed + "Unsupported message back"},
        {"length-too-large", malformed + "Invalid sftp packet size"},
        {"length-zero", malformed + "Invalid sftp packet size"},
        {"count-too-large", malformed + "Couldn't parse the SFTP attributes"},
        {"count-zero", malformed + "Count of files sent by the server is zero"},
        {"string-too-long", malformed + "Couldn't parse the SFTP attributes"},
        {"handle-too-long", malformed + "a handle of 1000000 bytes"},
        {"hang-up", "The server closed the SFTP channel"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        const SFTPConnection made = connectAs(c.mode, "/");
        const QFuture<SFTPResult<QList<SFTPFileItem>>> listing = manager().listDirectory("/bad", made.id);
        ASSERT_TRUE(waitForFuture(listing));
        ASSERT_FALSE(listing.result().ok());
        const QString error = listing.result().errorDescription();
        EXPECT_TRUE(error.startsWith("Operation failed: " + c.reason)) << error.toStdString();
        EXPECT_TRUE(waitUntil([&] {
            return manager().connectionState(made.id) == SFTPConnectionState::error("Connection lost");
        })) << manager().connectionState(made.id).message().toStdString();
        const QFuture<SFTPResult<QList<SFTPFileItem>>> next = manager().listDirectory("/hostile", made.id);
        ASSERT_TRUE(waitForFuture(next));
        EXPECT_EQ(next.result().error(), SFTPError::notConnected());
        EXPECT_TRUE(waitForFuture(manager().disconnect(made.id)));
        EXPECT_EQ(manager().connectionState(made.id), SFTPConnectionState::disconnected());
    }
}

// What a download reads is what it asked for, and no more than the server's size allows: more
// bytes than asked for end the connection; a size no file has, with contents without end, stops
// at the allowance. No file is left either way.
TEST_F(SFTPHostileServerTest, ADownloadTakesNoMoreThanItAskedFor)
{
    SFTPManager::setTimeouts(3000, 600000);
    const struct {
        const char *mode;
        QString reason;
        bool lost;
    } cases[] = {
        {"read-too-much",
         "The server sent a malformed SFTP message (Received a too big DATA packet from sftp server: 40000 and asked "
         "for 21)",
         true},
        {"handle-too-long", "The server sent a malformed SFTP message (a handle of 1000000 bytes)", true},
        {"size-too-large",
         QStringLiteral("The file is larger than the server reported (-1 bytes); the download stopped after %1 bytes")
             .arg(SFTPSession::growthAllowance(0) - 1),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        const SFTPConnection made = connectAs(c.mode, "/");
        const QFuture<SFTPResult<>> fetched =
            manager().downloadFile("/big.bin", QUrl::fromLocalFile(localDir.filePath("big.bin")), made.id);
        ASSERT_TRUE(waitForFuture(fetched));
        EXPECT_EQ(fetched.result().errorDescription().toStdString(), ("Operation failed: " + c.reason).toStdString());
        EXPECT_TRUE(treeOf(localDir.path()).empty()) << "neither the file nor its temporary copy";
        EXPECT_EQ(manager().connectionState(made.id) == SFTPConnectionState::error("Connection lost"), c.lost);
        waitForFuture(manager().disconnect(made.id));
    }
}

// A listing whose names cannot all be names of one folder: a folder download writes only inside
// the chosen folder and names every entry it had to pass over.
TEST_F(SFTPHostileServerTest, AFolderDownloadOfNamesThatCannotBeUsedStaysInsideAndNamesThem)
{
    const SFTPConnection made = connectAs("plain");
    const QFuture<SFTPResult<>> fetched =
        manager().downloadDirectory("/hostile", QUrl::fromLocalFile(localDir.filePath("in/target")), made.id);
    ASSERT_TRUE(waitForFuture(fetched));
    ASSERT_FALSE(fetched.result().ok());
    const QString error = fetched.result().errorDescription();
    EXPECT_TRUE(error.startsWith("Operation failed: 7 items could not be downloaded: ")) << error.toStdString();
    for (const QString &refused : hostileNamesRefused())
        EXPECT_TRUE(error.contains(refused)) << refused.toStdString() << " in " << error.toStdString();
    EXPECT_EQ(treeOf(localDir.path()), hostileTreeArrived("in/target"));
    EXPECT_FALSE(QFile::exists("/tmp/velmora-hostile-absolute.txt"));
    EXPECT_EQ(readFile(localDir.filePath("in/target/plain.txt")), "contents of /hostile/plain.txt\n");
}

// A listing that never ends, of names as long as a message holds: the names' memory has a limit
// like their number, and the listing stops there on the server's connection too.
TEST_F(SFTPHostileServerTest, AListingWithoutEndOfLongNamesStopsAtItsLimit)
{
    const SFTPConnection made = connectAs("long-names", "/");
    const QFuture<SFTPResult<QList<SFTPFileItem>>> listing = manager().listDirectory("/endless", made.id);
    ASSERT_TRUE(waitForFuture(listing));
    const QString error = listing.result().errorDescription();
    EXPECT_TRUE(error.startsWith(QStringLiteral("Operation failed: The server listed names of more than %1 bytes in all; "
                                                "the listing stopped after ")
                                     .arg(SFTPSession::maxListedNameBytes)))
        << error.toStdString();
    EXPECT_TRUE(waitUntil([&] { return journal().contains("close /endless"); }));
    const QFuture<SFTPResult<QList<SFTPFileItem>>> next = manager().listDirectory("/", made.id);
    ASSERT_TRUE(waitForFuture(next));
    EXPECT_TRUE(next.result().ok()) << "the connection stays usable";
}
// A folder that holds a folder without end: a download or a delete goes so deep and no deeper
// (each level had a frame of the worker's stack, and the worker ran out of it).
TEST_F(SFTPHostileServerTest, AFolderTreeWithoutEndIsTakenOnlySoDeep)
{
    const SFTPConnection made = connectAs("plain", "/");
    QString deepest = QStringLiteral("d");
    for (int level = 1; level < SFTPSession::maxFolderDepth; ++level)
        deepest += QStringLiteral("/d");
    const QFuture<SFTPResult<>> fetched =
        manager().downloadDirectory("/deep", QUrl::fromLocalFile(localDir.filePath("deep")), made.id);
    ASSERT_TRUE(waitForFuture(fetched));
    EXPECT_EQ(fetched.result().errorDescription().toStdString(),
              QStringLiteral("Operation failed: 1 item could not be downloaded: %1/d (more than %2 folders deep; not "
                             "downloaded)")
                  .arg(deepest)
                  .arg(SFTPSession::maxFolderDepth)
                  .toStdString());
    EXPECT_TRUE(QFileInfo(localDir.filePath("deep/" + deepest)).isDir());

    const QFuture<SFTPResult<>> removed = manager().remove("/deep", made.id);
    ASSERT_TRUE(waitForFuture(removed));
    EXPECT_EQ(removed.result().errorDescription().toStdString(),
              QStringLiteral("Operation failed: /deep/%1/d: more than %2 folders deep; not removed")
                  .arg(deepest)
                  .arg(SFTPSession::maxFolderDepth)
                  .toStdString());
    EXPECT_TRUE(waitForFuture(manager().listDirectory("/", made.id))) << "the connection stays usable";
}

// A server that answers every read with one byte: the download goes on (each answer is an
// answer), and a Cancel stops it at once, not after the rest of each request's range.
TEST_F(SFTPHostileServerTest, ADownloadThatTricklesInStopsAtACancel)
{
    const SFTPConnection made = connectAs("trickle", "/");
    const SFTPCancelFlag cancel = makeCancelFlag();
    std::atomic<qint64> received{0};
    const QFuture<SFTPResult<>> fetched = manager().downloadFile(
        "/big.bin", QUrl::fromLocalFile(localDir.filePath("big.bin")), made.id,
        [&](const SFTPTransferProgress &progress) { received = progress.bytesTransferred; }, cancel);
    ASSERT_TRUE(waitUntil([&] { return received > 10; }));
    cancel->store(true);
    ASSERT_TRUE(waitForFuture(fetched, 20000)) << "still going after " << received << " bytes";
    EXPECT_EQ(fetched.result().error(), SFTPError::transferCancelled());
    EXPECT_TRUE(treeOf(localDir.path()).empty()) << "neither the file nor its temporary copy";
}

// A server may answer a read with less than was asked for (some give at most a few KB): the
// download asks for the rest, and gets every byte in its place.
TEST_F(SFTPHostileServerTest, ADownloadFromAServerThatAnswersWithLessGetsTheWholeFile)
{
    const SFTPConnection made = connectAs("short-reads", "/");
    const QFuture<SFTPResult<>> fetched =
        manager().downloadFile("/big.bin", QUrl::fromLocalFile(localDir.filePath("big.bin")), made.id);
    ASSERT_TRUE(waitForFuture(fetched));
    ASSERT_TRUE(fetched.result().ok()) << fetched.result().errorDescription().toStdString();
    QByteArray expected(1 << 20, '\0');
    for (int i = 0; i < expected.size(); ++i)
        expected[i] = char((i * 7 + (i >> 11)) & 0xFF);
    EXPECT_TRUE(readFile(localDir.filePath("big.bin")) == expected);
}

// An upload is refused a handle longer than the protocol allows, as the listing and the download
// are: it would go with every write.
TEST_F(SFTPHostileServerTest, AnUploadRefusesAHandleLongerThanTheProtocolAllows)
{
    const SFTPConnection made = connectAs("handle-too-long", "/");
    writeFile(localDir.filePath("sent.bin"), QByteArray(100000, 's'));
    const QFuture<SFTPResult<>> sent =
        manager().uploadFile(QUrl::fromLocalFile(localDir.filePath("sent.bin")), "/up/sent.bin", made.id);
    ASSERT_TRUE(waitForFuture(sent));
    EXPECT_EQ(sent.result().errorDescription().toStdString(),
              "Operation failed: The server sent a malformed SFTP message (a handle of 100000 bytes)");
}
