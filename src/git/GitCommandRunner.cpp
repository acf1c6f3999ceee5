#include "git/GitCommandRunner.h"

#include "git/GitLaunchError.h"
#include "git/GitRepository.h"
#include "platform/MainThread.h"
#include "platform/UniqueFd.h"

#include <QByteArrayList>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

qint64 monotonicMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits for the child; true with its status once it has exited, false when `timeoutMs` passed
// first (a negative timeout waits for good).
bool waitForExit(pid_t process, int *status, int timeoutMs)
{
    const qint64 deadline = monotonicMilliseconds() + timeoutMs;
    for (;;) {
        const pid_t done = ::waitpid(process, status, timeoutMs < 0 ? 0 : WNOHANG);
        if (done == process)
            return true;
        if (done < 0 && errno != EINTR)
            return true; // already reaped elsewhere: nothing left to wait for
        if (timeoutMs >= 0) {
            if (monotonicMilliseconds() >= deadline)
                return false;
            ::usleep(10000);
        }
    }
}

} // namespace

GitCommandRunner::GitCommandRunner(const QString &program) : m_program(program)
{
    if (m_program.isEmpty())
        m_program = QStandardPaths::findExecutable(QStringLiteral("git"));
    if (m_program.isEmpty())
        m_program = QStringLiteral("/usr/bin/git");
}

GitCommandResult GitCommandRunner::run(const GitRepository &repository, const GitCommand &command,
                                       const ErrorOutputHandler &onErrorOutput) const
{
    return run(repository.workingDirectory(), command, onErrorOutput);
}

GitCommandResult GitCommandRunner::run(const QString &workingDirectory, const GitCommand &command,
                                       const ErrorOutputHandler &onErrorOutput, const CancelCheck &isCancelled) const
{
    MainThread::expectOffGuiThread("git");
    // A child of our own rather than a QProcess: arguments and paths reach git as bytes (a file
    // name that is not UTF-8 survives), and the input is written while the outputs are read.
    QByteArrayList arguments{QFile::encodeName(m_program)};
    arguments.append(command.argumentBytes(workingDirectory));
    QByteArrayList environment;
    for (const QString &variable : command.processEnvironment(workingDirectory).toStringList())
        environment.append(variable.toUtf8());
    std::vector<char *> argv, envp;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (QByteArray &variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    int outputEnds[2], errorEnds[2];
    if (::pipe2(outputEnds, O_CLOEXEC) != 0)
        throw GitLaunchError(m_program, errnoText(errno));
    UniqueFd outputRead(outputEnds[0]), outputWrite(outputEnds[1]);
    if (::pipe2(errorEnds, O_CLOEXEC) != 0)
        throw GitLaunchError(m_program, errnoText(errno));
    UniqueFd errorRead(errorEnds[0]), errorWrite(errorEnds[1]);
    // Input goes through a socket: a write after git closed its end fails with EPIPE instead of
    // raising SIGPIPE in this process.
    UniqueFd inputWrite, inputRead;
    const QByteArray input = command.standardInput();
    if (command.hasInput()) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            throw GitLaunchError(m_program, errnoText(errno));
        inputWrite.reset(pair[0]);
        inputRead.reset(pair[1]);
        ::shutdown(inputWrite.get(), SHUT_RD);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputRead.isValid())
        posix_spawn_file_actions_adddup2(&actions, inputRead.get(), STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outputWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorWrite.get(), STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with default signal handling whatever this process ignores.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGHUP);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    // git runs in a process group of its own, so that a cancel also ends what git started (a
    // repository's filter or hook would otherwise live on after git).
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    pid_t process = -1;
    const int failed = ::posix_spawn(&process, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0)
        throw GitLaunchError(m_program, errnoText(failed));
    outputWrite.reset();
    errorWrite.reset();
    inputRead.reset();

    GitCommandResult result;
    qsizetype written = 0;
    if (inputWrite.isValid() && input.isEmpty())
        inputWrite.reset();
    char buffer[65536];
    while (outputRead.isValid() || errorRead.isValid()) {
        if (isCancelled && isCancelled()) {
            // SIGTERM first: git removes what it created itself when it can.
            ::kill(-process, SIGTERM);
            int status = 0;
            if (!waitForExit(process, &status, 2000)) {
                ::kill(-process, SIGKILL);
                waitForExit(process, &status, -1);
            }
            // Whatever git started and left behind goes with it.
            ::kill(-process, SIGKILL);
            // git may have finished its work just before the signal: then its own exit stands,
            // and the caller must not report as undone what was done.
            result.cancelled = WIFSIGNALED(status);
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : GitCommandResult::crashExitCode;
            return result;
        }
        pollfd fds[3];
        nfds_t count = 0;
        int outputIndex = -1, errorIndex = -1, inputIndex = -1;
        if (outputRead.isValid()) {
            outputIndex = int(count);
            fds[count++] = {outputRead.get(), POLLIN, 0};
        }
        if (errorRead.isValid()) {
            errorIndex = int(count);
            fds[count++] = {errorRead.get(), POLLIN, 0};
        }
        if (inputWrite.isValid()) {
            inputIndex = int(count);
            fds[count++] = {inputWrite.get(), POLLOUT, 0};
        }
        const int ready = ::poll(fds, count, isCancelled ? 100 : -1);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        auto drain = [&](int index, UniqueFd &fd, bool isError) {
            if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR)))
                return;
            const ssize_t n = UniqueFd::readSome(fd.get(), buffer, sizeof buffer);
            if (n <= 0) {
                fd.reset();
                return;
            }
            if (!isError) {
                result.standardOutput.append(buffer, n);
                return;
            }
            const QByteArray chunk(buffer, n);
            result.standardError += chunk;
            if (onErrorOutput)
                onErrorOutput(chunk);
        };
        drain(outputIndex, outputRead, false);
        drain(errorIndex, errorRead, true);
        if (inputIndex >= 0 && (fds[inputIndex].revents & (POLLOUT | POLLHUP | POLLERR))) {
            const ssize_t n = ::send(inputWrite.get(), input.constData() + written, size_t(input.size() - written),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                written += n;
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written >= input.size())
                inputWrite.reset(); // git stopped reading, or everything is out: end of input
        }
    }
    inputWrite.reset();
    int status = 0;
    waitForExit(process, &status, -1);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : GitCommandResult::crashExitCode;
    return result;
}
