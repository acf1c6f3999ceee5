#include "platform/FileCopier.h"

#include "platform/DirectoryEntries.h"
#include "platform/PlatformError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr size_t ChunkSize = size_t(128) << 20;
constexpr size_t BufferSize = size_t(1) << 20;
constexpr off_t LargeFile = off_t(8) << 20;
constexpr int Cancelled = -1;

QByteArray join(const QByteArray &folder, const char *name)
{
    QByteArray path = folder;
    if (!path.endsWith('/'))
        path.append('/');
    path.append(name);
    return path;
}

[[noreturn]] void fail(int error, const QByteArray &path, bool writing)
{
    throw PlatformError::fromErrno(error, QFile::decodeName(path), writing);
}

class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

PlatformError intoItselfError(const QByteArray &source)
{
    const QString name = QFileInfo(QFile::decodeName(source)).fileName();
    PlatformError error = PlatformError::file(PlatformError::UnknownFileError,
                                              QStringLiteral("The folder “%1” can’t be copied into itself.").arg(name));
    error.userInfo.insert(QStringLiteral("FilePath"), QFile::decodeName(source));
    return error;
}

// Copies extended attributes (tags, ACLs) where both sides allow; failures are passed over.
void copyAttributes(int in, int out)
{
    char names[4096];
    ssize_t length = ::flistxattr(in, names, sizeof names);
    std::vector<char> big;
    const char *list = names;
    if (length < 0 && errno == ERANGE) {
        const ssize_t needed = ::flistxattr(in, nullptr, 0);
        if (needed <= 0)
            return;
        big.resize(size_t(needed));
        length = ::flistxattr(in, big.data(), big.size());
        list = big.data();
    }
    if (length <= 0)
        return;
    std::vector<char> value(4096);
    for (const char *name = list; name < list + length; name += std::strlen(name) + 1) {
        ssize_t size = ::fgetxattr(in, name, value.data(), value.size());
        if (size < 0 && errno == ERANGE) {
            const ssize_t needed = ::fgetxattr(in, name, nullptr, 0);
            if (needed <= 0)
                continue;
            value.resize(size_t(needed));
            size = ::fgetxattr(in, name, value.data(), value.size());
        }
        if (size >= 0)
            ::fsetxattr(out, name, value.data(), size_t(size), 0);
    }
}

struct DepthGuard {
    explicit DepthGuard(int &depth) : m_depth(depth) { ++m_depth; }
    ~DepthGuard() { --m_depth; }
    DepthGuard(const DepthGuard &) = delete;
    DepthGuard &operator=(const DepthGuard &) = delete;
    int &m_depth;
};

class Copy
{
public:
    explicit Copy(const FileCopier::Options &options) : m_options(options) {}

    // False when cancelled; throws on failure.
    bool entry(int srcDir, const char *srcName, const QByteArray &srcPath, int dstDir, const char *dstName,
               const QByteArray &dstPath, const struct stat &info)
    {
        switch (info.st_mode & S_IFMT) {
        case S_IFREG:
            return file(srcDir, srcName, srcPath, dstDir, dstName, dstPath, info);
        case S_IFDIR:
            return folder(srcDir, srcName, srcPath, dstDir, dstName, dstPath, info);
        case S_IFLNK:
            link(srcDir, srcName, srcPath, dstDir, dstName, dstPath, info);
            return true;
        default:
            special(dstDir, dstName, dstPath, info);
            return true;
        }
    }

    bool createdTop() const { return m_createdTop; }
    bool intoItself() const { return m_intoItself; }

private:
    bool cancelled() const { return m_options.cancelled && m_options.cancelled->load(std::memory_order_relaxed); }

    void created()
    {
        if (m_depth == 0)
            m_createdTop = true;
    }

