#include "platform/DirectoryWatcher.h"

#include "platform/UniqueFd.h"

#include <QFile>
#include <QSocketNotifier>

#include <cmath>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr uint32_t WatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB
    | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

std::unique_ptr<DirectoryWatcher> DirectoryWatcher::create(const QString &path, double latencySeconds, Callback callback)
{
    return createNative(QFile::encodeName(path), latencySeconds, std::move(callback));
}

std::unique_ptr<DirectoryWatcher> DirectoryWatcher::createNative(const QByteArray &path, double latencySeconds,
                                                                 Callback callback)
{
    UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd.isValid() || ::inotify_add_watch(fd.get(), path.constData(), WatchMask) < 0)
        return nullptr;
    const int latencyMs = std::max(0, int(std::lround(latencySeconds * 1000.0)));
    return std::unique_ptr<DirectoryWatcher>(new DirectoryWatcher(std::move(fd), path, latencyMs, std::move(callback)));
}

DirectoryWatcher::DirectoryWatcher(UniqueFd fd, const QByteArray &path, int latencyMs, Callback callback)
    : m_fd(std::move(fd)), m_path(QFile::decodeName(path)), m_nativePath(path), m_callback(std::move(callback)),
      m_notifier(new QSocketNotifier(m_fd.get(), QSocketNotifier::Read, this))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(latencyMs);
    connect(&m_timer, &QTimer::timeout, this, &DirectoryWatcher::deliver);
    connect(m_notifier, &QSocketNotifier::activated, this, &DirectoryWatcher::readEvents);
}

DirectoryWatcher::~DirectoryWatcher()
{
    m_notifier->setEnabled(false);
}

void DirectoryWatcher::readEvents()
{
    alignas(struct inotify_event) char buffer[16 * 1024];
    bool changed = false;
    bool watchGone = false;
    for (;;) {
        const ssize_t n = UniqueFd::readSome(m_fd.get(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t pos = 0; pos < n;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + pos);
            pos += ssize_t(sizeof(struct inotify_event)) + event->len;
            if (event->mask & (WatchMask | IN_Q_OVERFLOW | IN_UNMOUNT | IN_IGNORED))
                changed = true;
            if (event->mask & IN_IGNORED)
                watchGone = true;
        }
    }
    // The watch ends with its folder, and with the file system the folder is on: after an
    // unmount the path names the folder underneath, which is watched from then on.
    if (watchGone)
        ::inotify_add_watch(m_fd.get(), m_nativePath.constData(), WatchMask);
    if (changed && !m_timer.isActive())
        m_timer.start();
}

void DirectoryWatcher::deliver()
{
    // A copy: the callback may replace or destroy this watcher.
    if (Callback callback = m_callback)
        callback();
}
