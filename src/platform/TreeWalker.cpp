#include "platform/TreeWalker.h"

#include "platform/DirectoryEntries.h"
#include "platform/HiddenFiles.h"

#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

unsigned char resolveType(int dirfd, const char *name, unsigned char type)
{
    if (type != DT_UNKNOWN)
        return type;
    struct stat info {};
    if (::fstatat(dirfd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return DT_UNKNOWN;
    return IFTODT(info.st_mode);
}

class Walk
{
public:
    Walk(const TreeWalker::Options &options, const TreeWalker::Visitor &visit, const std::atomic<bool> *cancelled)
        : m_options(options), m_visit(visit), m_cancelled(cancelled)
    {
    }

    // Visits the root folder on the calling thread; its sub-folders go to the pool.
    bool start(const QByteArray &root)
    {
        const int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        QByteArray path = root;
        if (!path.endsWith('/'))
            path.append('/');
        m_pending = 1;
        visitFolder(fd, path, {});
        finishOne();
        QMutexLocker lock(&m_mutex);
        while (m_pending.load() > 0)
            m_done.wait(&m_mutex);
        return true;
    }

private:
    bool cancelled() const { return m_cancelled && m_cancelled->load(std::memory_order_relaxed); }

    void schedule(QByteArray path, QList<qsizetype> position)
    {
        m_pending.fetch_add(1);
        QThreadPool::globalInstance()->start([this, path = std::move(path), position = std::move(position)] {
            if (!cancelled()) {
                const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
                if (fd >= 0)
                    visitFolder(fd, path, position);
            }
            finishOne();
        });
    }

    // Counted down under the lock: the waiting thread may return (and this object go) as soon as
    // it sees zero, so the last task must be done with the mutex by then.
    void finishOne()
    {
        QMutexLocker lock(&m_mutex);
        if (m_pending.fetch_sub(1) == 1)
            m_done.wakeAll();
    }

    // Takes ownership of `fd`.
    void visitFolder(int fd, const QByteArray &path, const QList<qsizetype> &position)
    {
        DirectoryEntries entries;
        entries.read(fd);
        const HiddenFiles hidden = m_options.skipHidden ? HiddenFiles::forDirectoryFd(fd) : HiddenFiles();
        std::any folderState;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const char *name = entries.name(i);
            if (m_options.skipHidden && hidden.isHidden(name))
                continue;
            const unsigned char type = resolveType(fd, name, entries.type(i));
            m_visit(TreeWalker::Entry{fd, path, name, type, position, i, folderState});
            if (type == DT_DIR && !cancelled()) {
                QList<qsizetype> childPosition = position;
                childPosition.append(i);
                schedule(path + name + '/', std::move(childPosition));
            }
        }
        ::close(fd);
    }

    const TreeWalker::Options &m_options;
    const TreeWalker::Visitor &m_visit;
    const std::atomic<bool> *m_cancelled;
    std::atomic<qsizetype> m_pending{0};
    QMutex m_mutex;
    QWaitCondition m_done;
};

} // namespace

bool TreeWalker::walk(const QByteArray &root, const Options &options, const Visitor &visit,
                      const std::atomic<bool> *cancelled)
{
    Walk walk(options, visit, cancelled);
    return walk.start(root);
}
