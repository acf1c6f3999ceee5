#include "platform/ProcessGroup.h"

#include "platform/UniqueFd.h"

#include <QDeadlineTimer>

#include <cerrno>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Waits until the leader has exited, without collecting its status; false when the time ran out.
bool waitForLeader(pid_t leader, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
#ifdef SYS_pidfd_open
    // Readable once the process has exited, and it works the same for a child run by QProcess.
    const UniqueFd exited(int(::syscall(SYS_pidfd_open, leader, 0)));
    if (exited.isValid()) {
        for (;;) {
            pollfd watch{exited.get(), POLLIN, 0};
            const int ready = ::poll(&watch, 1, int(deadline.remainingTime()));
            if (ready > 0)
                return true;
            if (ready == 0 || errno != EINTR)
                return false; // the time is up, or there is no waiting: SIGKILL follows at once
        }
    }
    if (errno == ESRCH)
        return true; // already collected: nothing left to wait for
#endif
    // Kernels without pidfd: ask at short intervals, leaving the status to be collected.
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, id_t(leader), &info, WEXITED | WNOHANG | WNOWAIT | __WALL) != 0)
            return errno != EINTR;
        if (info.si_pid == leader)
            return true;
        if (deadline.hasExpired())
            return false;
        ::usleep(10000);
    }
}

} // namespace

namespace ProcessGroup {

void end(pid_t leader, int graceMilliseconds)
{
    if (leader <= 0)
        return;
    ::kill(-leader, SIGTERM);
    waitForLeader(leader, graceMilliseconds);
    // The leader has exited (its group id stays taken until it is collected) or holds on after
    // SIGTERM: either way what is left of the group goes.
    ::kill(-leader, SIGKILL);
}

} // namespace ProcessGroup
