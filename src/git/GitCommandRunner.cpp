#include "git/GitCommandRunner.h"

#include "git/GitError.h"
#include "git/GitLaunchError.h"
#include "git/GitRepository.h"
#include "platform/MainThread.h"
#include "platform/ProcessGroup.h"
#include "platform/ProgramQuit.h"
#include "platform/UniqueFd.h"

#include <QByteArrayList>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

thread_local const GitCommandRunner::CancelScope *innermostScope = nullptr;

// How often a run looks at its cancel checks and its stall clock while git is quiet.
constexpr int checkIntervalMilliseconds = 50;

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

enum class Wait { untilExit, ifExited };

// Collects the child's status: true once it has exited (or was already collected elsewhere),
// false when asked only `ifExited` and it still runs.
bool waitForExit(pid_t process, int *status, Wait wait)
{
    for (;;) {
        const pid_t done = ::waitpid(process, status, wait == Wait::ifExited ? WNOHANG : 0);
        if (done == process)
            return true;
        if (done < 0 && errno != EINTR)
            return true; // already reaped elsewhere: nothing left to wait for
        if (done == 0)
            return false;
    }
}

// A descriptor that becomes readable when the child exits; invalid on kernels without one (the
// run then looks at the child at every check interval).
UniqueFd exitDescriptor(pid_t process)
{
#ifdef SYS_pidfd_open
    return UniqueFd(int(::syscall(SYS_pidfd_open, process, 0)));
#else
    Q_UNUSED(process);
    return UniqueFd();
#endif
}

// Ends git's whole process group (git, its transport helpers, ssh, filters) and collects git's status.
int endProcessGroup(pid_t process)
{
    ProcessGroup::end(process);
    int status = 0;
    waitForExit(process, &status, Wait::untilExit);
    return status;
}

} // namespace

GitCommandRunner::CancelScope::CancelScope(CancelCheck isCancelled, bool remoteRunsOnly)
    : m_isCancelled(std::move(isCancelled))
    , m_remoteRunsOnly(remoteRunsOnly)
    , m_outer(innermostScope)
{
    innermostScope = this;
}

GitCommandRunner::CancelScope::~CancelScope()
{
    innermostScope = m_outer;
}

bool GitCommandRunner::CancelScope::cancelledOnThisThread(bool remoteRun)
{
    for (const CancelScope *scope = innermostScope; scope; scope = scope->m_outer) {
        if (scope->m_remoteRunsOnly && !remoteRun)
            continue;
        if (scope->m_isCancelled && scope->m_isCancelled())
            return true;
    }
    return false;
}

bool GitCommandRunner::isRemoteRun(const GitCommand &command)
{
    if (command.needsRemoteAccess())
        return true;
    const QString subcommand = command.subcommand();
    if (subcommand == QLatin1String("fetch") || subcommand == QLatin1String("pull") || subcommand == QLatin1String("push")
        || subcommand == QLatin1String("clone") || subcommand == QLatin1String("ls-remote"))
        return true;
    return subcommand == QLatin1String("submodule") && command.arguments().contains(QLatin1String("update"));
}

QString GitCommandRunner::stallReason(int milliseconds)
{
    return QStringLiteral("The remote sent nothing for %1 seconds; git was stopped").arg((milliseconds + 999) / 1000);
}

GitCommandRunner &GitCommandRunner::setStallTimeout(int milliseconds)
{
    m_stallTimeoutMilliseconds = milliseconds;
    return *this;
}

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

GitCommandRunner &GitCommandRunner::setStreamReadSize(qsizetype bytes)
{
    m_streamReadSize = std::max<qsizetype>(1, bytes);
    return *this;
}

GitCommandResult GitCommandRunner::run(const QString &workingDirectory, const GitCommand &command,
                                       const ErrorOutputHandler &onErrorOutput, const CancelCheck &isCancelled) const
{
    return runWith(workingDirectory, command, onErrorOutput, isCancelled, {});
}

GitCommandResult GitCommandRunner::runStreaming(const QString &workingDirectory, const GitCommand &command,
                                                const OutputHandler &onOutput, const CancelCheck &isCancelled) const
{
    return runWith(workingDirectory, command, {}, isCancelled, onOutput);
}

