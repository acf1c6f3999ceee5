#include "../SFTPServerFixture.h"

#include "panes/PaneViewController.h"
#include "sftp/SFTPDragData.h"
#include "sftp/ui/SFTPBrowserViewController.h"
#include "sftp/ui/SFTPDragSession.h"
#include "sftp/ui/SFTPPaneDropHandler.h"
#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>

TEST(SFTPPaneDropTarget, DroppedNamesLandDirectlyInTheDropFolder)
{
    const struct {
        const char *name;
        const char *target;
    } cases[] = {
        {"report.txt", "/data/in/report.txt"}, {"", ""}, {".", ""}, {"..", ""},
        {"../up.txt", ""}, {"a/b", ""}, {"/etc", ""}, {".hidden", "/data/in/.hidden"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SFTPPaneDropHandler::targetPath("/data/in", c.name), QString(c.target)) << c.name;
    EXPECT_EQ(SFTPPaneDropHandler::targetPath("/", "x"), "/x");
}

class SFTPPaneDropTest : public SFTPServerTest
{
};

TEST_F(SFTPPaneDropTest, ThreeDraggedRowsDownloadIntoALocalPaneWithoutOverwriting)
{
    ScriptedAlertPresenter &alerts = ScriptedAlertPresenter::installNew();
    const QString remote = server->scratch();
    writeFile(remote + "/one.txt", "remote one");
    writeFile(remote + "/two.bin", QByteArray(50000, 't'));
    writeFile(remote + "/logs/today.log", "log line");
    SFTPConnection connection = connectionFor();
    connection.defaultPath = remote;
    ASSERT_TRUE(connectServer(connection, server->password()).ok());
    SFTPBrowserViewController browser(connection);
    browser.view();
    ASSERT_TRUE(waitUntil([&] { return !browser.isLoading() && browser.items().size() == 3; }, 60000));

    const std::unique_ptr<QMimeData> mime = browser.dragMimeData({0, 1, 2});
    const QByteArray payload = mime->data(SFTPDragData::pasteboardType);
    const std::optional<SFTPDragData> data = SFTPDragData::fromJson(payload);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->connectionId, connection.id);
    EXPECT_EQ(data->fileNames, QStringList({"logs", "one.txt", "two.bin"}));

    SFTPDragSession session;
    SFTPPaneDropHandler handler(session);
    EXPECT_FALSE(handler.acceptsPayload(payload)) << "only a drag this program started is taken";
    session.begin(payload);
    EXPECT_TRUE(handler.acceptsPayload(payload));
    session.end();
    EXPECT_FALSE(handler.acceptsPayload(payload)) << "the drag has ended";

    QTemporaryDir localDir;
    writeFile(localDir.filePath("one.txt"), "local one");
    PaneViewController pane;
    QStringList messages;
    QObject::connect(&pane, &PaneViewController::statusMessageShown, [&](const QString &text) { messages << text; });
    alerts.answer(1); // Keep Both
    handler.downloadDroppedItems(payload, QUrl::fromLocalFile(localDir.path()), pane);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(localDir.filePath("two.bin")) && QFile::exists(localDir.filePath("logs/today.log")); }, 60000));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(localDir.filePath("one 1.txt")); }, 60000));
    EXPECT_EQ(alerts.shown().front().title, "File Already Exists");
    EXPECT_EQ(readFile(localDir.filePath("one.txt")), "local one");
    EXPECT_EQ(readFile(localDir.filePath("one 1.txt")), "remote one");
    EXPECT_EQ(readFile(localDir.filePath("two.bin")), QByteArray(50000, 't'));
    EXPECT_EQ(readFile(localDir.filePath("logs/today.log")), "log line");
    ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty() && messages.last() == "Downloaded 3 item(s)"; }, 60000));
    EXPECT_EQ(messages.first(), "Downloading 3 item(s) from Test server...");
    const QStringList progress = messages.filter("%");
    EXPECT_FALSE(progress.isEmpty());
    for (const QString &message : progress)
        EXPECT_FALSE(message.contains('/')) << "a file is named, not its remote path: " << message.toStdString();
}
