#include "platform/PseudoTerminal.h"

#include "platform/ProcessGroup.h"
#include "platform/UniqueFd.h"

#include <QFile>

#include <algorithm>
#include <iterator>
#include <vector>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Whether the child sleeps in a call that waits for input. A program that reads an answer
// first sets its terminal up, often with TCSAFLUSH, which throws away input already written;
// once it waits for input that flush is behind it, so an answer written then is read. Seeing
// the prompt is not enough: the flush may still be to come. True when /proc cannot tell.
bool waitsForInput(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = file.readLine().trimmed();
    if (line.isEmpty())
        return true;
    bool ok = false;
    const long number = line.split(' ').constFirst().toLong(&ok);
    if (!ok)
        return false; // "running"
    static const long waiting[] = {
        SYS_read, SYS_readv, SYS_pselect6, SYS_ppoll, SYS_epoll_pwait,
#ifdef SYS_poll
        SYS_poll,
#endif
#ifdef SYS_select
        SYS_select,
#endif
#ifdef SYS_epoll_wait
        SYS_epoll_wait,
#endif
    };
    return std::find(std::begin(waiting), std::end(waiting), number) != std::end(waiting);
}

// Waits (at most 5 s) until the child waits for input and, for a secret, until the terminal
// no longer echoes: a secret is never written to a terminal that would show it.
bool waitForReader(int master, pid_t pid, bool secret)
{
    for (int i = 0; i < 500; ++i) {
        termios settings {};
        if (::tcgetattr(master, &settings) != 0)
            return false;
        if ((!secret || !(settings.c_lflag & ECHO)) && waitsForInput(pid))
            return true;
        ::usleep(10000);
    }
    return false;
}

constexpr qsizetype KeptOutput = 8192;

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void execChild(int slave, int errorPipe, const char *workingDirectory, const char *program,
                            char *const argv[], int input, const int *inherited, size_t inheritedCount)
{
    sigset_t all;
    sigemptyset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD})
        sigaction(sig, &dfl, nullptr);

    int error = 0;
    if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) < 0)
        error = errno;
    for (int target = 0; error == 0 && target < 3; ++target) {
        if (::dup2(target == 0 && input >= 0 ? input : slave, target) < 0)
            error = errno;
    }
    for (size_t i = 0; error == 0 && i < inheritedCount; ++i)
        ::fcntl(inherited[i], F_SETFD, 0);
    if (error == 0 && slave > 2)
        ::close(slave);
    if (error == 0 && workingDirectory && *workingDirectory && ::chdir(workingDirectory) != 0)
        error = errno;
    if (error == 0) {
        ::execv(program, argv);
        error = errno;
    }
    ssize_t ignored = ::write(errorPipe, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

} // namespace

PseudoTerminal::Outcome PseudoTerminal::run(const QString &program, const QStringList &arguments,
                                            const QString &workingDirectory, const Responder &respond,
                                            int standardInput, const QList<int> &inheritedFds,
                                            const std::function<bool()> &stopRequested)
{
    const std::vector<int> inherited(inheritedFds.begin(), inheritedFds.end());
    Outcome outcome;

    const QByteArray programPath = QFile::encodeName(program);
    const QByteArray cwd = QFile::encodeName(workingDirectory);
    std::vector<QByteArray> argStorage;
    argStorage.reserve(size_t(arguments.size()) + 1);
    argStorage.push_back(programPath);
    for (const QString &argument : arguments)
        argStorage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &arg : argStorage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    char slaveName[128] = {};
    if (master.get() < 0 || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0
        || ::ptsname_r(master.get(), slaveName, sizeof slaveName) != 0) {
        outcome.error = errorText(errno);
        return outcome;
    }
    UniqueFd slave(::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (slave.get() < 0) {
        outcome.error = errorText(errno);
        return outcome;
    }
    // The terminal starts in its ordinary echoing mode, so that a password prompt's switch to
    // no-echo can be seen before the answer is written.
    termios mode {};
    if (::tcgetattr(slave.get(), &mode) == 0) {
        mode.c_lflag |= ECHO | ICANON;
        ::tcsetattr(slave.get(), TCSANOW, &mode);
    }
    winsize size {};
    size.ws_row = 24;
    size.ws_col = 80;
    ::ioctl(slave.get(), TIOCSWINSZ, &size);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        outcome.error = errorText(errno);
        return outcome;
    }
    UniqueFd errorRead(pipeFds[0]);
    UniqueFd errorWrite(pipeFds[1]);

    const pid_t pid = ::fork();
    if (pid < 0) {
        outcome.error = errorText(errno);
        return outcome;
    }
    if (pid == 0)
        execChild(slave.get(), errorWrite.get(), cwd.constData(), programPath.constData(), argv.data(), standardInput,
                  inherited.data(), inherited.size());

    slave.reset();
    errorWrite.reset();
    int childError = 0;
    const ssize_t got = UniqueFd::readSome(errorRead.get(), &childError, sizeof childError);
    errorRead.reset();

    if (got == ssize_t(sizeof childError)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        outcome.error = errorText(childError);
        return outcome;
    }
    outcome.started = true;

    QByteArray pending;
    char buffer[4096];
    for (;;) {
        pollfd p{master.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, stopRequested ? 100 : -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Asked at every turn, not only when the program is quiet: one that keeps printing
        // must stop too.
        if (stopRequested && stopRequested()) {
            // The program leads a session of its own (the terminal's).
            ProcessGroup::end(pid);
            break;
        }
        if (ready == 0)
            continue;
        const ssize_t n = UniqueFd::readSome(master.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EAGAIN)
                continue;
            break; // EIO: every copy of the terminal's other end is closed
        }
        if (n == 0)
            break;
        pending.append(buffer, n);
        outcome.output.append(buffer, n);
        if (outcome.output.size() > KeptOutput)
            outcome.output = outcome.output.right(KeptOutput);
        if (pending.size() > KeptOutput)
            pending = pending.right(KeptOutput);
        if (!respond)
            continue;
        Reply reply = respond(pending);
        if (reply.action == Reply::Terminate) {
            ::kill(pid, SIGKILL);
            break;
        }
        if (reply.action == Reply::Send) {
            pending.clear();
            if (!waitForReader(master.get(), pid, reply.secret)) {
                ::kill(pid, SIGKILL);
                break;
            }
            const bool written =
                UniqueFd::writeAll(master.get(), reply.bytes.constData(), size_t(reply.bytes.size()));
            reply.bytes.fill('\0');
            if (!written) {
                ::kill(pid, SIGKILL);
                break;
            }
        }
    }
    master.reset();

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}
