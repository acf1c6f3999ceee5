#include "platform/DirectoryEntries.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

bool DirectoryEntries::read(int dirfd, int *error)
{
    m_names.clear();
    m_offsets.clear();
    m_types.clear();

    // One buffer per thread: a fresh one per folder costs an mmap and munmap each time, and
    // those take the process-wide memory map lock that every walking thread contends for.
    constexpr size_t BufferSize = 256 * 1024;
    thread_local QByteArray buffer(BufferSize, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::getdents64(dirfd, buffer.data(), BufferSize);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (error)
                *error = errno;
            return false;
        }
        if (n == 0)
            break;
        for (ssize_t pos = 0; pos < n;) {
            const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer.constData() + pos);
            pos += entry->d_reclen;
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            m_offsets.append(m_names.size());
            m_names.append(name, qsizetype(std::strlen(name)) + 1);
            m_types.append(char(entry->d_type));
        }
    }
    return true;
}
