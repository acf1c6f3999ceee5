#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The mounts of this process's mount namespace, read from /proc/self/mountinfo, and the
// rule that picks the ones a user thinks of as devices.
namespace MountTable {

struct Mount {
    QString mountPoint; // unescaped
    QString fsType;
    QString source;     // unescaped; "none" and the like for pseudo file systems
};

// One volume as the sidebar lists it.
struct Volume {
    QString mountPoint;
    QString name;
    QString source;
    bool isRemovable = false;
    qint64 totalSize = 0;
    qint64 freeSize = 0;
};

// Parses mountinfo text; malformed lines are skipped.
QList<Mount> parse(const QByteArray &mountinfo);
// Reads /proc/self/mountinfo; empty when it cannot be read.
QList<Mount> read();

// The names of the entries of the folder at `folder` (its path's bytes) that other file systems
// are mounted on, from the table: a mount is never touched. The folder is matched as the table
// spells it, its symbolic links resolved.
QSet<QByteArray> mountPointsIn(const QByteArray &folder);

// Whether a mount is a device to list: "/" always; otherwise not a pseudo or system file
// system, not under a system folder (/proc, /sys, /dev, /run except /run/media, /boot, ...),
// not hidden (a path component starting with '.') and not a file bind-mounted over a file.
bool isUserVolume(const Mount &mount);

// The mounts of `mounts` that may be devices, judged by the table alone: the last mount on each
// point (it hides the earlier ones), "/" always, else all of isUserVolume but the look at the
// mount point. Touches no mount, so a mount that no longer answers cannot hold it up.
QList<Mount> deviceMounts(const QList<Mount> &mounts);
// One of deviceMounts as a volume, with its capacities from statvfs (0 when unreadable) and the
// removable flag from sysfs or a mount under /media or /run/media; none when it is a file
// bind-mounted over a file or its mount point cannot be looked at (a mount that failed). Touches
// the mount: it waits as long as a mount that no longer answers does.
std::optional<Volume> readVolume(const Mount &mount);

// The user volumes of `mounts`: each of deviceMounts read with readVolume.
QList<Volume> volumes(const QList<Mount> &mounts);
QList<Volume> volumes();

} // namespace MountTable
