#include "platform/VolumeMonitor.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr int CoalesceMs = 50;
}

VolumeMonitor::VolumeMonitor(QObject *parent)
    : QObject(parent)
{
    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(CoalesceMs);
    connect(&m_coalesce, &QTimer::timeout, this, &VolumeMonitor::mountsChanged);
    // The descriptor belongs to the mount namespace in force when it is opened.
    m_fd.reset(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (!m_fd.isValid())
        return;
    m_notifier = new QSocketNotifier(m_fd.get(), QSocketNotifier::Exception, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        // The poll itself consumes the change; no read is needed to re-arm it.
        if (!m_coalesce.isActive())
            m_coalesce.start();
    });
}

VolumeMonitor::~VolumeMonitor()
{
    delete m_notifier;
    m_notifier = nullptr;
}
