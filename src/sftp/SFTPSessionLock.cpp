#include "sftp/SFTPSessionLock.h"

#include "platform/AppPaths.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray lockFolder()
{
    const QString folder = AppPaths::ensureDataFolder(QStringLiteral("sftp-sessions"));
    return folder.isEmpty() ? QByteArray() : QFile::encodeName(folder);
}

// Whether `fd` is still the file at `path`: a sweep may have removed the file between its
// creation and its lock.
bool isFileAt(int fd, const QByteArray &path)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::stat(path.constData(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino;
}

} // namespace

SFTPSessionLock::SFTPSessionLock() : m_id(QUuid::createUuid().toByteArray(QUuid::Id128))
{
    const QByteArray folder = lockFolder();
    if (folder.isEmpty())
        return;
    m_path = folder + '/' + m_id;
    for (int attempt = 0; attempt < 3 && m_fd < 0; ++attempt) {
        const int fd = ::open(m_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            break;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && isFileAt(fd, m_path))
            m_fd = fd;
        else
            ::close(fd);
    }
    if (m_fd < 0)
        SystemLog::write(QStringLiteral("com.velmora.app"), QStringLiteral("SFTPManager"), SystemLog::Type::Error,
                         QStringLiteral("The session could not mark itself as alive: ")
                             + QString::fromLocal8Bit(std::strerror(errno)));
}

SFTPSessionLock::~SFTPSessionLock()
{
    if (m_fd < 0)
        return;
    // Removed while still held, so that no sweep takes the lock of a file that goes on.
    ::unlink(m_path.constData());
    ::close(m_fd);
}

QSet<QByteArray> SFTPSessionLock::liveSessions()
{
    QSet<QByteArray> live;
    const QByteArray folder = lockFolder();
    if (folder.isEmpty())
        return live;
    const QStringList names = QDir(QFile::decodeName(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QByteArray path = folder + '/' + QFile::encodeName(name);
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue; // gone meanwhile: its session ended
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Held (or not to be told): its session counts as alive.
            live.insert(QFile::encodeName(name));
        } else if (isFileAt(fd, path)) {
            // Nobody holds it: the session that made it is gone.
            ::unlink(path.constData());
        }
        ::close(fd);
    }
    return live;
}
