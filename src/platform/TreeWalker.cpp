#include "platform/TreeWalker.h"

#include "platform/DirectoryEntries.h"
#include "platform/HiddenFiles.h"
#include "platform/UniqueFd.h"

#include <QThread>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// Deeper than this a sub-tree is handed on by path, so open descriptors stay few.
constexpr int MaxOpenDepth = 48;

unsigned char resolveType(int dirfd, const char *name, unsigned char type)
{
    if (type != DT_UNKNOWN)
        return type;
    struct stat info {};
    if (::fstatat(dirfd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return DT_UNKNOWN;
    return IFTODT(info.st_mode);
}

// A folder waiting for a thread: its path and its place in the pre-order.
struct Pending {
    QByteArray path; // ends in "/"
    QList<qsizetype> position;
};

class Walk
{
public:
    Walk(const TreeWalker::Options &options, const TreeWalker::Visitor &visit, const std::atomic<bool> *cancelled)
        : m_options(options), m_visit(visit), m_cancelled(cancelled)
    {
    }

    ~Walk()
    {
        for (std::thread &helper : m_helpers)
            helper.join();
    }

    bool start(const QByteArray &root)
    {
        UniqueFd fd(::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.isValid())
            return false;
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0)
            return false;
        m_device = info.st_dev;
        if (m_options.stayOnFileSystem && TreeWalker::isPseudoFileSystem(fd.get()))
            return true; // nothing in there is anyone's data
        QByteArray path = root;
        if (!path.endsWith('/'))
            path.append('/');
        m_busy = 1;
        visitFolder(fd.get(), path, {}, 0);
        work(true);
        return true;
    }

private:
    bool cancelled() const { return m_cancelled && m_cancelled->load(std::memory_order_relaxed); }

    // Takes shared folders until none is left and no thread is busy making more.
    // The caller arrives busy (with the root done); helpers arrive idle.
    void work(bool busy)
    {
        std::unique_lock lock(m_mutex);
        if (busy)
            --m_busy;
        for (;;) {
            if (m_shared.empty()) {
                if (m_busy == 0) {
                    m_done = true;
                    m_changed.notify_all();
                    return;
                }
                ++m_idle;
                m_changed.wait(lock, [this] { return !m_shared.empty() || m_done; });
                --m_idle;
                if (m_done)
                    return;
                continue;
            }
            Pending pending = std::move(m_shared.back());
            m_shared.pop_back();
            ++m_busy;
            lock.unlock();
            if (!cancelled()) {
                UniqueFd fd(::open(pending.path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
                if (fd.isValid() && onRootFileSystem(fd.get()))
                    visitFolder(fd.get(), pending.path, pending.position, 0);
            }
            lock.lock();
            --m_busy;
        }
    }

    // Whether another thread should take over sub-folders: one is waiting, or one may be started.
    bool wantsHelp()
    {
        if (m_idle.load(std::memory_order_relaxed) > 0)
            return true;
        return m_helperCount.load(std::memory_order_relaxed) < m_maxHelpers;
    }

    void share(std::vector<Pending> &&folders)
    {
        std::lock_guard lock(m_mutex);
        for (Pending &folder : folders)
            m_shared.push_back(std::move(folder));
        if (m_idle == 0 && int(m_helpers.size()) < m_maxHelpers) {
            m_helpers.emplace_back([this] { work(false); });
            m_helperCount.store(int(m_helpers.size()), std::memory_order_relaxed);
        } else {
            m_changed.notify_all();
        }
    }

    void visitFolder(int fd, const QByteArray &path, const QList<qsizetype> &position, int depth)
    {
        DirectoryEntries entries;
        entries.read(fd);
        const HiddenFiles hidden = m_options.skipHidden ? HiddenFiles::forDirectoryFd(fd) : HiddenFiles();
        std::any folderState;
        std::vector<qsizetype> folders;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const char *name = entries.name(i);
            if (m_options.skipHidden && hidden.isHidden(name))
                continue;
            const unsigned char type = resolveType(fd, name, entries.type(i));
            m_visit(TreeWalker::Entry{fd, path, name, type, position, i, folderState});
            if (type == DT_DIR)
                folders.push_back(i);
        }
        if (folders.empty() || cancelled())
            return;

        // Sub-folders beyond the first go to a waiting thread when there is one; the rest are
        // walked here, opened relative to this folder.
        std::size_t keep = folders.size();
        if (folders.size() > 1 && wantsHelp())
            keep = 1;
        if (depth >= MaxOpenDepth)
            keep = 0;
        if (keep < folders.size()) {
            std::vector<Pending> handed;
            handed.reserve(folders.size() - keep);
            for (std::size_t k = keep; k < folders.size(); ++k) {
                if (!onWalkedFileSystem(fd, entries.name(folders[k])))
                    continue;
                QList<qsizetype> childPosition = position;
                childPosition.append(folders[k]);
                handed.push_back(Pending{path + entries.name(folders[k]) + '/', std::move(childPosition)});
            }
            share(std::move(handed));
        }
        for (std::size_t k = 0; k < keep && !cancelled(); ++k) {
            const char *name = entries.name(folders[k]);
            if (!onWalkedFileSystem(fd, name))
                continue;
            UniqueFd child(::openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
            if (!child.isValid() || !onRootFileSystem(child.get()))
                continue;
            QList<qsizetype> childPosition = position;
            childPosition.append(folders[k]);
            visitFolder(child.get(), path + name + '/', childPosition, depth + 1);
        }
    }

    // Whether the sub-folder `name` of `dirfd` lies on the walked file system, from what the
    // kernel holds of it: another file system mounted there may no longer answer (a network or
    // FUSE mount whose server went away), and opening it would wait for good.
    bool onWalkedFileSystem(int dirfd, const char *name) const
    {
        if (!m_options.stayOnFileSystem)
            return true;
        struct statx info {};
        if (::statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_TYPE, &info) != 0)
            return false;
        return makedev(info.stx_dev_major, info.stx_dev_minor) == m_device;
    }

    bool onRootFileSystem(int fd) const
    {
        if (!m_options.stayOnFileSystem)
            return true;
        struct stat info {};
        return ::fstat(fd, &info) == 0 && info.st_dev == m_device;
    }

    const TreeWalker::Options &m_options;
    const TreeWalker::Visitor &m_visit;
    const std::atomic<bool> *m_cancelled;
    dev_t m_device = 0;
    const int m_maxHelpers = std::min(TreeWalker::MaxHelpers, std::max(0, QThread::idealThreadCount() - 1));

    // Guarded by m_mutex: the shared folders, the busy count and the end.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Pending> m_shared;
    int m_busy = 0;
    bool m_done = false;
    std::vector<std::thread> m_helpers;
    // Read without the lock, as hints.
    std::atomic<int> m_idle{0};
    std::atomic<int> m_helperCount{0};
};

} // namespace

bool TreeWalker::walk(const QByteArray &root, const Options &options, const Visitor &visit,
                      const std::atomic<bool> *cancelled)
{
    Walk walk(options, visit, cancelled);
    return walk.start(root);
}

bool TreeWalker::isPseudoFileSystem(int fd)
{
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case 0x62656570: // configfs
    case 0x65735543: // fusectl
    case 0x19800202: // mqueue
    case HUGETLBFS_MAGIC:
    case 0x42494e4d: // binfmt_misc
    case EFIVARFS_MAGIC:
    case SELINUX_MAGIC:
    case NSFS_MAGIC:
    case 0x0187:     // autofs
        return true;
    default:
        return false;
    }
}
