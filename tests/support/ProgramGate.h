#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A gate for a program git runs (a hook, a filter): its script holds `waitLine()`, which blocks
// reading a FIFO until the test opens it. Should the code under test wait for
// the program after all, the gate opens by itself after `limit`, so the test fails instead of
// hanging; `openedByItself()` tells.
class ProgramGate
{
public:
    ProgramGate(const QString &fifoPath, std::chrono::seconds limit = std::chrono::seconds(30))
        : m_path(QFile::encodeName(fifoPath))
    {
        m_ready = ::mkfifo(m_path.constData(), 0600) == 0;
        m_watchdog = std::thread([this, limit] {
            std::unique_lock lock(m_mutex);
            if (!m_stop.wait_for(lock, limit, [this] { return m_finished; }))
                m_openedByItself = open();
        });
    }
    ~ProgramGate()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_stop.notify_all();
        m_watchdog.join();
        open();
    }
    ProgramGate(const ProgramGate &) = delete;
    ProgramGate &operator=(const ProgramGate &) = delete;

    bool isReady() const { return m_ready; }
    // The shell line that waits at the gate.
    QByteArray waitLine() const { return "read line < '" + m_path + "'"; }
    // Lets a waiting program on; false when none is (or is no longer) waiting.
    bool open() const
    {
        const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }
    bool openedByItself() const { return m_openedByItself.load(); }

private:
    QByteArray m_path;
    bool m_ready = false;
    std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_finished = false;
    std::atomic<bool> m_openedByItself{false};
    std::thread m_watchdog;
};
