#pragma once

#include <QList>

#include <sys/stat.h>
#include <sys/types.h>

// Answers the read, write and execute questions of access(2) for the current user.
// From an entry's statx data where the mode bits decide alone (local file systems,
// no ACL, not immutable, writable mount), otherwise by asking access(2) itself.
class UserAccess
{
public:
    struct Answer {
        bool readable = false;
        bool writable = false;
        bool executable = false;
    };

    // Snapshot of the real user and groups, which access(2) checks against.
    UserAccess();

    // `dirfd` is the folder the entry `name` lives in; `modeDecides` false forces access(2)
    // (see `modeBitsDecideIn`).
    Answer check(int dirfd, const char *name, const struct statx &info, bool hasAccessAcl, bool modeDecides) const;

    // Asks access(2) for the entry (symbolic links are followed).
    static Answer ask(int dirfd, const char *name);
    // From the mode bits of `info` alone, never asking: for an entry that must not be touched
    // (the root of a mount that may no longer answer).
    Answer fromModeBits(const struct statx &info) const;

    // Whether the mode bits decide access for entries of the folder open as `dirfd`:
    // a local file system with its permission logic in the kernel, mounted writable.
    static bool modeBitsDecideIn(int dirfd);

private:
    bool inGroup(gid_t gid) const;

    uid_t m_uid;
    gid_t m_gid;
    QList<gid_t> m_groups;
};
