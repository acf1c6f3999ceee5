#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sys/mount.h>
#include <unistd.h>

// A small file system of its own at `path` for the life of the object, to fill up (a full
// disk) or to stand for a second volume. Mounting needs root, as CI runs; `isMounted()` says
// whether it worked.
class SmallTmpfs
{
public:
    SmallTmpfs(const QString &path, const QByteArray &size, uid_t owner = 0, gid_t group = 0) : m_path(QFile::encodeName(path))
    {
        QDir().mkpath(path);
        const QByteArray options = "size=" + size + ",mode=0755,uid=" + QByteArray::number(owner)
            + ",gid=" + QByteArray::number(group);
        m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallTmpfs()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs &) = delete;
    SmallTmpfs &operator=(const SmallTmpfs &) = delete;

    bool isMounted() const { return m_mounted; }

private:
    QByteArray m_path;
    bool m_mounted = false;
};
