#pragma once

#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QSocketNotifier;

// Watches one folder with inotify for file-level changes (entries created, deleted, moved,
// modified, their attributes changed, files closed after writing, the folder itself deleted
// or moved, the file system it is on unmounted). Events are coalesced: the first one opens a window of `latency` seconds and
// the callback runs once when it closes, on the thread that created the watcher.
class DirectoryWatcher : public QObject
{
    Q_OBJECT
public:
    using Callback = std::function<void()>;

    // None when the folder cannot be watched.
    static std::unique_ptr<DirectoryWatcher> create(const QString &path, double latencySeconds, Callback callback);
    // The same for a path given as the file system's bytes (a name that is not UTF-8 has no text
    // that reaches it).
    static std::unique_ptr<DirectoryWatcher> createNative(const QByteArray &path, double latencySeconds,
                                                          Callback callback);
    ~DirectoryWatcher() override;

    QString path() const { return m_path; }
    int latencyMs() const { return m_timer.interval(); }

private:
    DirectoryWatcher(UniqueFd fd, const QByteArray &path, int latencyMs, Callback callback);
    void readEvents();
    void deliver();

    UniqueFd m_fd;
    QString m_path;
    QByteArray m_nativePath;
    Callback m_callback;
    QSocketNotifier *m_notifier;
    QTimer m_timer;
};
