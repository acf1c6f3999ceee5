// The history as one stream: git log runs once and is read a batch at a time.
#include "git/GitHistoryManager.h"

#include "git/GitError.h"
#include "git/GitLaunchError.h"
#include "git/GitStatusReader.h"

#include <QByteArrayList>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Read in large pieces: a history of 100,000 commits is some 20 MB of log text.
constexpr qsizetype ReadSize = 256 * 1024;
constexpr int PipeSize = 1024 * 1024;
// git's complaints are a few lines; more than this is not kept.
constexpr qsizetype ErrorTextLimit = 64 * 1024;

int reap(pid_t process)
{
    int status = 0;
    while (::waitpid(process, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

std::unique_ptr<GitHistoryManager::LogStream> GitHistoryManager::stream(const GitRepository &repository,
                                                                        const GitCommand &command) const
{
    // A child of our own rather than a QProcess: the stream is read from whichever pool thread
    // asks for the next page, and a QProcess belongs to the thread that made it.
    const QString program = m_runner.program();
    QByteArrayList arguments{program.toLocal8Bit()};
    arguments.append(command.argumentBytes(repository.workingDirectory()));
    QByteArrayList environment;
    for (const QString &variable : command.processEnvironment(repository.workingDirectory()).toStringList())
        environment.append(variable.toUtf8());
    std::vector<char *> argv, envp;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (QByteArray &variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw GitLaunchError(program, QString::fromLocal8Bit(std::strerror(errno)));
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    // git's error output, read without waiting as the log is read, and at its end.
    int errorEnds[2];
    if (::pipe2(errorEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw GitLaunchError(program, QString::fromLocal8Bit(std::strerror(errno)));
    UniqueFd errorReadEnd(errorEnds[0]);
    UniqueFd errorWriteEnd(errorEnds[1]);
    // git's end of the pipe blocks as usual.
    ::fcntl(errorWriteEnd.get(), F_SETFL, ::fcntl(errorWriteEnd.get(), F_GETFL) & ~O_NONBLOCK);
    // A roomy pipe lets git walk on while a page is being laid out instead of waiting for every
    // few hundred commits; where the system refuses the size, the default pipe still works.
    ::fcntl(writeEnd.get(), F_SETPIPE_SZ, PipeSize);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    // Complaints about a revision that names nothing are an empty history, as for commitHistory;
    // those about a damaged repository fail the read.
    posix_spawn_file_actions_adddup2(&actions, errorWriteEnd.get(), STDERR_FILENO);
    pid_t process = -1;
    const int failed = ::posix_spawn(&process, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        throw GitLaunchError(program, QString::fromLocal8Bit(std::strerror(failed)));
    writeEnd.reset(); // git holds the only write end: its exit is our end of file
    errorWriteEnd.reset();
    return std::unique_ptr<LogStream>(new LogStream(process, std::move(readEnd), std::move(errorReadEnd)));
}

GitHistoryManager::LogStream::~LogStream()
{
    if (m_process < 0)
        return;
    m_output.reset();
    // git may be deep in a walk that writes nothing for a while (a followed file): end it now.
    ::kill(m_process, SIGTERM);
    reap(m_process);
}

void GitHistoryManager::LogStream::finish()
{
    m_atEnd = true;
    m_output.reset();
    if (m_process >= 0) {
        const int status = reap(m_process);
        m_process = -1;
        drainErrors();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            const QString reason = GitStatusReader::failureReason(QString::fromLocal8Bit(m_errorText));
            if (reason.startsWith(QLatin1String("repository damaged: ")))
                m_damage = reason;
        }
    }
    m_errors.reset();
}

void GitHistoryManager::LogStream::drainErrors()
{
    if (!m_errors.isValid())
        return;
    char piece[4096];
    for (;;) {
        const ssize_t n = ::read(m_errors.get(), piece, sizeof piece);
        if (n > 0) {
            if (m_errorText.size() < ErrorTextLimit)
                m_errorText.append(piece, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            m_errors.reset(); // git's end
        return; // nothing more for now
    }
}

ssize_t GitHistoryManager::LogStream::readOutput(char *buffer, size_t size)
{
    // Both pipes are watched: git may say a great deal on its error output (warnings, traces)
    // before it writes the first commit, and would wait on that pipe once it is full.
    for (;;) {
        pollfd watched[2] = {{m_output.get(), POLLIN, 0}, {m_errors.get(), POLLIN, 0}};
        const nfds_t count = m_errors.isValid() ? 2 : 1;
        if (::poll(watched, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            return UniqueFd::readSome(m_output.get(), buffer, size);
        }
        if (count == 2 && watched[1].revents != 0)
            drainErrors();
        if (watched[0].revents != 0)
            return UniqueFd::readSome(m_output.get(), buffer, size);
    }
}

void GitHistoryManager::LogStream::throwIfDamaged() const
{
    if (!m_damage.isEmpty())
        throw GitError::operationFailed(QStringLiteral("log"), m_damage);
}

GitHistoryManager::LogStream::LogStream(pid_t process, UniqueFd output, UniqueFd errors)
    : m_process(process), m_output(std::move(output)), m_errors(std::move(errors)), m_zone(QTimeZone::systemTimeZone())
{
}

std::optional<QByteArrayView> GitHistoryManager::LogStream::nextRecord()
{
    for (;;) {
        const qsizetype end = m_pending.indexOf('\n', std::max(m_start, m_scanned));
        if (end >= 0) {
            const QByteArrayView record = QByteArrayView(m_pending).sliced(m_start, end - m_start);
            m_start = end + 1;
            return record;
        }
        if (m_atEnd) {
            // The last record may lack its terminator.
            const QByteArrayView rest = QByteArrayView(m_pending).sliced(m_start);
            m_start = m_pending.size();
            if (rest.trimmed().isEmpty())
                return std::nullopt;
            return rest;
        }
        // Records handed out are dropped only here, once per read, not one by one.
        m_pending.remove(0, m_start);
        m_start = 0;
        m_scanned = m_pending.size();
        const qsizetype had = m_pending.size();
        m_pending.resize(had + ReadSize);
        const ssize_t n = readOutput(m_pending.data() + had, size_t(ReadSize));
        m_pending.resize(had + std::max<ssize_t>(n, 0));
        if (n <= 0)
            finish();
    }
}

QList<GitCommit> GitHistoryManager::LogStream::read(qsizetype count)
{
    QList<GitCommit> commits;
    commits.reserve(count);
    while (commits.size() < count) {
        const std::optional<QByteArrayView> record = nextRecord();
        if (!record) {
            throwIfDamaged();
            break;
        }
        if (std::optional<GitCommit> commit = parseLogRecord(*record, m_zone, &m_names))
            commits.append(std::move(*commit));
    }
    return commits;
}

qsizetype GitHistoryManager::LogStream::countRecords(qsizetype most)
{
    qsizetype counted = 0;
    while (counted < most && nextRecord())
        ++counted;
    return counted;
}

bool GitHistoryManager::LogStream::skip(qsizetype count)
{
    for (qsizetype skipped = 0; skipped < count;) {
        const std::optional<QByteArrayView> record = nextRecord();
        if (!record) {
            throwIfDamaged();
            return false;
        }
        if (parseLogRecord(*record, m_zone, &m_names))
            ++skipped;
    }
    return true;
}
