#include "SFTPServerFixture.h"
#include "platform/NativePath.h"
#include "platform/NotificationHub.h"
#include "sftp/SFTPRemoteName.h"
#include "sftp/SFTPSession.h"
#include "support/EventLoop.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTcpServer>
#include <QTemporaryDir>

#include <filesystem>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray bytesOf(const QString &path) { return QFile::encodeName(path); }

struct stat statOf(const QByteArray &path)
{
    struct stat info {};
    ::lstat(path.constData(), &info);
    return info;
}

void setTime(const QString &path, time_t seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, bytesOf(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

// A port on loopback where nothing listens.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

class SFTPFaultsTest : public SFTPConnectedTest
{
protected:
    void TearDown() override
    {
        SFTPManager::setTimeouts(20000, 10000);
        SFTPConnectedTest::TearDown();
        // Names that are not UTF-8 cannot be removed through QDir: the folder goes by its bytes.
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(bytesOf(localDir.path()).toStdString()), ignored);
    }

};

TEST_F(SFTPFaultsTest, AFolderUploadSendsLinksAsLinksAndNeverReadsThroughThem)
{
    writeFile(local("outside/secret.txt"), "the password file");
    writeFile(local("tree/a.txt"), "alpha");
    writeFile(local("tree/sub/b.txt"), "beta");
    ASSERT_TRUE(QFile::link(local("outside/secret.txt"), local("tree/passwd")));
    ASSERT_TRUE(QFile::link(local("outside"), local("tree/folder-link")));
    ASSERT_EQ(::symlink("dangling-target", bytesOf(local("tree/dangling")).constData()), 0);

    const SFTPResult<> sent = awaitResult(manager().uploadDirectory(QUrl::fromLocalFile(local("tree")), remote + "/tree", id));
    ASSERT_TRUE(sent.ok()) << sent.errorDescription().toStdString();
    EXPECT_EQ(readFile(remote + "/tree/a.txt"), "alpha");
    EXPECT_EQ(readFile(remote + "/tree/sub/b.txt"), "beta");
    const struct {
        const char *name;
        QString target;
    } links[] = {
        {"passwd", local("outside/secret.txt")},
        {"folder-link", local("outside")},
        {"dangling", "dangling-target"},
    };
    for (const auto &link : links) {
        const QString path = remote + "/tree/" + link.name;
        EXPECT_TRUE(S_ISLNK(statOf(bytesOf(path)).st_mode)) << link.name;
        EXPECT_EQ(QFile::symLinkTarget(path), QFileInfo(link.target).isAbsolute() ? link.target : QFileInfo(path).dir().filePath(link.target))
            << link.name;
    }
}

TEST_F(SFTPFaultsTest, PermissionBitsAndTimesAreKeptBothWays)
{
    const time_t then = 1600000000;
    writeFile(local("up/key.txt"), "private");
    writeFile(local("up/shared/notes.txt"), "notes");
    ::chmod(bytesOf(local("up/key.txt")).constData(), 0600);
    ::chmod(bytesOf(local("up/shared")).constData(), 0750);
    ::chmod(bytesOf(local("up")).constData(), 0700);
    setTime(local("up/key.txt"), then);
    setTime(local("up/shared/notes.txt"), then + 1);
    setTime(local("up/shared"), then + 2);
    setTime(local("up"), then + 3);
    ASSERT_TRUE(awaitResult(manager().uploadDirectory(QUrl::fromLocalFile(local("up")), remote + "/up", id)).ok());

    // The server side: a .ssh folder as a user has it.
    writeFile(remote + "/home/.ssh/authorized_keys", "ssh-ed25519 AAAA");
    writeFile(remote + "/home/.ssh/config", "Host *");
    for (const QString &path : {remote + "/home", remote + "/home/.ssh", remote + "/home/.ssh/authorized_keys",
                                remote + "/home/.ssh/config"})
        ownedByServer(path);
    ::chmod(bytesOf(remote + "/home/.ssh/authorized_keys").constData(), 0600);
    ::chmod(bytesOf(remote + "/home/.ssh/config").constData(), 0640);
    ::chmod(bytesOf(remote + "/home/.ssh").constData(), 0700);
    setTime(remote + "/home/.ssh/authorized_keys", then + 10);
    setTime(remote + "/home/.ssh", then + 11);
    ASSERT_TRUE(awaitResult(manager().downloadDirectory(remote + "/home", QUrl::fromLocalFile(local("down")), id)).ok());
    ASSERT_TRUE(awaitResult(manager().downloadFile(remote + "/home/.ssh/authorized_keys",
                                                   QUrl::fromLocalFile(local("single")), id))
                    .ok());

    const struct {
        QString path;
        mode_t mode;
        time_t modified;
    } cases[] = {
        {remote + "/up", 0700, then + 3},
        {remote + "/up/key.txt", 0600, then},
        {remote + "/up/shared", 0750, then + 2},
        {remote + "/up/shared/notes.txt", 0644, then + 1},
        {local("down/.ssh"), 0700, then + 11},
        {local("down/.ssh/authorized_keys"), 0600, then + 10},
        {local("down/.ssh/config"), 0640, 0},
        {local("single"), 0600, then + 10},
    };
    for (const auto &c : cases) {
        const struct stat info = statOf(bytesOf(c.path));
        EXPECT_EQ(info.st_mode & 07777, c.mode) << c.path.toStdString();
        if (c.modified) {
            EXPECT_EQ(info.st_mtim.tv_sec, c.modified) << c.path.toStdString();
        }
    }
}

TEST_F(SFTPFaultsTest, AStalledServerBecomesConnectionLostAndClosingReallyDisconnects)
{
    SFTPManager::setTimeouts(1500, 600000);
    QList<SFTPConnectionState> states;
    QObject observer;
    NotificationHub::shared().observe(SFTPManager::stateChangedNotification, &observer,
                                      [&](const NotificationHub::Notification &note) {
                                          if (note.userInfo.value("connectionId").value<QUuid>() == id)
                                              states.append(note.userInfo.value("state").value<SFTPConnectionState>());
                                      });
    server->stopConnections();
    const SFTPResult<QList<SFTPFileItem>> listed = awaitResult(manager().listDirectory(remote, id));
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(manager().connectionState(id), SFTPConnectionState::error("Connection lost"));
    ASSERT_TRUE(waitUntil([&] { return !states.isEmpty(); }));
    EXPECT_EQ(states.last(), SFTPConnectionState::error("Connection lost"));
    // Nothing is left waiting on the stopped server: the next request fails at once.
    EXPECT_EQ(awaitResult(manager().listDirectory(remote, id)).error(), SFTPError::notConnected());
    waitForFuture(manager().disconnect(id));
    EXPECT_EQ(manager().connectionState(id), SFTPConnectionState::disconnected());
}

TEST_F(SFTPFaultsTest, AQuietConnectionToAStalledServerIsFoundLostByItsKeepAlive)
{
    SFTPManager::setTimeouts(1500, 200);
    server->stopConnections();
    // Nobody asks anything: the keep-alive alone finds out.
    EXPECT_TRUE(waitUntil([&] { return manager().connectionState(id) == SFTPConnectionState::error("Connection lost"); }, 60000));
}

TEST_F(SFTPFaultsTest, ConnectionErrorsAreShownAsThemselves)
{
    const struct {
        QString host;
        qint64 port;
        QString text;
    } cases[] = {
        {server->host(), closedPort(), "Connection refused"},
        {"no-such-host.invalid", 22, "could not be found"},
    };
    // An attempt that met an unknown host key first: its key must not answer for the later ones.
    SFTPConnection connection = connectionFor();
    QFile::remove(tempHome.home() + "/.ssh/known_hosts");
    ASSERT_FALSE(connectServer(connection, server->password()).ok());
    ASSERT_TRUE(manager().lastHostKeyCheck(connection.id));
    for (const auto &c : cases) {
        connection.host = c.host;
        connection.port = c.port;
        const SFTPResult<> connected = connectServer(connection, server->password());
        ASSERT_FALSE(connected.ok());
        EXPECT_EQ(connected.error()->kind(), SFTPError::Case::connectionFailed) << c.host.toStdString();
        EXPECT_TRUE(connected.errorDescription().contains(c.text)) << connected.errorDescription().toStdString();
        EXPECT_FALSE(manager().lastHostKeyCheck(connection.id)) << "no key was seen on this attempt";
    }
}

TEST_F(SFTPFaultsTest, ConnectingToAServerThatNeverSpeaksCanBeCancelled)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    SFTPConnection connection = connectionFor();
    connection.port = silent.serverPort();
    QFuture<SFTPResult<>> connecting = manager().connect(connection, server->password());
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections() || silent.waitForNewConnection(10); }));
    manager().cancelConnect(connection.id);
    const SFTPResult<> result = awaitResult(connecting);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.errorDescription().contains("Cancelled")) << result.errorDescription().toStdString();
    EXPECT_EQ(manager().connectionState(connection.id), SFTPConnectionState::disconnected())
        << "stopped by the user, not failed";
}

