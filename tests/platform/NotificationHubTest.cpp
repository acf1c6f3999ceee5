#include "platform/NotificationHub.h"
#include "platform/SerialQueue.h"
#include "platform/AppPaths.h"
#include "support/EventLoop.h"
#include "support/TempHome.h"

#include <QFileInfo>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

TEST(NotificationHub, DeliversByNameToLiveObserversOnly)
{
    NotificationHub hub;
    int hits = 0;
    QVariantMap seen;
    auto context = std::make_unique<QObject>();
    hub.observe("Changed", context.get(), [&](const NotificationHub::Notification &n) {
        ++hits;
        seen = n.userInfo;
    });
    const auto other = hub.observe("Other", nullptr, [&](const NotificationHub::Notification &) { hits += 100; });

    hub.post("Changed", nullptr, {{"flag", true}});
    EXPECT_EQ(hits, 1);
    EXPECT_TRUE(seen.value("flag").toBool());

    hub.remove(other);
    hub.post("Other");
    EXPECT_EQ(hits, 1);

    context.reset();
    hub.post("Changed");
    EXPECT_EQ(hits, 1);
}

// Receivers are GUI objects: a notice from a worker reaches them on the GUI thread, and not at all
// once their context is gone, even if it went after the post.
TEST(NotificationHub, PostedFromAWorkerArrivesOnTheGuiThreadForLiveObserversOnly)
{
    NotificationHub hub;
    auto kept = std::make_unique<QObject>();
    auto closed = std::make_unique<QObject>();
    QThread *keptOn = nullptr;
    int keptHits = 0;
    int closedHits = 0;
    hub.observe("Changed", kept.get(), [&](const NotificationHub::Notification &) {
        keptOn = QThread::currentThread();
        ++keptHits;
    });
    hub.observe("Changed", closed.get(), [&](const NotificationHub::Notification &) { ++closedHits; });

    std::thread([&hub] { hub.post("Changed"); }).join();
    EXPECT_EQ(keptHits, 0);
    closed.reset();

    ASSERT_TRUE(waitUntil([&] { return keptHits == 1; }));
    EXPECT_EQ(keptOn, QThread::currentThread());
    EXPECT_EQ(closedHits, 0);
}

TEST(SerialQueue, RunsTasksOneAtATimeInOrder)
{
    SerialQueue queue("test.serial");
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    for (int i = 0; i < 20; ++i) {
        queue.async([&, i] {
            if (running.fetch_add(1) != 0)
                overlapped = true;
            order.push_back(i);
            running.fetch_sub(1);
        });
    }
    queue.waitForIdle();
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_FALSE(overlapped);
}

TEST_F(TempHomeTest, DataFoldersAreCreatedPrivate)
{
    const QString folder = AppPaths::ensureDataFolder("Logs");
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(folder, tempHome.dataHome() + "/Velmora/Logs");
    const QFileInfo info(folder);
    EXPECT_TRUE(info.isDir());
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), QFile::Permissions());
}
