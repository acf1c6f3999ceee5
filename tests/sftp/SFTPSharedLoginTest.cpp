#include "SFTPServerFixture.h"
#include "sftp/SFTPPartialUploads.h"
#include "support/EventLoop.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <atomic>
#include <functional>

#include <unistd.h>

namespace {

QMap<QString, QByteArray> treeOf(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), readFile(path));
    }
    return files;
}

// What uploads and replaces have under way in a folder: their temporary files and folders.
QStringList workUnderWay(const QString &folder)
{
    return QDir(folder).entryList({"*.velmora-*"}, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

template<typename T>
QString failureOf(const SFTPResult<T> &result)
{
    return result.ok() ? QString() : result.errorDescription();
}

} // namespace

// Two saved connections (or two copies of the program) that log in as the same user on the
// same server share the note of what their uploads and replaces left half done.
class SFTPSharedLoginTest : public SFTPConnectedTest
{
protected:
    // Another saved connection of the same login, connected and closed again: what it cleans
    // up after earlier sessions is done before its connect completes.
    void connectAnother()
    {
        const SFTPConnection other = connectionFor();
        const SFTPResult<> connected = connectServer(other, server->password());
        ASSERT_TRUE(connected.ok()) << connected.errorDescription().toStdString();
        waitForFuture(manager().disconnect(other.id));
    }
};

// The second connection opens while the first is in the middle of an upload or a replace (its
// server holds still at that moment): the first's work is left as it is, and the first then
// finishes as if it were alone.
TEST_F(SFTPSharedLoginTest, ASecondConnectionLeavesTheFirstOnesWorkUnderWayAlone)
{
    QByteArray big(1024 * 1024, Qt::Uninitialized);
    for (char &byte : big)
        byte = char(QRandomGenerator::global()->generate());
    writeFile(local("big.bin"), big);
    writeFile(local("up/photos/new.jpg"), "new picture");
    const QString target = remote + "/photos";
    const QString staged = remote + "/.photos.velmora-new-1";
    const QString aside = remote + "/.photos.velmora-old-1";
    const QMap<QString, QByteArray> newTree{{"new.jpg", "new picture"}};

    std::atomic<bool> holding{false};
    std::atomic<bool> held{false};
    const auto holdServer = [&] {
        if (!holding.exchange(true)) {
            server->stopConnections();
            held = true;
        }
    };
    const SFTPProgressHandler holdAtFirstReport = [&](const SFTPTransferProgress &) { holdServer(); };
    const auto replace = [&] {
        return manager().replaceWithStaged(staged, target, aside, id).then([](const SFTPResult<SFTPReplaceOutcome> &result) {
            if (!result.ok())
                return result.errorDescription();
            return result.value().replaced ? result.value().problem : QStringLiteral("not replaced: ") + result.value().problem;
        });
    };
    const auto stageCopy = [&](const SFTPProgressHandler &progress) {
        EXPECT_TRUE(awaitResult(manager().noteReplace(staged, target, aside, id)).ok());
        return manager().uploadDirectory(QUrl::fromLocalFile(local("up/photos")), staged, id, progress);
    };

    const struct {
        const char *what;
        // Starts the first connection's work, which holds its server at the moment in question.
        std::function<QFuture<QString>()> start;
        // What the work has under way then, for the second connection to leave alone.
        std::function<void()> checkHeld;
        // The rest of the work once the server goes on, and what it made.
        std::function<QString()> finish;
        std::function<void()> checkDone;
    } cases[] = {
        {"an upload writing its temporary file",
         [&] {
             return manager()
                 .uploadFile(QUrl::fromLocalFile(local("big.bin")), remote + "/big.bin", id, holdAtFirstReport)
                 .then(failureOf<std::monostate>);
         },
         [&] { EXPECT_EQ(workUnderWay(remote).size(), 1); },
         [] { return QString(); },
         [&] {
             EXPECT_EQ(readFile(remote + "/big.bin"), big);
             EXPECT_EQ(workUnderWay(remote), QStringList());
         }},
        {"a replace whose copy arrives",
         [&] { return stageCopy(holdAtFirstReport).then(failureOf<std::monostate>); },
         [&] { EXPECT_EQ(treeOf(staged), newTree); },
         [&] { return awaitResult(replace()); },
         [&] {
             EXPECT_EQ(treeOf(target), newTree);
             EXPECT_EQ(workUnderWay(remote), QStringList());
         }},
        {"a replace whose old item stepped aside",
         [&] {
             EXPECT_EQ(failureOf(awaitResult(stageCopy({}))), QString());
             const QString movedAside = "Renamed " + target + " to " + aside;
             SystemLog::setSinkForTesting([&, movedAside](const SystemLog::Record &record) {
                 if (record.message == movedAside)
                     holdServer();
             });
             return replace();
         },
         [&] {
             EXPECT_FALSE(QFileInfo::exists(target));
             EXPECT_EQ(treeOf(aside), (QMap<QString, QByteArray>{{"old.jpg", "old picture"}}));
         },
         [] { return QString(); },
         [&] {
             EXPECT_EQ(treeOf(target), newTree);
             EXPECT_EQ(workUnderWay(remote), QStringList());
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(target).removeRecursively();
        writeFile(target + "/old.jpg", "old picture");
        ownedByServer(target);
        ownedByServer(target + "/old.jpg");
        holding = false;
        held = false;
        const QFuture<QString> first = c.start();
        ASSERT_TRUE(waitUntil([&] { return held.load(); }, 30000));
        connectAnother();
        c.checkHeld();
        server->resumeConnections();
        EXPECT_EQ(awaitResult(first).toStdString(), "");
        SystemLog::setSinkForTesting({});
        EXPECT_EQ(c.finish().toStdString(), "");
        c.checkDone();
    }
}

// Another copy of the program with an upload under way on the same login: its temporary file
// stays while that copy lives, and the next connection removes it once the copy has died.
TEST_F(SFTPSharedLoginTest, AnotherCopyOfTheProgramKeepsItsUploadUntilItDies)
{
    const QString partial = remote + "/.held.bin.velmora-other.part";
    writeFile(partial, "half a file");
    QProcess other;
    other.start(SESSION_WITH_UPLOAD_HELPER_PATH,
                {SFTPPartialUploads::loginKey(TestSshServer::userName, server->host(), server->port()), partial});
    ASSERT_TRUE(other.waitForReadyRead(10000)) << other.readAllStandardError().toStdString();
    ASSERT_EQ(other.readLine(), "noted\n");

    connectAnother();
    EXPECT_EQ(readFile(partial), "half a file");

    other.kill();
    ASSERT_TRUE(other.waitForFinished(10000));
    connectAnother();
    EXPECT_FALSE(QFileInfo::exists(partial));
}
