#include "platform/FileReveal.h"
#include "platform/NativePath.h"

#include "support/EventLoop.h"
#include "support/TestSessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

namespace {

// The desktop's file manager as the reveal reaches it: org.freedesktop.FileManager1 on a bus
// connection of its own, answering ShowItems and ShowFolders and keeping what it was asked.
class RecordingFileManager : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != QLatin1String("ShowItems") && message.member() != QLatin1String("ShowFolders"))
            return false;
        asked.append({message.member(), message.arguments().value(0).toStringList()});
        connection.send(message.createReply());
        return true;
    }

    QList<std::pair<QString, QStringList>> asked;
};

TEST(FileRevealTest, TheFileManagerIsAskedForTheItemsOwnBytes)
{
    TestSessionBus bus(false);
    if (!bus.isReady())
        GTEST_SKIP() << bus.failure().toStdString();
    QDBusConnection fileManagerBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("recordingFileManager"));
    ASSERT_TRUE(fileManagerBus.isConnected());
    RecordingFileManager fileManager;
    ASSERT_TRUE(fileManagerBus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager));
    ASSERT_TRUE(fileManagerBus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    // "caf\xE9.txt" read as text is "caf\uFFFD.txt", another name.
    FileReveal::revealItems({NativePath::toUrl("/srv/data/caf\xe9.txt"), QUrl::fromLocalFile(QStringLiteral("/srv/data/日本.txt"))});
    FileReveal::showFolder(NativePath::toUrl("/srv/d\xff"));
    ASSERT_TRUE(waitUntil([&] { return fileManager.asked.size() == 2; }, 10000));
    EXPECT_EQ(fileManager.asked[0].first, QStringLiteral("ShowItems"));
    EXPECT_EQ(fileManager.asked[0].second, (QStringList{QStringLiteral("file:///srv/data/caf%E9.txt"),
                                                        QStringLiteral("file:///srv/data/%E6%97%A5%E6%9C%AC.txt")}));
    EXPECT_EQ(fileManager.asked[1].first, QStringLiteral("ShowFolders"));
    EXPECT_EQ(fileManager.asked[1].second, QStringList{QStringLiteral("file:///srv/d%FF")});

    fileManagerBus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    fileManagerBus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("recordingFileManager"));
}

} // namespace
