#pragma once

#include "platform/UniqueFd.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QSocketNotifier;

// Watches one folder with inotify for file-level changes (entries created, deleted, moved,
// modified, their attributes changed, files closed after writing, the folder itself deleted
// or moved). Events are coalesced: the first one opens a window of `latency` seconds and
// the callback runs once when it closes, on the thread that created the watcher.
class DirectoryWatcher : public QObject
{
    Q_OBJECT
public:
    using Callback = std::function<void()>;

    // None when the folder cannot be watched.
    static std::unique_ptr<DirectoryWatcher> create(const QString &path, double latencySeconds, Callback callback);
    ~DirectoryWatcher() override;

    QString path() const { return m_path; }
    int latencyMs() const { return m_timer.interval(); }

private:
    DirectoryWatcher(UniqueFd fd, const QString &path, int latencyMs, Callback callback);
    void readEvents();
    void deliver();

    UniqueFd m_fd;
    QString m_path;
    Callback m_callback;
    QSocketNotifier *m_notifier;
    QTimer m_timer;
};