GitCommandResult GitCommandRunner::runWith(const QString &workingDirectory, const GitCommand &command,
                                           const ErrorOutputHandler &onErrorOutput, const CancelCheck &isCancelled,
                                           const OutputHandler &onOutput) const
{
    MainThread::expectOffGuiThread("git");
    const bool remoteRun = isRemoteRun(command);
    const auto endedByCaller = [&] {
        return (isCancelled && isCancelled()) || CancelScope::cancelledOnThisThread(remoteRun)
            || ProgramQuit::hasBegun();
    };
    if (endedByCaller()) {
        // Quit (or the caller) came first: nothing is started.
        if (!isCancelled)
            throw GitError::operationCancelled(command.subcommand());
        GitCommandResult cancelled;
        cancelled.cancelled = true;
        cancelled.exitCode = GitCommandResult::crashExitCode;
        return cancelled;
    }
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
    // A streamed output is long: a larger pipe lets git write on while a chunk is taken apart
    // here. Where the system refuses the size, the pipe stays as it was.
    if (onOutput && m_streamReadSize > 65536)
        ::fcntl(outputRead.get(), F_SETPIPE_SZ, int(std::min<qsizetype>(m_streamReadSize, 1 << 20)));

    GitCommandResult result;
    const bool stallCounts = remoteRun && m_stallTimeoutMilliseconds > 0;
    qint64 lastActivity = monotonicMilliseconds();
    const UniqueFd exited = exitDescriptor(process);
    bool reaped = false;
    int status = 0;
    qsizetype written = 0;
    if (inputWrite.isValid() && input.isEmpty())
        inputWrite.reset();
    constexpr size_t kReadSize = 65536;
    const size_t outputReadSize = onOutput ? size_t(m_streamReadSize) : kReadSize;
    std::vector<char> buffer(std::max(outputReadSize, kReadSize));
    // How many bytes a read took (0 when nothing was there or the pipe closed).
    const auto take = [&](UniqueFd &fd, bool isError) -> qsizetype {
        const ssize_t n = UniqueFd::readSome(fd.get(), buffer.data(), isError ? kReadSize : outputReadSize);
        if (n <= 0) {
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                fd.reset();
            return 0;
        }
        lastActivity = monotonicMilliseconds();
        if (!isError) {
            if (onOutput)
                onOutput(QByteArrayView(buffer.data(), n));
            else
                result.standardOutput.append(buffer.data(), n);
            return n;
        }
        const QByteArray chunk(buffer.data(), n);
        result.standardError += chunk;
        if (onErrorOutput)
            onErrorOutput(chunk);
        return n;
    };
    while (outputRead.isValid() || errorRead.isValid()) {
        const bool stalled = stallCounts && monotonicMilliseconds() - lastActivity >= m_stallTimeoutMilliseconds;
        if (stalled || endedByCaller()) {
            status = endProcessGroup(process);
            if (stalled)
                throw GitError::operationFailed(command.subcommand(), stallReason(m_stallTimeoutMilliseconds));
            if (!isCancelled)
                throw GitError::operationCancelled(command.subcommand());
            // git may have finished its work just before the signal: then its own exit stands,
            // and the caller must not report as undone what was done.
            result.cancelled = WIFSIGNALED(status);
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : GitCommandResult::crashExitCode;
            return result;
        }
        pollfd fds[4];
        nfds_t count = 0;
        int outputIndex = -1, errorIndex = -1, inputIndex = -1, exitIndex = -1;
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
        if (exited.isValid()) {
            exitIndex = int(count);
            fds[count++] = {exited.get(), POLLIN, 0};
        }
        const int ready = ::poll(fds, count, checkIntervalMilliseconds);
        if (ready < 0 && errno != EINTR)
            break;
        // Without an exit descriptor the child is asked at every turn (a pipe kept busy by a
        // leftover must not hide git's exit).
        const bool exitSeen = exitIndex >= 0 ? ready > 0 && (fds[exitIndex].revents & POLLIN) : true;
        if (exitSeen && waitForExit(process, &status, Wait::ifExited)) {
            // git has exited. Whatever it wrote is in the pipes now; what a process it left
            // behind (a hook's "sleep &") may write later is not git's output.
            reaped = true;
            for (UniqueFd *fd : {&outputRead, &errorRead}) {
                if (fd->isValid())
                    ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
            }
            // Bounded: git's own bytes fit in the pipes, a leftover may write for ever.
            constexpr qsizetype kDrainLimit = 64 * qsizetype(kReadSize);
            for (UniqueFd *fd : {&outputRead, &errorRead}) {
                qsizetype drained = 0;
                while (drained < kDrainLimit && fd->isValid()) {
                    const qsizetype n = take(*fd, fd == &errorRead);
                    if (n == 0)
                        break;
                    drained += n;
                }
            }
            break;
        }
        if (ready <= 0)
            continue;
        if (outputIndex >= 0 && (fds[outputIndex].revents & (POLLIN | POLLHUP | POLLERR)))
            take(outputRead, false);
        if (errorIndex >= 0 && (fds[errorIndex].revents & (POLLIN | POLLHUP | POLLERR)))
            take(errorRead, true);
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
    if (!reaped)
        waitForExit(process, &status, Wait::untilExit);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : GitCommandResult::crashExitCode;
    return result;
}