TEST_F(SFTPFaultsTest, NamesThatAreNotTextAreListedDownloadedAndDeletedExactly)
{
    const QByteArray raw = "caf\xe9 \xff.txt";
    const QByteArray remotePath = bytesOf(remote) + '/' + raw;
    const int fd = ::open(remotePath.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "bytes", 5), 5);
    ::close(fd);
    ASSERT_EQ(::lchown(remotePath.constData(), QFileInfo(remote).ownerId(), QFileInfo(remote).groupId()), 0);

    const SFTPResult<QList<SFTPFileItem>> listed = awaitResult(manager().listDirectory(remote, id));
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.value().size(), 1);
    const SFTPFileItem item = listed.value().first();
    EXPECT_EQ(SFTPRemoteName::encode(item.name), raw);
    EXPECT_EQ(SFTPRemoteName::display(item.name), "caf\\xE9 \\xFF.txt");

    const QString target = SFTPManager::localPath(QUrl::fromLocalFile(localDir.path())) + '/' + item.name;
    ASSERT_TRUE(awaitResult(manager().downloadFile(item.path, SFTPManager::localUrl(target), id)).ok());
    const int copy = ::open((bytesOf(localDir.path()) + '/' + raw).constData(), O_RDONLY);
    ASSERT_GE(copy, 0) << "the local file has the very bytes of the remote name";
    char contents[16] = {};
    EXPECT_EQ(::read(copy, contents, sizeof contents), 5);
    ::close(copy);
    EXPECT_STREQ(contents, "bytes");

    // Up again inside a folder, and away for good.
    ASSERT_TRUE(awaitResult(manager().uploadDirectory(QUrl::fromLocalFile(localDir.path()), remote + "/copy", id)).ok());
    EXPECT_EQ(::access((bytesOf(remote) + "/copy/" + raw).constData(), F_OK), 0);
    ASSERT_TRUE(awaitResult(manager().remove(item.path, id)).ok());
    EXPECT_NE(::access(remotePath.constData(), F_OK), 0);
}

