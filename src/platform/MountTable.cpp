#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

#include <cstdlib>

#include <sys/statvfs.h>

namespace MountTable {

namespace {

// mountinfo escapes space, tab, newline and backslash as \ooo.
QString unescape(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && value < 256) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

const QSet<QString> &pseudoFileSystems()
{
    static const QSet<QString> types = {
        QStringLiteral("proc"), QStringLiteral("sysfs"), QStringLiteral("devtmpfs"), QStringLiteral("devpts"),
        QStringLiteral("cgroup"), QStringLiteral("cgroup2"), QStringLiteral("securityfs"), QStringLiteral("pstore"),
        QStringLiteral("efivarfs"), QStringLiteral("bpf"), QStringLiteral("debugfs"), QStringLiteral("tracefs"),
        QStringLiteral("configfs"), QStringLiteral("fusectl"), QStringLiteral("mqueue"), QStringLiteral("hugetlbfs"),
        QStringLiteral("autofs"), QStringLiteral("binfmt_misc"), QStringLiteral("rpc_pipefs"), QStringLiteral("nsfs"),
        QStringLiteral("ramfs"), QStringLiteral("selinuxfs"), QStringLiteral("fuse.gvfsd-fuse"),
        QStringLiteral("fuse.portal"), QStringLiteral("fuse.lxcfs"), QStringLiteral("squashfs"),
        QStringLiteral("nfsd"), QStringLiteral("overlay"), QStringLiteral("shm"),
    };
    return types;
}

bool isUnder(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

bool isSystemPath(const QString &path)
{
    if (isUnder(path, QStringLiteral("/run/media")) || isUnder(path, QStringLiteral("/media")))
        return false;
    static const char *const folders[] = {"/proc", "/sys", "/dev", "/run", "/boot", "/efi", "/snap", "/etc",
                                          "/usr", "/var/lib", "/var/run", "/var/snap", "/tmp", "/var/tmp"};
    for (const char *folder : folders) {
        const QString name = QString::fromLatin1(folder);
        // A temporary folder itself is system plumbing; a file system mounted inside one is the user's.
        if ((name == QLatin1String("/tmp") || name == QLatin1String("/var/tmp")) ? path == name : isUnder(path, name))
            return true;
    }
    return false;
}

bool isHidden(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part.startsWith(QLatin1Char('.')))
            return true;
    }
    return false;
}

QString readSysFlag(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).trimmed();
}

bool isRemovableDevice(const QString &source)
{
    if (!source.startsWith(QLatin1String("/dev/")))
        return false;
    const QString device = QFileInfo(source).canonicalFilePath();
    if (device.isEmpty())
        return false;
    // /sys/class/block/<name> leads to the device; a partition's disk is its parent folder.
    QString sysPath = QFileInfo(QStringLiteral("/sys/class/block/") + QFileInfo(device).fileName()).canonicalFilePath();
    if (sysPath.isEmpty())
        return false;
    if (QFileInfo::exists(sysPath + QStringLiteral("/partition")))
        sysPath = QFileInfo(sysPath).path();
    return readSysFlag(sysPath + QStringLiteral("/removable")) == QLatin1String("1");
}

} // namespace

QList<Mount> parse(const QByteArray &mountinfo)
{
    QList<Mount> mounts;
    for (const QByteArray &line : mountinfo.split('\n')) {
        // id parent major:minor root mountpoint options [optional fields...] - fstype source superoptions
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf("-");
        if (fields.size() < 7 || separator < 6 || separator + 2 >= fields.size())
            continue;
        Mount mount;
        mount.mountPoint = unescape(fields[4]);
        mount.fsType = unescape(fields[separator + 1]);
        mount.source = unescape(fields[separator + 2]);
        if (!mount.mountPoint.startsWith(QLatin1Char('/')))
            continue;
        mounts.append(mount);
    }
    return mounts;
}

QList<Mount> read()
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll());
}

QSet<QByteArray> mountPointsIn(const QByteArray &folder)
{
    QSet<QByteArray> names;
    char *real = ::realpath(folder.constData(), nullptr);
    if (!real)
        return names;
    QByteArray prefix(real);
    std::free(real);
    if (!prefix.endsWith('/'))
        prefix.append('/');
    for (const Mount &mount : read()) {
        const QByteArray point = QFile::encodeName(mount.mountPoint);
        if (point.size() > prefix.size() && point.startsWith(prefix) && point.indexOf('/', prefix.size()) < 0)
            names.insert(point.mid(prefix.size()));
    }
    return names;
}

namespace {

bool isDeviceByTable(const Mount &mount)
{
    return !pseudoFileSystems().contains(mount.fsType) && !isSystemPath(mount.mountPoint) && !isHidden(mount.mountPoint);
}

} // namespace

bool isUserVolume(const Mount &mount)
{
    if (mount.mountPoint == QLatin1String("/"))
        return true;
    return isDeviceByTable(mount) && QFileInfo(mount.mountPoint).isDir();
}

QList<Mount> deviceMounts(const QList<Mount> &mounts)
{
    // The last mount on a point is the one that shows there.
    QList<Mount> visible;
    for (const Mount &mount : mounts) {
        visible.removeIf([&mount](const Mount &earlier) { return earlier.mountPoint == mount.mountPoint; });
        visible.append(mount);
    }
    visible.removeIf([](const Mount &mount) { return mount.mountPoint != QLatin1String("/") && !isDeviceByTable(mount); });
    return visible;
}

std::optional<Volume> readVolume(const Mount &mount)
{
    if (!isUserVolume(mount))
        return std::nullopt;
    Volume volume;
    volume.mountPoint = mount.mountPoint;
    // The file system's label, else the mount point's last component, else the whole path.
    volume.name = QStorageInfo(mount.mountPoint).name();
    if (volume.name.isEmpty())
        volume.name = QFileInfo(mount.mountPoint).fileName();
    if (volume.name.isEmpty())
        volume.name = mount.mountPoint;
    volume.source = mount.source;
    volume.isRemovable = isRemovableDevice(mount.source) || isUnder(mount.mountPoint, QStringLiteral("/media"))
                         || isUnder(mount.mountPoint, QStringLiteral("/run/media"));
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(mount.mountPoint).constData(), &info) == 0) {
        volume.totalSize = qint64(info.f_blocks) * qint64(info.f_frsize);
        volume.freeSize = qint64(info.f_bavail) * qint64(info.f_frsize);
    }
    return volume;
}

QList<Volume> volumes(const QList<Mount> &mounts)
{
    QList<Volume> result;
    for (const Mount &mount : deviceMounts(mounts)) {
        if (std::optional<Volume> volume = readVolume(mount))
            result.append(std::move(*volume));
    }
    return result;
}

QList<Volume> volumes()
{
    return volumes(read());
}

} // namespace MountTable
