#include "platform/HandBack.h"
#include "platform/MountTable.h"
#include "settings/FavoritesStore.h"
#include "sidebar/FavoritesSidebarController.h"
#include "sidebar/SidebarRowViews.h"
#include "sidebar/UsageBarView.h"
#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TempHome.h"
#include "support/UnansweredMount.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/xattr.h>

namespace {

TEST(MountTableTest, PicksTheMountsAUserThinksOfAsDevices)
{
    QTemporaryDir scratch;
    const QString usb = scratch.path() + QStringLiteral("/My Stick");
    QDir().mkpath(usb);
    QDir().mkpath(scratch.path() + QStringLiteral("/.hidden"));
    const QByteArray escaped = QFile::encodeName(usb).replace(" ", "\\040");
    const QByteArray hidden = QFile::encodeName(scratch.path() + QStringLiteral("/.hidden"));
    const QByteArray text = "22 1 0:21 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                            "23 22 0:5 / /proc rw shared:5 - proc proc rw\n"
                            "24 22 0:6 / /sys rw - sysfs sysfs rw\n"
                            "25 22 0:7 / /dev/shm rw - tmpfs tmpfs rw\n"
                            "26 22 0:8 / /run/user/1000 rw - tmpfs tmpfs rw\n"
                            "27 22 0:9 / /tmp rw - tmpfs tmpfs rw\n"
                            "28 22 8:17 / " + escaped + " rw shared:9 master:2 - vfat /dev/sdb1 rw\n"
                            "29 22 0:10 / " + hidden + " rw - ext4 /dev/sdc1 rw\n"
                            "30 22 0:11 / /home/user/.cache/doc rw - fuse.portal portal rw\n"
                            "malformed line\n"
                            "31 22 0:12 / /etc/hosts rw - ext4 /dev/sda1 rw\n";
    const QList<MountTable::Mount> mounts = MountTable::parse(text);
    ASSERT_EQ(mounts.size(), 10);
    EXPECT_EQ(mounts[6].mountPoint, usb);
    EXPECT_EQ(mounts[6].fsType, QStringLiteral("vfat"));
    EXPECT_EQ(mounts[6].source, QStringLiteral("/dev/sdb1"));

    QStringList listed;
    for (const MountTable::Volume &volume : MountTable::volumes(mounts))
        listed.append(volume.mountPoint);
    EXPECT_EQ(listed, (QStringList{QStringLiteral("/"), usb}));
}

TEST(MountTableTest, TheLastMountOnAPointIsTheOneListed)
{
    QTemporaryDir scratch;
    const QByteArray point = QFile::encodeName(scratch.path());
    const QList<MountTable::Mount> mounts = MountTable::parse("40 1 0:1 / " + point + " rw - ext4 /dev/sdd1 rw\n"
                                                              "41 40 0:2 / " + point + " rw - ext4 /dev/sde1 rw\n");
    const QList<MountTable::Volume> volumes = MountTable::volumes(mounts);
    ASSERT_EQ(volumes.size(), 1);
    EXPECT_EQ(volumes.first().source, QStringLiteral("/dev/sde1"));
    EXPECT_GT(volumes.first().totalSize, 0);
}

TEST(UsageBarTest, ARecycledDeviceRowShowsOnlyTheNewVolume)
{
    std::unique_ptr<QWidget> row(SidebarRowViews::makeDeviceView());
    MountedVolume full;
    full.name = QStringLiteral("Full");
    full.totalSize = 100;
    full.freeSize = 5;
    SidebarRowViews::updateDeviceView(row.get(), full);
    MountedVolume unknown;
    unknown.name = QStringLiteral("Unknown");
    SidebarRowViews::updateDeviceView(row.get(), unknown);

    const QList<UsageBarView *> bars = row->findChildren<UsageBarView *>();
    ASSERT_EQ(bars.size(), 1);
    EXPECT_DOUBLE_EQ(bars.first()->fillFraction(), UsageBarView::MinimumFill);
    EXPECT_EQ(bars.first()->fillColor(), QColor(0x00, 0x7A, 0xFF));
    EXPECT_TRUE(row->toolTip().startsWith(QStringLiteral("Unknown\n")));
    EXPECT_TRUE(row->toolTip().contains(QStringLiteral(" free of ")));
}

// Each test runs in a process of its own, so this one may move into a mount namespace of its
// own and mount there without touching the machine's mounts.
TEST(DevicesTest, ATmpfsMountedAndEjectedComesAndGoesInDevices)
{
    if (const std::optional<QString> why = UnansweredMount::enterPrivateMountNamespace())
        GTEST_SKIP() << why->toStdString();

    TempHome home;
    // Outside $TMPDIR, which may lie under a hidden folder (hidden mounts are not listed).
    QTemporaryDir scratch(QStringLiteral("/tmp/velmora-volume-XXXXXX"));
    ASSERT_TRUE(scratch.isValid());
    const QString point = scratch.path() + QStringLiteral("/TestVolume");
    ASSERT_TRUE(QDir().mkpath(point));
    FavoritesStore store;
    FavoritesSidebarController sidebar(store);
    sidebar.view();
    auto listed = [&sidebar, &point] {
        for (const MountedVolume &volume : sidebar.model().mountedVolumes()) {
            if (volume.url.toLocalFile() == point)
                return true;
        }
        return false;
    };
    ASSERT_FALSE(listed());

    if (::mount("velmora-test", QFile::encodeName(point).constData(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "mounting a tmpfs is not allowed here: " << std::strerror(errno);
    ASSERT_TRUE(waitUntil(listed)) << "the new mount never reached the Devices group";
    const MountedVolume volume = *std::find_if(sidebar.model().mountedVolumes().begin(),
                                               sidebar.model().mountedVolumes().end(),
                                               [&point](const MountedVolume &v) { return v.url.toLocalFile() == point; });
    EXPECT_EQ(volume.name, QStringLiteral("TestVolume"));
    EXPECT_EQ(volume.totalSize, 4 * 1024 * 1024);
    bool rowShown = false;
    for (const SidebarItem &item : sidebar.items())
        rowShown = rowShown || (item.device() && item.device()->url.toLocalFile() == point);
    EXPECT_TRUE(rowShown);

    // Ejected from the sidebar: the unmount comes back through the mount table alone.
    ScriptedAlertPresenter &alerts = ScriptedAlertPresenter::installNew();
    sidebar.ejectVolume(volume);
    const bool gone = waitUntil([&listed] { return !listed(); }, 10000);
    if (!gone)
        ::umount(QFile::encodeName(point).constData());
    EXPECT_TRUE(gone) << "the ejected volume stayed in Devices";
    EXPECT_TRUE(alerts.shown().empty());
}

// A mount that no longer answers (a FUSE mount whose server never replies, as a network mount
// whose server went away), one among the devices and one in the home folder, holds up the reads
// of its rows, not the window: the sidebar is built and its event loop turns while the reads
// wait, and they end once the mounts fail.
TEST(DevicesTest, AMountThatDoesNotAnswerHoldsUpTheRowsNotTheWindow)
{
    if (const std::optional<QString> why = UnansweredMount::enterPrivateMountNamespace())
        GTEST_SKIP() << why->toStdString();
    TempHome home;
    QTemporaryDir scratch(QStringLiteral("/tmp/velmora-volume-XXXXXX"));
    ASSERT_TRUE(scratch.isValid());
    UnansweredMount device(scratch.path() + QStringLiteral("/Unanswered"));
    UnansweredMount inHome(home.home() + QStringLiteral("/Unanswered"));
    if (!device.isMounted() || !inHome.isMounted())
        GTEST_SKIP() << (device.isMounted() ? inHome : device).failure().toStdString();
    // The mounts fail once the window has turned with the sidebar built (or after five seconds).
    device.failOnReleaseOrAfter(std::chrono::seconds(5));
    inHome.failOnReleaseOrAfter(std::chrono::seconds(5));
    {
        FavoritesStore store;
        FavoritesSidebarController sidebar(store);
        sidebar.view();
        bool hasTurned = false;
        bool readsHeldWhileTurning = false;
        QTimer::singleShot(0, &sidebar, [&] {
            readsHeldWhileTurning = sidebar.isReadingDevicesOrTags();
            hasTurned = true;
            device.release();
            inHome.release();
        });
        EXPECT_TRUE(waitUntil([&] { return hasTurned && !sidebar.isReadingDevicesOrTags(); }, 10000));
        EXPECT_FALSE(device.releasedLate() || inHome.releasedLate()) << "building the sidebar waited for a mount";
        EXPECT_TRUE(readsHeldWhileTurning) << "the rows were read before the window turned";
    }
}

// With mounts that no longer answer among the devices and in the home folder, the other devices'
// rows and the tags of the home folder's other entries come at once: each hung mount holds up its
// own row only. Mount changes made while they hang are each shown, and take no further threads:
// each hung mount keeps the one read that waits on it.
TEST(DevicesTest, AMountThatDoesNotAnswerHoldsUpOnlyItsOwnRow)
{
    if (const std::optional<QString> why = UnansweredMount::enterPrivateMountNamespace())
        GTEST_SKIP() << why->toStdString();
    TempHome home;
    QTemporaryDir scratch(QStringLiteral("/tmp/velmora-volume-XXXXXX"));
    ASSERT_TRUE(scratch.isValid());
    const QString tagged = home.home() + QStringLiteral("/project");
    ASSERT_TRUE(QDir().mkpath(tagged));
    const QByteArray tags = "Work";
    if (::setxattr(QFile::encodeName(tagged).constData(), "user.xdg.tags", tags.constData(), size_t(tags.size()), 0) != 0)
        GTEST_SKIP() << "this file system does not take user extended attributes";
    const QString answering = scratch.path() + QStringLiteral("/Answering");
    const QString flapping = scratch.path() + QStringLiteral("/Flapping");
    ASSERT_TRUE(QDir().mkpath(answering) && QDir().mkpath(flapping));
    auto mountTmpfs = [](const QString &point) {
        return ::mount("velmora-test", QFile::encodeName(point).constData(), "tmpfs", 0, "size=4m") == 0;
    };
    if (!mountTmpfs(answering))
        GTEST_SKIP() << "mounting a tmpfs is not allowed here: " << std::strerror(errno);
    UnansweredMount device(scratch.path() + QStringLiteral("/Unanswered"));
    UnansweredMount inHome(home.home() + QStringLiteral("/Unanswered"));
    if (!device.isMounted() || !inHome.isMounted())
        GTEST_SKIP() << (device.isMounted() ? inHome : device).failure().toStdString();
    // Both are devices too (mounted in folders under /tmp): two reads wait on them.
    constexpr int HungReads = 2;
    device.failOnReleaseOrAfter(std::chrono::seconds(60));
    inHome.failOnReleaseOrAfter(std::chrono::seconds(60));

    FavoritesStore store;
    FavoritesSidebarController sidebar(store);
    sidebar.view();
    auto listed = [&sidebar](const QString &point) {
        const QList<MountedVolume> &volumes = sidebar.model().mountedVolumes();
        return std::any_of(volumes.begin(), volumes.end(),
                           [&point](const MountedVolume &volume) { return volume.url.toLocalFile() == point; });
    };
    auto tagShown = [&sidebar] {
        const QList<FileTag> &shown = sidebar.model().fileTags();
        return std::any_of(shown.begin(), shown.end(), [](const FileTag &tag) { return tag.name == QLatin1String("Work"); });
    };
    EXPECT_TRUE(waitUntil([&] { return listed(QStringLiteral("/")) && listed(answering); }))
        << "a mount that does not answer kept the other devices away";
    EXPECT_TRUE(waitUntil(tagShown)) << "a mount in the home folder kept the other entries' tags away";
    EXPECT_FALSE(listed(device.path()) || listed(inHome.path()));
    EXPECT_TRUE(sidebar.isReadingDevicesOrTags());

    // The mount table changes again and again while they hang; each change is read and shown.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(mountTmpfs(flapping)) << std::strerror(errno);
        ASSERT_TRUE(waitUntil([&] { return listed(flapping); })) << "change " << i << " was not shown";
        ASSERT_EQ(::umount(QFile::encodeName(flapping).constData()), 0) << std::strerror(errno);
        ASSERT_TRUE(waitUntil([&] { return !listed(flapping); })) << "change " << i << " was not shown";
    }
    EXPECT_TRUE(waitUntil([] { return UnansweredMount::threadsWaitingInIt() <= HungReads; }))
        << UnansweredMount::threadsWaitingInIt() << " threads wait for " << HungReads << " hung mounts";
    EXPECT_TRUE(listed(answering));
    // The reads that wait leave the shared pool its threads: the program's other background work
    // still runs on a pool no larger than the reads that hang.
    QThreadPool &pool = *QThreadPool::globalInstance();
    const int poolSize = pool.maxThreadCount();
    pool.setMaxThreadCount(HungReads);
    bool otherWorkRan = false;
    HandBack::run<int>(&sidebar, [] { return 1; }, [&](QFuture<int>) { otherWorkRan = true; });
    EXPECT_TRUE(waitUntil([&] { return otherWorkRan; })) << "the hung reads took every thread of the pool";
    pool.setMaxThreadCount(poolSize);

    // A file system mounted where a hung one was unmounted lazily is another device: its row does
    // not wait for the read that the one gone still holds.
    const QByteArray replaced = QFile::encodeName(device.path());
    ASSERT_EQ(::umount2(replaced.constData(), MNT_DETACH), 0) << std::strerror(errno);
    ASSERT_TRUE(mountTmpfs(device.path())) << std::strerror(errno);
    EXPECT_TRUE(waitUntil([&] { return listed(device.path()); })) << "the new mount waited for the hung one beneath";

    // The mounts fail: the reads waiting on them end, and a mount that cannot be read has no row.
    device.release();
    inHome.release();
    EXPECT_TRUE(waitUntil([&] { return !sidebar.isReadingDevicesOrTags(); }));
    EXPECT_FALSE(listed(inHome.path()));
    EXPECT_TRUE(listed(answering) && listed(device.path()) && tagShown());
    ::umount(QFile::encodeName(answering).constData());
}

} // namespace
