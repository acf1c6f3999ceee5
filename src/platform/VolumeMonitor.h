#pragma once

#include "platform/UniqueFd.h"

#include <QObject>
#include <QTimer>

#include <memory>

class QSocketNotifier;

// Tells when something is mounted or unmounted in this process's mount namespace: the kernel
// flags /proc/self/mountinfo as exceptional (POLLPRI) after each change of the mount table.
// Changes that arrive together are reported once, shortly after the first. Main thread.
class VolumeMonitor : public QObject
{
    Q_OBJECT
public:
    explicit VolumeMonitor(QObject *parent = nullptr);
    ~VolumeMonitor() override;

    // False when the mount table cannot be watched here.
    bool isWatching() const { return m_fd.isValid(); }

signals:
    void mountsChanged();

private:
    UniqueFd m_fd;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_coalesce;
};
