#pragma once

#include <QByteArray>
#include <QSet>

// Marks one SFTP session as alive for as long as the object lives, where every copy of the
// program can see it: a file named by the session's id in "<data home>/Velmora/sftp-sessions",
// held with an exclusive flock(2). What a session noted in the partial-upload log belongs to it
// while the mark is held; once it is gone (the session ended, or its program died and the
// system let go of the lock) the next connection may clean up after it. A lock taken through
// another open of the same file conflicts as well, so sessions of this program are told
// apart by the same means. Any thread.
class SFTPSessionLock
{
public:
    SFTPSessionLock();
    ~SFTPSessionLock();
    SFTPSessionLock(const SFTPSessionLock &) = delete;
    SFTPSessionLock &operator=(const SFTPSessionLock &) = delete;

    // The session's id, as the log records it.
    const QByteArray &id() const { return m_id; }
    // Whether the mark is held (false when its file could not be made).
    bool isHeld() const { return m_fd >= 0; }

    // The ids of the sessions whose mark is held now, by this program or another. Files of
    // sessions that are gone are removed on the way.
    static QSet<QByteArray> liveSessions();

private:
    QByteArray m_id;
    QByteArray m_path;
    int m_fd = -1;
};
