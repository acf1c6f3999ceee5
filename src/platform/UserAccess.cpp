#include "platform/UserAccess.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#ifndef XFS_SUPER_MAGIC
#define XFS_SUPER_MAGIC 0x58465342
#endif

UserAccess::UserAccess()
    : m_uid(::getuid()), m_gid(::getgid())
{
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        m_groups.resize(count);
        const int got = ::getgroups(count, m_groups.data());
        m_groups.resize(got > 0 ? got : 0);
    }
}

bool UserAccess::inGroup(gid_t gid) const
{
    return gid == m_gid || m_groups.contains(gid);
}

UserAccess::Answer UserAccess::ask(int dirfd, const char *name)
{
    Answer answer;
    answer.readable = ::faccessat(dirfd, name, R_OK, 0) == 0;
    answer.writable = ::faccessat(dirfd, name, W_OK, 0) == 0;
    answer.executable = ::faccessat(dirfd, name, X_OK, 0) == 0;
    return answer;
}

UserAccess::Answer UserAccess::check(int dirfd, const char *name, const struct statx &info, bool hasAccessAcl,
                                     bool modeDecides) const
{
    const mode_t mode = info.stx_mode;
    const bool special = S_ISLNK(mode) || hasAccessAcl || !modeDecides
        || (info.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_MOUNT_ROOT))
        || !(info.stx_mask & (STATX_MODE | STATX_UID | STATX_GID));
    if (special)
        return ask(dirfd, name);
    return fromModeBits(info);
}

UserAccess::Answer UserAccess::fromModeBits(const struct statx &info) const
{
    const mode_t mode = info.stx_mode;
    const bool isDirectory = S_ISDIR(mode);
    Answer answer;
    if (m_uid == 0) {
        answer.readable = true;
        answer.writable = true;
        answer.executable = isDirectory || (mode & (S_IXUSR | S_IXGRP | S_IXOTH));
        return answer;
    }

    mode_t bits;
    if (info.stx_uid == m_uid)
        bits = (mode >> 6) & 7;
    else if (inGroup(info.stx_gid))
        bits = (mode >> 3) & 7;
    else
        bits = mode & 7;
    answer.readable = bits & 4;
    answer.writable = bits & 2;
    answer.executable = bits & 1;
    return answer;
}

bool UserAccess::modeBitsDecideIn(int dirfd)
{
    struct statvfs vfs {};
    if (::fstatvfs(dirfd, &vfs) != 0 || (vfs.f_flag & ST_RDONLY))
        return false;
    struct statfs fs {};
    if (::fstatfs(dirfd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}
