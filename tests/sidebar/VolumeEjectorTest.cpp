#include "platform/VolumeEjector.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A PATH of stand-in programs: each logs its arguments to `calls` and exits with the code
// given for it, printing `message` on standard error when it fails.
class VolumeEjectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bin.isValid());
        savedPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()));
    }
    void TearDown() override { qputenv("PATH", savedPath); }

    void install(const QString &name, int exitCode, const QString &message = {})
    {
        const QString path = bin.filePath(name);
        QFile script(path);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2'\n%3exit %4\n")
                         .arg(name, calls(), message.isEmpty() ? QString() : QStringLiteral("echo '%1' >&2\n").arg(message))
                         .arg(exitCode)
                         .toUtf8());
        script.close();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString calls() const { return bin.filePath(QStringLiteral("calls.log")); }
    QStringList loggedCalls() const
    {
        QFile log(calls());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    std::optional<PlatformError> eject(const MountTable::Volume &volume)
    {
        QObject context;
        bool done = false;
        std::optional<PlatformError> result;
        VolumeEjector::eject(volume, &context, [&](const std::optional<PlatformError> &error) {
            result = error;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&done] { return done; }, 10000));
        return result;
    }

    static MountTable::Volume volume(const QString &source, bool removable)
    {
        MountTable::Volume v;
        v.mountPoint = QStringLiteral("/media/user/STICK");
        v.name = QStringLiteral("STICK");
        v.source = source;
        v.isRemovable = removable;
        return v;
    }

    QTemporaryDir bin;
    QByteArray savedPath;
};

TEST_F(VolumeEjectorTest, ToolsChosenForEachKindOfVolume)
{
    install(QStringLiteral("udisksctl"), 0);
    install(QStringLiteral("umount"), 0);
    const QString udisks = bin.filePath(QStringLiteral("udisksctl"));
    const QString umount = bin.filePath(QStringLiteral("umount"));
    const struct {
        const char *name;
        MountTable::Volume volume;
        QList<QStringList> commands;
    } cases[] = {
        {"removable disk", volume("/dev/sdb1", true),
         {{udisks, "unmount", "--block-device", "/dev/sdb1"}, {udisks, "power-off", "--block-device", "/dev/sdb1"}}},
        {"fixed disk", volume("/dev/sda2", false), {{udisks, "unmount", "--block-device", "/dev/sda2"}}},
        {"no block device", volume("server:/share", true), {{umount, "--", "/media/user/STICK"}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VolumeEjector::commandsFor(c.volume), c.commands) << c.name;

    QFile::remove(udisks);
    EXPECT_EQ(VolumeEjector::commandsFor(volume("/dev/sdb1", true)), (QList<QStringList>{{umount, "--", "/media/user/STICK"}}))
        << "without udisks";
}

TEST_F(VolumeEjectorTest, AFailedUnmountIsTheErrorAndAFailedPowerOffIsNot)
{
    install(QStringLiteral("udisksctl"), 1, QStringLiteral("target is busy"));
    std::optional<PlatformError> error = eject(volume("/dev/sdb1", true));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->localizedDescription, QStringLiteral("target is busy"));
    EXPECT_EQ(loggedCalls(), QStringList{"udisksctl unmount --block-device /dev/sdb1"}) << "no power-off after a failed unmount";

    // Unmounted, but the disk cannot be powered off: the volume is gone all the same.
    QFile::remove(calls());
    QFile::remove(bin.filePath(QStringLiteral("udisksctl")));
    const QString script = bin.filePath(QStringLiteral("udisksctl"));
    QFile fake(script);
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write(QStringLiteral("#!/bin/sh\necho \"udisksctl $*\" >> '%1'\n[ \"$1\" = unmount ]\n").arg(calls()).toUtf8());
    fake.close();
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_FALSE(eject(volume("/dev/sdb1", true)).has_value());
    EXPECT_EQ(loggedCalls().size(), 2);

    QFile::remove(script);
    error = eject(volume("/dev/sdb1", true));
    ASSERT_TRUE(error.has_value()) << "no tool at all";
    EXPECT_EQ(error->localizedDescription, QStringLiteral("No program to unmount volumes is installed."));
}

} // namespace
