#include "platform/UniqueFd.h"

#include <cerrno>

#include <unistd.h>

void UniqueFd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

int UniqueFd::close()
{
    if (m_fd < 0)
        return 0;
    const int result = ::close(release());
    // Linux has released the descriptor even when close reports EINTR; retrying could close another.
    return result == 0 || errno == EINTR ? 0 : errno;
}

bool UniqueFd::writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

ssize_t UniqueFd::readSome(int fd, void *buffer, size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

std::optional<QByteArray> UniqueFd::readAll(int fd, qsizetype limit, int *error)
{
    QByteArray data;
    char buffer[8192];
    for (;;) {
        const ssize_t n = readSome(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (error)
                *error = errno;
            return std::nullopt;
        }
        if (n == 0)
            return data;
        data.append(buffer, n);
        if (data.size() > limit) {
            if (error)
                *error = EFBIG;
            return std::nullopt;
        }
    }
}
