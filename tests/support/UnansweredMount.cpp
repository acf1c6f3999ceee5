#include "support/UnansweredMount.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

std::optional<QString> UnansweredMount::enterPrivateMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0)
        return QStringLiteral("cannot make a private mount namespace here: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("cannot make the mounts private: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return std::nullopt;
}

UnansweredMount::UnansweredMount(const QString &mountPoint) : m_mountPoint(mountPoint)
{
    QDir().mkpath(mountPoint);
    const int server = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (server < 0) {
        m_failure = QStringLiteral("no /dev/fuse here: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // The kernel waits for the server's first answer before any request: none ever comes.
    const std::string options = "fd=" + std::to_string(server) + ",rootmode=40000,user_id=0,group_id=0";
    if (::mount("velmora-test", QFile::encodeName(mountPoint).constData(), "fuse.velmora-test", MS_NOSUID | MS_NODEV,
                options.c_str())
        != 0) {
        m_failure = QStringLiteral("cannot mount a FUSE file system here: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(server);
        return;
    }
    m_server = server;
    m_mounted = true;
}

UnansweredMount::~UnansweredMount()
{
    release();
    if (m_failer.joinable())
        m_failer.join();
    fail();
    if (m_mounted)
        ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
}

void UnansweredMount::fail()
{
    const int server = m_server.exchange(-1);
    if (server >= 0)
        ::close(server);
}

void UnansweredMount::failOnReleaseOrAfter(std::chrono::seconds limit)
{
    m_failer = std::thread([this, released = m_release.get_future(), limit] {
        if (released.wait_for(limit) != std::future_status::ready)
            m_releasedLate = true;
        fail();
    });
}

void UnansweredMount::release()
{
    if (!std::exchange(m_releaseAsked, true))
        m_release.set_value();
}

int UnansweredMount::threadsWaitingInIt()
{
    int waiting = 0;
    QDirIterator tasks(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        QFile channel(tasks.next() + QStringLiteral("/wchan"));
        if (!channel.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = channel.readAll();
        if (name.startsWith("fuse_") || name.startsWith("request_wait_answer"))
            ++waiting;
    }
    return waiting;
}

bool UnansweredMount::waitForAThreadWaitingInIt(std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (threadsWaitingInIt() == 0) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