TEST_F(SFTPFaultsTest, ACancelledTransferStopsAndLeavesNothingHalfWritten)
{
    writeFile(remote + "/big.bin", QByteArray(3 * 1024 * 1024, 'b'));
    writeFile(local("big.bin"), QByteArray(3 * 1024 * 1024, 'u'));
    const SFTPCancelFlag down = makeCancelFlag();
    const SFTPResult<> fetched = awaitResult(manager().downloadFile(
        remote + "/big.bin", QUrl::fromLocalFile(local("fetched.bin")), id,
        [down](const SFTPTransferProgress &) { down->store(true); }, down));
    EXPECT_EQ(fetched.error(), SFTPError::transferCancelled());
    EXPECT_FALSE(QFileInfo::exists(local("fetched.bin")));
    EXPECT_TRUE(QDir(localDir.path()).entryList({"*.velmora-*"}, QDir::Files | QDir::Hidden).isEmpty());

    const SFTPCancelFlag up = makeCancelFlag();
    const SFTPResult<> sent = awaitResult(manager().uploadFile(
        QUrl::fromLocalFile(local("big.bin")), remote + "/sent.bin", id, [up](const SFTPTransferProgress &) { up->store(true); },
        up));
    EXPECT_EQ(sent.error(), SFTPError::transferCancelled());
    EXPECT_FALSE(QFileInfo::exists(remote + "/sent.bin"));
    EXPECT_TRUE(QDir(remote).entryList({"*.velmora-*"}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(awaitResult(manager().listDirectory(remote, id)).ok()) << "the connection stays usable";
}

TEST_F(SFTPFaultsTest, AFolderUploadMergesIntoAnExistingFolderOnlyWhenAsked)
{
    writeFile(remote + "/tree/old.txt", "kept");
    writeFile(remote + "/tree/same.txt", "replaced");
    for (const QString &path : {remote + "/tree", remote + "/tree/old.txt", remote + "/tree/same.txt"})
        ownedByServer(path);
    writeFile(local("tree/same.txt"), "new");
    writeFile(local("tree/sub/new.txt"), "added");
    EXPECT_FALSE(awaitResult(manager().uploadDirectory(QUrl::fromLocalFile(local("tree")), remote + "/tree", id)).ok());
    ASSERT_TRUE(awaitResult(manager().uploadDirectory(QUrl::fromLocalFile(local("tree")), remote + "/tree", id, {}, {}, true))
                    .ok());
    EXPECT_EQ(readFile(remote + "/tree/old.txt"), "kept");
    EXPECT_EQ(readFile(remote + "/tree/same.txt"), "new");
    EXPECT_EQ(readFile(remote + "/tree/sub/new.txt"), "added");
}

TEST_F(SFTPFaultsTest, AFolderTransferNamesEachEntryThatFailedAndSendsTheRest)
{
    writeFile(local("tree/a.txt"), "alpha");
    writeFile(local("tree/locked.txt"), "unreadable");
    writeFile(local("tree/z.txt"), "zulu");
    // Root reads anything; a file the server cannot create stands in for a failed entry.
    writeFile(remote + "/tree/locked.txt/inside", "a folder where the file should go");
    ownedByServer(remote + "/tree");
    const SFTPResult<> sent = awaitResult(
        manager().uploadDirectory(QUrl::fromLocalFile(local("tree")), remote + "/tree", id, {}, {}, true));
    ASSERT_FALSE(sent.ok());
    EXPECT_TRUE(sent.errorDescription().contains("1 item could not be uploaded: locked.txt (")) << sent.errorDescription().toStdString();
    EXPECT_EQ(readFile(remote + "/tree/a.txt"), "alpha");
    EXPECT_EQ(readFile(remote + "/tree/z.txt"), "zulu");
}

TEST_F(SFTPFaultsTest, ALongListingHandsOutItsFirstRowsWhileTheRestAreComing)
{
    QDir().mkpath(remote + "/long");
    for (int i = 0; i < 1200; ++i)
        writeFile(remote + QStringLiteral("/long/entry%1").arg(i), {});
    QMutex mutex;
    QList<QList<SFTPFileItem>> pieces;
    const SFTPResult<QList<SFTPFileItem>> listed = awaitResult(
        manager().listDirectory(remote + "/long", id, [&](const QList<SFTPFileItem> &rows) {
            QMutexLocker lock(&mutex);
            pieces.append(rows);
        }));
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.value().size(), 1200);
    ASSERT_EQ(pieces.size(), 1);
    ASSERT_EQ(pieces.first().size(), 500);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(pieces.first().at(i).name, listed.value().at(i).name) << "the first rows are the listing's own";

    // A listing no longer wanted stops on the connection, not only for its caller.
    const SFTPCancelFlag cancel = makeCancelFlag();
    const SFTPResult<QList<SFTPFileItem>> stopped = awaitResult(manager().listDirectory(
        remote + "/long", id, [&](const QList<SFTPFileItem> &) { cancel->store(true); }, cancel));
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error()->kind(), SFTPError::Case::transferCancelled);
}

