#include "platform/FileCopier.h"

#include "platform/DirectoryEntries.h"
#include "platform/NativePath.h"
#include "platform/PlatformError.h"
#include "platform/ProgramQuit.h"
#include "platform/UniqueFd.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Between two chunks a copy tells how far it got and looks for Cancel: a few times a second
// even on a slow disk, with a cost per chunk too small to measure.
constexpr size_t ChunkSize = size_t(16) << 20;
constexpr size_t BufferSize = size_t(1) << 20;
constexpr off_t LargeFile = off_t(8) << 20;
constexpr int Cancelled = -1;
constexpr int NoHoles = -2;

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

// A file system that keeps no modes, owners, times or attributes (FAT, many network shares, a
// FUSE mount that denies them) answers with one of these; the copy's data is fine all the same.
bool isRefusal(int error)
{
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EACCES || error == ENOSYS;
}

PlatformError intoItselfError(const QByteArray &source)
{
    const QString name = NativePath::visibleName(NativePath::fileName(source));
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

struct FileKey {
    dev_t device;
    ino_t inode;
    bool operator==(const FileKey &other) const { return device == other.device && inode == other.inode; }
};

struct FileKeyHash {
    size_t operator()(const FileKey &key) const { return std::hash<ino_t>()(key.inode) ^ (std::hash<dev_t>()(key.device) << 1); }
};

// What an entry looked like when it was copied: a move removes it only while it still does.
// (Not the change time: removing one name of a hard-linked file changes it for the others.)
struct Stamp {
    mode_t type;
    off_t size;
    struct timespec modified;
};

Stamp stampOf(const struct stat &info)
{
    return Stamp{mode_t(info.st_mode & S_IFMT), info.st_size, info.st_mtim};
}

bool sameTime(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

using CopiedEntries = std::unordered_map<FileKey, Stamp, FileKeyHash>;

class Copy
{
public:
    Copy(const FileCopier::Options &options, CopiedEntries *copied, const QByteArray &topSource)
        : m_options(options), m_copied(copied), m_topSource(topSource)
    {
    }

    // False when cancelled; throws on failure.
    bool entry(int srcDir, const char *srcName, const QByteArray &srcPath, int dstDir, const char *dstName,
               const QByteArray &dstPath, const struct stat &info)
    {
        bool done = true;
        switch (info.st_mode & S_IFMT) {
        case S_IFREG:
            done = file(srcDir, srcName, srcPath, dstDir, dstName, dstPath, info);
            break;
        case S_IFDIR:
            done = folder(srcDir, srcName, srcPath, dstDir, dstName, dstPath, info);
            break;
        case S_IFLNK:
            link(srcDir, srcName, srcPath, dstDir, dstName, dstPath, info);
            break;
        default:
            special(dstDir, dstName, dstPath, info);
            break;
        }
        if (done && m_copied)
            m_copied->insert_or_assign(FileKey{info.st_dev, info.st_ino}, stampOf(info));
        if (done && m_options.onCopied)
            m_options.onCopied(srcPath);
        return done;
    }

    bool createdTop() const { return m_createdTop; }
    bool intoItself() const { return m_intoItself; }

private:
    // A copy that can be cancelled also ends at Quit: the exit waits for the thread it runs on.
    bool cancelled() const
    {
        return m_options.cancelled && (m_options.cancelled->load(std::memory_order_relaxed) || ProgramQuit::hasBegun());
    }

    // Between two chunks of a file, `done` of its `size` bytes copied: false when the copy is to
    // end (cancelled). The end of a file is no chunk's end: onCopied reports it.
    bool between(off_t done, off_t size) const
    {
        if (done >= size)
            return true;
        if (m_options.onFileData)
            m_options.onFileData(qint64(done));
        return !cancelled();
    }

    void created()
    {
        if (m_depth == 0)
            m_createdTop = true;
    }

    bool file(int srcDir, const char *srcName, const QByteArray &srcPath, int dstDir, const char *dstName,
              const QByteArray &dstPath, const struct stat &info)
    {
        // A second name of a file already copied becomes a second name of its copy.
        const FileKey key{info.st_dev, info.st_ino};
        if (info.st_nlink > 1) {
            const auto first = m_linked.find(key);
            if (first != m_linked.end() && ::linkat(AT_FDCWD, first->second.constData(), dstDir, dstName, 0) == 0) {
                created();
                return true;
            }
            // A target without hard links (FAT) gets a copy of its own.
        }

        UniqueFd in(::openat(srcDir, srcName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!in.isValid())
            fail(errno, srcPath, false);
        UniqueFd out(::openat(dstDir, dstName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.isValid())
            fail(errno, dstPath, true);
        created();
        int error = data(in.get(), out.get(), info);
        if (error == 0)
            error = metadata(in.get(), out.get(), info);
        if (error == 0)
            error = out.close();
        if (error != 0) {
            // Never leave a partly written file behind.
            ::unlinkat(dstDir, dstName, 0);
            if (error == Cancelled)
                return false;
            fail(error, dstPath, true);
        }
        if (info.st_nlink > 1)
            m_linked.emplace(key, dstPath);
        return true;
    }

    // 0, errno or Cancelled. Cancellation is looked at between chunks, so a small file always completes.
    int data(int in, int out, const struct stat &info)
    {
        const off_t size = info.st_size;
        if (size > 0 && !m_noClone) {
            if (::ioctl(out, FICLONE, in) == 0)
                return 0;
            if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EXDEV || errno == EINVAL || errno == ENOSYS)
                m_noClone = true;
        }
        if (size >= LargeFile)
            ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
        // Fewer blocks than the size needs: the file has holes, and only its data is copied.
        if (size > 0 && off_t(info.st_blocks) * 512 < size && !m_noHoles) {
            const int result = dataOnly(in, out, size);
            if (result != NoHoles)
                return result;
            m_noHoles = true;
        }
        off_t done = 0;
        // Files that claim to be empty (such as those of /proc) are read the plain way.
        if (size > 0 && !m_noCopyRange) {
            for (;;) {
                const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, ChunkSize, 0);
                if (n > 0) {
                    done += n;
                    if (!between(done, size))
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
                    if (!between(done, size))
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
        for (;;) {
            if (done > 0 && !between(done, size))
                return Cancelled;
            const ssize_t n = UniqueFd::readSome(in, buffer(), BufferSize);
            if (n == 0)
                return 0;
            if (n < 0)
                return errno;
            if (const int error = writeAll(out, buffer(), size_t(n), -1))
                return error;
            done += n;
        }
    }

    // Copies only the data extents of a sparse file and leaves its holes as holes.
    // NoHoles when the file system cannot say where the data lies.
    int dataOnly(int in, int out, off_t size)
    {
        off_t position = 0;
        while (position < size) {
            const off_t start = ::lseek(in, position, SEEK_DATA);
            if (start < 0) {
                if (errno == ENXIO)
                    break; // only a hole is left
                return position == 0 && (errno == EINVAL || errno == EOPNOTSUPP) ? NoHoles : errno;
            }
            off_t end = ::lseek(in, start, SEEK_HOLE);
            if (end < 0)
                return errno;
            if (end > size)
                end = size;
            if (const int error = copyRange(in, out, start, end))
                return error;
            position = end;
            if (!between(position, size))
                return Cancelled;
        }
        return ::ftruncate(out, size) == 0 ? 0 : errno;
    }

    int copyRange(int in, int out, off_t start, off_t end)
    {
        off_t inOffset = start;
        off_t outOffset = start;
        while (inOffset < end && !m_noCopyRange) {
            const ssize_t n = ::copy_file_range(in, &inOffset, out, &outOffset, size_t(std::min<off_t>(end - inOffset, off_t(ChunkSize))), 0);
            if (n > 0)
                continue;
            if (n == 0)
                return EIO; // the file shrank under us
            if (errno == EINTR)
                continue;
            if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) {
                m_noCopyRange = true;
                break;
            }
            return errno;
        }
        while (inOffset < end) {
            const ssize_t n = ::pread(in, buffer(), size_t(std::min<off_t>(end - inOffset, off_t(BufferSize))), inOffset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
            if (n == 0)
                return EIO;
            if (const int error = writeAll(out, buffer(), size_t(n), inOffset))
                return error;
            inOffset += n;
        }
        return 0;
    }

    // Writes at the file offset, or at `offset` when it is not negative.
    static int writeAll(int out, const char *data, size_t size, off_t offset)
    {
        for (size_t written = 0; written < size;) {
            const ssize_t w = offset < 0 ? ::write(out, data + written, size - written)
                                         : ::pwrite(out, data + written, size - written, offset + off_t(written));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            written += size_t(w);
        }
        return 0;
    }

    char *buffer()
    {
        if (m_buffer.empty())
            m_buffer.resize(BufferSize);
        return m_buffer.data();
    }

    // Ownership (where allowed), attributes, mode, then times, which every other change would
    // touch. A refusal leaves the copy as the target file system makes it; only real failures count.
    int metadata(int in, int out, const struct stat &info)
    {
        if (info.st_uid != m_uid || info.st_gid != m_gid) {
            if (::fchown(out, info.st_uid, info.st_gid) != 0 && info.st_gid != m_gid)
                ::fchown(out, uid_t(-1), info.st_gid);
        }
        copyAttributes(in, out);
        if (::fchmod(out, info.st_mode & 07777) != 0 && !isRefusal(errno))
            return errno;
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ::futimens(out, times);
        return 0;
    }

    bool folder(int srcDir, const char *srcName, const QByteArray &srcPath, int dstDir, const char *dstName,
                const QByteArray &dstPath, const struct stat &info)
    {
        UniqueFd in(::openat(srcDir, srcName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!in.isValid())
            fail(errno, srcPath, false);
        // Owner-only until the contents are in, whatever the source's mode.
        if (::mkdirat(dstDir, dstName, 0700) != 0)
            fail(errno, dstPath, true);
        created();
        UniqueFd out(::openat(dstDir, dstName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!out.isValid())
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
                    // Named by what the user chose: the folder met may be a bind mount of a subfolder.
                    m_intoItself = true;
                    throw intoItselfError(m_topSource);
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
    CopiedEntries *m_copied;
    // Files with more than one name, by identity, and where their first copy went.
    std::unordered_map<FileKey, QByteArray, FileKeyHash> m_linked;
    uid_t m_uid = ::geteuid();
    gid_t m_gid = ::getegid();
    bool m_noClone = false;
    bool m_noCopyRange = false;
    bool m_noSendfile = false;
    bool m_noHoles = false;
    int m_depth = 0;
    bool m_createdTop = false;
    bool m_intoItself = false;
    dev_t m_topDevice = 0;
    ino_t m_topInode = 0;
    QByteArray m_topSource;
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
            UniqueFd child(::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.isValid())
                fail(errno, join(path, name), true);
            removeContents(child.get(), join(path, name));
        }
        if (::unlinkat(fd, name, type == DT_DIR ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
            fail(errno, join(path, name), true);
    }
}

// Removes what a move copied, entry by entry, below the folder open as `fd`; anything else stays.
class CopiedRemoval
{
public:
    CopiedRemoval(const CopiedEntries &copied, QList<FileCopier::Leftover> *leftovers)
        : m_copied(copied), m_leftovers(leftovers)
    {
    }

    // Removes `name` in the folder `dirfd` when it is what was copied; true when it is gone.
    bool remove(int dirfd, const char *name, const QByteArray &path)
    {
        struct stat info {};
        if (::fstatat(dirfd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT || leave(path, errno);
        const auto found = m_copied.find(FileKey{info.st_dev, info.st_ino});
        if (found == m_copied.end() || found->second.type != (info.st_mode & S_IFMT))
            return leave(path, 0);
        if (S_ISDIR(info.st_mode)) {
            UniqueFd child(::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.isValid())
                return leave(path, errno);
            DirectoryEntries entries;
            int error = 0;
            if (!entries.read(child.get(), &error))
                return leave(path, error);
            bool emptied = true;
            for (qsizetype i = 0; i < entries.size(); ++i)
                emptied = remove(child.get(), entries.name(i), join(path, entries.name(i))) && emptied;
            // A folder that keeps entries stays with them; they are reported one by one.
            if (!emptied)
                return false;
            if (::unlinkat(dirfd, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
                return leave(path, errno == ENOTEMPTY || errno == EEXIST ? 0 : errno);
            return true;
        }
        // Written to since it was copied: its present contents never reached the target.
        const Stamp &copied = found->second;
        if (copied.size != info.st_size || !sameTime(copied.modified, info.st_mtim))
            return leave(path, 0);
        if (::unlinkat(dirfd, name, 0) != 0 && errno != ENOENT)
            return leave(path, errno);
        return true;
    }

private:
    bool leave(const QByteArray &path, int error)
    {
        m_leftovers->append(FileCopier::Leftover{path, error});
        return false;
    }

    const CopiedEntries &m_copied;
    QList<FileCopier::Leftover> *m_leftovers;
};

qint64 sizeBelow(int fd)
{
    DirectoryEntries entries;
    if (!entries.read(fd))
        return 0;
    qint64 total = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const char *name = entries.name(i);
        if (entries.type(i) == DT_DIR) {
            UniqueFd child(::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.isValid())
                total += sizeBelow(child.get());
            continue;
        }
        struct stat info {};
        if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            UniqueFd child(::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.isValid())
                total += sizeBelow(child.get());
        } else {
            total += info.st_size;
        }
    }
    return total;
}

void discard(const QByteArray &path)
{
    try {
        FileCopier::removeItem(path);
    } catch (const PlatformError &) {
    }
}

FileCopier::Outcome copyRecording(const QByteArray &src, const QByteArray &dst, const FileCopier::Options &options,
                                  CopiedEntries *copied)
{
    struct stat info {};
    if (::lstat(src.constData(), &info) != 0)
        fail(errno, src, false);
    Copy copy(options, copied, src);
    bool done = false;
    try {
        done = copy.entry(AT_FDCWD, src.constData(), src, AT_FDCWD, dst.constData(), dst, info);
    } catch (...) {
        if (copy.createdTop() && (options.removePartialOnFailure || copy.intoItself()))
            discard(dst);
        throw;
    }
    if (!done) {
        if (copy.createdTop())
            discard(dst);
        return FileCopier::Outcome::Cancelled;
    }
    return FileCopier::Outcome::Copied;
}

} // namespace

FileCopier::Outcome FileCopier::copy(const QByteArray &source, const QByteArray &target, const Options &options)
{
    return copyRecording(source, target, options, nullptr);
}

FileCopier::Outcome FileCopier::moveAcross(const QByteArray &source, const QByteArray &target, const Options &options,
                                           QList<Leftover> *leftovers)
{
    Options whole = options;
    whole.removePartialOnFailure = true;
    CopiedEntries copied;
    if (copyRecording(source, target, whole, &copied) == Outcome::Cancelled)
        return Outcome::Cancelled;
    CopiedRemoval removal(copied, leftovers);
    removal.remove(AT_FDCWD, source.constData(), source);
    return Outcome::Copied;
}

void FileCopier::removeItem(const QByteArray &native)
{
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0)
        fail(errno, native, true);
    if (S_ISDIR(info.st_mode)) {
        UniqueFd fd(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.isValid())
            fail(errno, native, true);
        removeContents(fd.get(), native);
        if (::rmdir(native.constData()) != 0)
            fail(errno, native, true);
    } else if (::unlink(native.constData()) != 0) {
        fail(errno, native, true);
    }
}

qint64 FileCopier::treeSize(const QByteArray &path)
{
    UniqueFd fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.isValid() ? sizeBelow(fd.get()) : 0;
}

int FileCopier::renameNoReplace(const QByteArray &a, const QByteArray &b)
{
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

int FileCopier::exchange(const QByteArray &a, const QByteArray &b)
{
    return ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

bool FileCopier::exists(const QByteArray &path)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0;
}

bool FileCopier::sameDevice(const QByteArray &a, const QByteArray &b)
{
    struct stat first {};
    struct stat second {};
    return ::lstat(a.constData(), &first) == 0 && ::stat(b.constData(), &second) == 0 && first.st_dev == second.st_dev;
}