    bool file(int srcDir, const char *srcName, const QByteArray &srcPath, int dstDir, const char *dstName,
              const QByteArray &dstPath, const struct stat &info)
    {
        Fd in(::openat(srcDir, srcName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (in.get() < 0)
            fail(errno, srcPath, false);
        Fd out(::openat(dstDir, dstName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0)
            fail(errno, dstPath, true);
        created();
        int error = data(in.get(), out.get(), info.st_size);
        if (error == 0)
            error = metadata(in.get(), out.get(), info);
        if (error == 0 && ::close(out.release()) != 0)
            error = errno;
        if (error != 0) {
            // Never leave a partly written file behind.
            ::unlinkat(dstDir, dstName, 0);
            if (error == Cancelled)
                return false;
            fail(error, dstPath, true);
        }
        return true;
    }

    // 0, errno or Cancelled. Cancellation is looked at between chunks, so a small file always completes.
    int data(int in, int out, off_t size)
    {
        off_t done = 0;
        if (size > 0 && !m_noClone) {
            if (::ioctl(out, FICLONE, in) == 0)
                return 0;
            if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EXDEV || errno == EINVAL || errno == ENOSYS)
                m_noClone = true;
        }
        if (size >= LargeFile)
            ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
        // Files that claim to be empty (such as those of /proc) are read the plain way.
        if (size > 0 && !m_noCopyRange) {
            for (;;) {
                const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, ChunkSize, 0);
                if (n > 0) {
                    done += n;
                    if (done < size && cancelled())
                        return Cancelled;
                    continue;
                }
                if (n == 0)
                    return 0;
                if (errno == EINTR)
                    continue;
                if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) {
                    m_noCopyRange = true;
                    break; // the file offsets carry on below
                }
                return errno;
            }
        }
        if (size > 0 && !m_noSendfile) {
            for (;;) {
                const ssize_t n = ::sendfile(out, in, nullptr, ChunkSize);
                if (n > 0) {
                    done += n;
                    if (done < size && cancelled())
                        return Cancelled;
                    continue;
                }
                if (n == 0)
                    return 0;
                if (errno == EINTR)
                    continue;
                if (errno == EINVAL || errno == ENOSYS) {
                    m_noSendfile = true;
                    break;
                }
                return errno;
            }
        }
        if (m_buffer.empty())
            m_buffer.resize(BufferSize);
        for (;;) {
            if (done > 0 && done < size && cancelled())
                return Cancelled;
            const ssize_t n = ::read(in, m_buffer.data(), m_buffer.size());
            if (n == 0)
                return 0;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            for (ssize_t written = 0; written < n;) {
                const ssize_t w = ::write(out, m_buffer.data() + written, size_t(n - written));
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    return errno;
                }
                written += w;
            }
            done += n;
        }
    }

    // Ownership (where allowed), attributes, mode, then times, which every other change would touch.
    int metadata(int in, int out, const struct stat &info)
    {
        if (info.st_uid != m_uid || info.st_gid != m_gid) {
            if (::fchown(out, info.st_uid, info.st_gid) != 0 && info.st_gid != m_gid)
                ::fchown(out, uid_t(-1), info.st_gid);
        }
        copyAttributes(in, out);
        if (::fchmod(out, info.st_mode & 07777) != 0)
            return errno;
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ::futimens(out, times);
        return 0;
    }

    bool folder(int srcDir, const char *srcName, const QByteArray &srcPath, int dstDir, const char *dstName,
                const QByteArray &dstPath, const struct stat &info)
    {
        Fd in(::openat(srcDir, srcName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (in.get() < 0)
            fail(errno, srcPath, false);
        // Owner-only until the contents are in, whatever the source's mode.
        if (::mkdirat(dstDir, dstName, 0700) != 0)
            fail(errno, dstPath, true);
        created();
        Fd out(::openat(dstDir, dstName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (out.get() < 0)
            fail(errno, dstPath, true);
        if (m_depth == 0) {
            struct stat top {};
            if (::fstat(out.get(), &top) != 0)
                fail(errno, dstPath, true);
            m_topDevice = top.st_dev;
            m_topInode = top.st_ino;
        }
        DirectoryEntries entries;
        int error = 0;
        if (!entries.read(in.get(), &error))
            fail(error, srcPath, false);
        {
            DepthGuard guard(m_depth);
            for (qsizetype i = 0; i < entries.size(); ++i) {
                if (cancelled())
                    return false;
                const char *name = entries.name(i);
                struct stat child {};
                if (::fstatat(in.get(), name, &child, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == ENOENT)
                        continue; // gone since the listing
                    fail(errno, join(srcPath, name), false);
                }
                // The copy's own top folder met inside the source: the target lies within the source.
                if (S_ISDIR(child.st_mode) && child.st_dev == m_topDevice && child.st_ino == m_topInode) {
                    m_intoItself = true;
                    throw intoItselfError(srcPath);
                }
                if (!entry(in.get(), name, join(srcPath, name), out.get(), name, join(dstPath, name), child))
                    return false;
            }
        }
        const int metaError = metadata(in.get(), out.get(), info);
        if (metaError != 0)
            fail(metaError, dstPath, true);
        return true;
    }

    void link(int srcDir, const char *srcName, const QByteArray &srcPath, int dstDir, const char *dstName,
              const QByteArray &dstPath, const struct stat &info)
    {
        std::vector<char> target(size_t(info.st_size > 0 ? info.st_size : 255) + 1);
        for (;;) {
            const ssize_t n = ::readlinkat(srcDir, srcName, target.data(), target.size());
            if (n < 0)
                fail(errno, srcPath, false);
            if (size_t(n) < target.size()) {
                target[size_t(n)] = 0;
                break;
            }
            target.resize(target.size() * 2);
        }
        if (::symlinkat(target.data(), dstDir, dstName) != 0)
            fail(errno, dstPath, true);
        created();
        if (info.st_uid != m_uid || info.st_gid != m_gid)
            ::fchownat(dstDir, dstName, info.st_uid, info.st_gid, AT_SYMLINK_NOFOLLOW);
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ::utimensat(dstDir, dstName, times, AT_SYMLINK_NOFOLLOW);
    }

    // Pipes, sockets and device nodes are made anew; their contents are not files.
    void special(int dstDir, const char *dstName, const QByteArray &dstPath, const struct stat &info)
    {
        if (::mknodat(dstDir, dstName, info.st_mode, info.st_rdev) != 0)
            fail(errno, dstPath, true);
        created();
        if (info.st_uid != m_uid || info.st_gid != m_gid)
            ::fchownat(dstDir, dstName, info.st_uid, info.st_gid, AT_SYMLINK_NOFOLLOW);
        ::fchmodat(dstDir, dstName, info.st_mode & 07777, 0);
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ::utimensat(dstDir, dstName, times, AT_SYMLINK_NOFOLLOW);
    }

    FileCopier::Options m_options;
    uid_t m_uid = ::geteuid();
    gid_t m_gid = ::getegid();
    bool m_noClone = false;
    bool m_noCopyRange = false;
    bool m_noSendfile = false;
    int m_depth = 0;
    bool m_createdTop = false;
    bool m_intoItself = false;
    dev_t m_topDevice = 0;
    ino_t m_topInode = 0;
    std::vector<char> m_buffer;
};

void removeContents(int fd, const QByteArray &path)
{
    DirectoryEntries entries;
    int error = 0;
    if (!entries.read(fd, &error))
        fail(error, path, true);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const char *name = entries.name(i);
        unsigned char type = entries.type(i);
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    continue;
                fail(errno, join(path, name), true);
            }
            type = IFTODT(info.st_mode);
        }
        if (type == DT_DIR) {
            Fd child(::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.get() < 0)
                fail(errno, join(path, name), true);
            removeContents(child.get(), join(path, name));
        }
        if (::unlinkat(fd, name, type == DT_DIR ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
            fail(errno, join(path, name), true);
    }
}

qint64 sizeBelow(int fd)
{
    DirectoryEntries entries;
    if (!entries.read(fd))
        return 0;
    qint64 total = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const char *name = entries.name(i);
        if (entries.type(i) == DT_DIR) {
            Fd child(::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.get() >= 0)
                total += sizeBelow(child.get());
            continue;
        }
        struct stat info {};
        if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            Fd child(::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.get() >= 0)
                total += sizeBelow(child.get());
        } else {
            total += info.st_size;
        }
    }
    return total;
}

} // namespace