TEST(SFTPRemoteNameTest, BytesSurviveTheTripThroughText)
{
    const QByteArray cases[] = {"plain.txt", "caf\xc3\xa9.txt", "caf\xe9.txt", "\xff\xfe", "a\xc3", "\xed\xa0\x80",
                                "emoji \xf0\x9f\x98\x80", "\xf8\x88\x80\x80\x80", "new\nline",
                                // Past the first plane with the low half in the byte range: U+1F4C1, U+1F480
                                "\xf0\x9f\x93\x81 folder", "\xf0\x9f\x92\x80\xff"};
    for (const QByteArray &bytes : cases) {
        EXPECT_EQ(SFTPRemoteName::encode(SFTPRemoteName::decode(bytes)), bytes) << bytes.toHex().constData();
        EXPECT_EQ(SFTPRemoteName::hasRawBytes(SFTPRemoteName::decode(bytes)), !NativePath::isExact(bytes))
            << bytes.toHex().constData();
    }
    // A byte order mark first, and after a raw byte, is a character of the name: kept.
    for (const QByteArray &bytes : {QByteArray("\xef\xbb\xbf" "a"), QByteArray("\xff\xef\xbb\xbf" "a")})
        EXPECT_EQ(SFTPRemoteName::encode(SFTPRemoteName::decode(bytes)), bytes) << bytes.toHex().constData();
    EXPECT_EQ(SFTPRemoteName::display(SFTPRemoteName::decode("new\nline")), "new\\nline");
    EXPECT_EQ(SFTPRemoteName::display(SFTPRemoteName::decode("\xf0\x9f\x93\x81\n")), QString::fromUtf8("\xf0\x9f\x93\x81") + "\\n");
    EXPECT_EQ(SFTPRemoteName::display(SFTPRemoteName::decode("caf\xc3\xa9")), QString::fromUtf8("caf\xc3\xa9"));
    // A direction override is marked whether or not the name also needs escapes.
    EXPECT_EQ(SFTPRemoteName::display(SFTPRemoteName::decode("rlo-\xe2\x80\xaetxt.exe")), "rlo-\\u202Etxt.exe");
    EXPECT_EQ(SFTPRemoteName::display(SFTPRemoteName::decode("\xff\xe2\x80\xae\\")), "\\xFF\\u202E\\\\");
}

