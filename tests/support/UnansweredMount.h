#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

// A FUSE file system whose server answers nothing, as a network mount whose server went away:
// every access to it waits until fail(), which fails what still waits and all that follows.
// Mounted in the test process's own mount namespace (enterPrivateMountNamespace, before the
// process has more than one thread), so that no other program meets it; root only.
class UnansweredMount
{
public:
    // Moves the process into a mount namespace of its own; why it cannot, when it cannot.
    static std::optional<QString> enterPrivateMountNamespace();

    explicit UnansweredMount(const QString &mountPoint);
    ~UnansweredMount();
    UnansweredMount(const UnansweredMount &) = delete;
    UnansweredMount &operator=(const UnansweredMount &) = delete;

    bool isMounted() const { return m_mounted; }
    // Why the mount is missing, for the test's skip message.
    QString failure() const { return m_failure; }
    QString path() const { return m_mountPoint; }
    // The server goes away: every access waiting and to come fails. Any thread, once or more.
    void fail();

    // For a test that shows the window went on while the mount held an access: the mount fails
    // on a thread of its own once release() is called (from the window's event loop, say), or
    // after `limit`, when releasedLate() then tells that the release never came in time.
    void failOnReleaseOrAfter(std::chrono::seconds limit);
    void release();
    bool releasedLate() const { return m_releasedLate; }

    // The threads of this process that wait in a FUSE file system (their kernel wait channel says
    // so): a test's own mounts are the only ones its threads can meet.
    static int threadsWaitingInIt();
    // Waits until one does, at most `limit`.
    static bool waitForAThreadWaitingInIt(std::chrono::milliseconds limit);

private:
    QString m_mountPoint;
    std::atomic<int> m_server{-1};
    std::promise<void> m_release;
    bool m_releaseAsked = false;
    std::atomic<bool> m_releasedLate{false};
    std::thread m_failer;
    bool m_mounted = false;
    QString m_failure;
};
