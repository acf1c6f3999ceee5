#include "platform/HiddenFiles.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qsizetype MaxHiddenFileSize = 1 << 20;

QByteArray readAll(int fd)
{
    QByteArray data;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buffer, n);
        if (data.size() > MaxHiddenFileSize)
            break;
    }
    return data;
}

} // namespace

HiddenFiles HiddenFiles::fromContents(const QByteArray &contents)
{
    HiddenFiles hidden;
    for (QByteArray line : contents.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            hidden.m_listed.insert(line);
    }
    return hidden;
}

HiddenFiles HiddenFiles::forDirectoryFd(int dirfd)
{
    const int fd = ::openat(dirfd, ".hidden", O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return {};
    const QByteArray contents = readAll(fd);
    ::close(fd);
    return fromContents(contents);
}

HiddenFiles HiddenFiles::forDirectory(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    HiddenFiles hidden = forDirectoryFd(fd);
    ::close(fd);
    return hidden;
}

bool HiddenFiles::isHiddenPath(const QString &path)
{
    const QFileInfo info(path);
    const QByteArray name = QFile::encodeName(info.fileName());
    if (name.startsWith('.'))
        return true;
    return forDirectory(info.path()).isHidden(name);
}