TEST_F(SFTPFaultsTest, PipesAndDevicesArePassedOverAndNamedWhileTheRestArrives)
{
    writeFile(remote + "/tree/a.txt", "alpha");
    ASSERT_EQ(::mkfifo(bytesOf(remote + "/tree/pipe").constData(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/zero", bytesOf(remote + "/tree/zero").constData()), 0);
    writeFile(remote + "/tree/z.txt", "zulu");
    // The server would block in opening the pipe and the device would never end: either would
    // show as a stalled connection long before the test's own limit.
    const SFTPResult<> fetched = awaitResult(manager().downloadDirectory(remote + "/tree", QUrl::fromLocalFile(local("tree")), id));
    ASSERT_FALSE(fetched.ok());
    const QString reason = fetched.errorDescription();
    EXPECT_TRUE(reason.contains("2 items could not be downloaded")) << reason.toStdString();
    EXPECT_TRUE(reason.contains("pipe (a named pipe; skipped)")) << reason.toStdString();
    EXPECT_TRUE(reason.contains("zero (a character device; skipped)")) << reason.toStdString();
    EXPECT_EQ(readFile(local("tree/a.txt")), "alpha");
    EXPECT_EQ(readFile(local("tree/z.txt")), "zulu");
    EXPECT_FALSE(QFileInfo::exists(local("tree/pipe")));
    EXPECT_FALSE(QFileInfo::exists(local("tree/zero")));

    // A local pipe chosen for upload: refused before it is opened, so nothing waits for a writer.
    ASSERT_EQ(::mkfifo(bytesOf(local("pipe")).constData(), 0644), 0);
    const SFTPResult<> sent = awaitResult(manager().uploadFile(QUrl::fromLocalFile(local("pipe")), remote + "/pipe.up", id));
    EXPECT_EQ(sent.errorDescription(), "Operation failed: a named pipe; skipped");
    EXPECT_FALSE(QFileInfo::exists(remote + "/pipe.up"));
    EXPECT_TRUE(awaitResult(manager().listDirectory(remote, id)).ok()) << "the connection stays usable";
}

// The server's size is read when the download starts; a file that grows afterwards stands for
// a server whose size was wrong. Growth is made from the progress report of the first chunk,
// on the transfer's own thread, so it always comes between the size and the reads.
TEST_F(SFTPFaultsTest, AFileLargerThanAnnouncedIsTakenWithoutAFalseStallUpToItsAllowance)
{
    const qint64 announced = 64 * 1024;
    const QByteArray grown = [] {
        QByteArray data(1024 * 1024, '\0');
        for (int i = 0; i < data.size(); ++i)
            data[i] = char((i * 7) ^ (i >> 11));
        return data;
    }();
    writeFile(remote + "/growing.log", grown.left(announced));
    // A slow local disk: every chunk past the announced size takes 40 ms to write, so the whole
    // read takes many times the stall limit while the server answers every request.
    SFTPManager::setTimeouts(400, 10000);
    std::atomic<bool> extended{false};
    const auto grow = [&](const QString &path, qint64 size, bool slow) {
        return [&, path, size, slow](const SFTPTransferProgress &progress) {
            if (!extended.exchange(true)) {
                if (size > grown.size()) {
                    ASSERT_EQ(::truncate(bytesOf(path).constData(), size), 0);
                } else {
                    QFile file(path);
                    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
                    file.write(grown.mid(announced, size - announced));
                }
            }
            if (slow && progress.bytesTransferred > announced)
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
        };
    };
    const SFTPResult<> fetched = awaitResult(
        manager().downloadFile(remote + "/growing.log", QUrl::fromLocalFile(local("growing.log")), id,
                               grow(remote + "/growing.log", grown.size(), true)));
    ASSERT_TRUE(fetched.ok()) << fetched.errorDescription().toStdString();
    EXPECT_EQ(readFile(local("growing.log")), grown);

    // Far past what was announced (a link to a device, a lying server): stopped at the allowance.
    writeFile(remote + "/lying.bin", QByteArray(announced, 'l'));
    extended = false;
    const qint64 huge = 256LL * 1024 * 1024;
    const SFTPResult<> stopped = awaitResult(manager().downloadFile(
        remote + "/lying.bin", QUrl::fromLocalFile(local("lying.bin")), id, grow(remote + "/lying.bin", huge, false)));
    ASSERT_FALSE(stopped.ok());
    const qint64 allowed = announced + SFTPSession::growthAllowance(announced);
    EXPECT_EQ(stopped.errorDescription(), QStringLiteral("Operation failed: The file is larger than the server reported "
                                                         "(%1 bytes); the download stopped after %2 bytes")
                                              .arg(announced)
                                              .arg(allowed));
    EXPECT_FALSE(QFileInfo::exists(local("lying.bin")));
    EXPECT_TRUE(QDir(localDir.path()).entryList({"*.velmora-*"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(SFTPFaultsTest, NamesOfTheFullLengthTravelBothWays)
{
    // 255 bytes, most of them two-byte characters: a temporary name that adds to the name, or
    // cuts it by characters, does not fit.
    const QByteArray longest = QByteArray("x") + QByteArray("\xc3\xa9").repeated(127);
    ASSERT_EQ(longest.size(), 255);
    const QString name = SFTPRemoteName::decode(longest);
    writeFile(QFile::decodeName(bytesOf(localDir.path()) + '/' + longest), "up");
    const SFTPResult<> sent = awaitResult(manager().uploadFile(NativePath::toUrl(bytesOf(localDir.path()) + '/' + longest),
                                                               remote + '/' + name, id));
    ASSERT_TRUE(sent.ok()) << sent.errorDescription().toStdString();
    EXPECT_EQ(readFile(QFile::decodeName(bytesOf(remote) + '/' + longest)), "up");

    ASSERT_TRUE(QDir(localDir.path()).mkpath("down"));
    const SFTPResult<> fetched = awaitResult(manager().downloadFile(
        remote + '/' + name, NativePath::toUrl(bytesOf(local("down")) + '/' + longest), id));
    ASSERT_TRUE(fetched.ok()) << fetched.errorDescription().toStdString();
    EXPECT_EQ(readFile(QFile::decodeName(bytesOf(local("down")) + '/' + longest)), "up");
}
