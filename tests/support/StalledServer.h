#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A server on 127.0.0.1 that takes every connection and never says a word: the remote that
// hangs a fetch. It shows what the client does through the connection itself: one arrives when
// git (or its transport helper) connected, and it ends when the process holding it is gone.
class StalledServer
{
public:
    StalledServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listener, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~StalledServer()
    {
        if (m_client >= 0)
            ::close(m_client);
        ::close(m_listener);
    }
    StalledServer(const StalledServer &) = delete;
    StalledServer &operator=(const StalledServer &) = delete;

    QString gitURL() const { return QStringLiteral("git://127.0.0.1:%1/stalled.git").arg(m_port); }
    QString httpURL() const { return QStringLiteral("http://127.0.0.1:%1/stalled.git").arg(m_port); }

    // Takes the next connection; false when none came within `timeoutMs`. The event loop runs
    // meanwhile (the work that makes the connection may need it).
    bool waitForClient(int timeoutMs = 20000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            pollfd listening{m_listener, POLLIN, 0};
            if (::poll(&listening, 1, timeoutMs > 0 ? 10 : 0) > 0)
                break;
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        if (m_client >= 0)
            ::close(m_client);
        m_client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        return m_client >= 0;
    }

    // Reads (and drops) what the client sends until it closes the connection; false when it
    // still holds it after `timeoutMs`. The event loop runs meanwhile.
    bool waitForClientGone(int timeoutMs = 20000)
    {
        if (m_client < 0)
            return true;
        const QDeadlineTimer deadline(timeoutMs);
        char buffer[4096];
        while (!deadline.hasExpired()) {
            pollfd client{m_client, POLLIN, 0};
            if (::poll(&client, 1, 10) <= 0) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                continue;
            }
            const ssize_t n = ::recv(m_client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ::close(m_client);
                m_client = -1;
                return true;
            }
        }
        return false;
    }

private:
    int m_listener = -1;
    int m_client = -1;
    quint16 m_port = 0;
};