FileCopier::Outcome FileCopier::copy(const QString &source, const QString &target, const Options &options)
{
    const QByteArray src = QFile::encodeName(source);
    const QByteArray dst = QFile::encodeName(target);
    struct stat info {};
    if (::lstat(src.constData(), &info) != 0)
        fail(errno, src, false);
    Copy copy(options);
    bool done = false;
    try {
        done = copy.entry(AT_FDCWD, src.constData(), src, AT_FDCWD, dst.constData(), dst, info);
    } catch (...) {
        if (copy.createdTop() && (options.removePartialOnFailure || copy.intoItself())) {
            try {
                removeItem(target);
            } catch (const PlatformError &) {
            }
        }
        throw;
    }
    if (!done) {
        if (copy.createdTop()) {
            try {
                removeItem(target);
            } catch (const PlatformError &) {
            }
        }
        return Outcome::Cancelled;
    }
    return Outcome::Copied;
}

void FileCopier::removeItem(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0)
        fail(errno, native, true);
    if (S_ISDIR(info.st_mode)) {
        Fd fd(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0)
            fail(errno, native, true);
        removeContents(fd.get(), native);
        if (::rmdir(native.constData()) != 0)
            fail(errno, native, true);
    } else if (::unlink(native.constData()) != 0) {
        fail(errno, native, true);
    }
}

qint64 FileCopier::treeSize(const QString &path)
{
    Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() < 0 ? 0 : sizeBelow(fd.get());
}

int FileCopier::renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without the flag: refuse a taken name ourselves before the plain rename.
    struct stat info {};
    if (::lstat(b.constData(), &info) == 0)
        return EEXIST;
    return ::rename(a.constData(), b.constData()) == 0 ? 0 : errno;
}

int FileCopier::exchange(const QString &a, const QString &b)
{
    return ::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(),
                       RENAME_EXCHANGE) == 0
        ? 0
        : errno;
}

bool FileCopier::exists(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool FileCopier::sameDevice(const QString &a, const QString &b)
{
    struct stat first {};
    struct stat second {};
    return ::lstat(QFile::encodeName(a).constData(), &first) == 0
        && ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev;
}
