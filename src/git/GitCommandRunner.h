#pragma once

#include "git/GitCommand.h"
#include "git/GitCommandResult.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

class GitRepository;

// Runs the git program: an argument list (never a shell), the environment of GitCommand, input
// from /dev/null, both output pipes read while git runs (outputs of any size never stall it).
// Blocks the calling thread until git exits; never call it on the GUI thread, and never while
// holding a GitRepository::Handle.
//
// A run ends when git exits, not when its pipes close: a hook that leaves a background process
// holding git's output behind does not keep the caller waiting. Git runs in a process group of
// its own; ending a run ends the whole group (git, its transport helpers, ssh, filters).
//
// A run that talks to a remote (fetch, pull, push, clone, ls-remote, submodule update) is ended
// when neither output has moved for the stall time-out: a server that accepts and never answers
// would otherwise hold it for good.
//
// Quit (ProgramQuit) ends every run at once, on every thread, and refuses the runs asked for
// afterwards.
class GitCommandRunner
{
public:
    // Receives standard error as it arrives (progress of clone and fetch).
    using ErrorOutputHandler = std::function<void(const QByteArray &chunk)>;
    // Receives standard output as it arrives, in order, on the thread that runs git.
    using OutputHandler = std::function<void(QByteArrayView chunk)>;
    // Asked while git runs; true ends git (the result is then marked cancelled).
    using CancelCheck = std::function<bool()>;

    static constexpr int defaultStallTimeoutMilliseconds = 60000;

    // Binds a cancel check to every run started on this thread while it lives, for work whose
    // runs are made deep inside the Git layer (runGitInBackground binds its future's cancel).
    // With `remoteRunsOnly` it ends remote runs only: a window that goes ends the fetch it
    // started, but a local change it started (a stash, a commit) is left to finish rather than
    // cut half way. Scopes nest; the innermost and all outer ones are asked.
    class CancelScope
    {
    public:
        explicit CancelScope(CancelCheck isCancelled, bool remoteRunsOnly = false);
        ~CancelScope();
        CancelScope(const CancelScope &) = delete;
        CancelScope &operator=(const CancelScope &) = delete;

        // Whether this thread's scopes ask for the end of a run (a remote one with `remoteRun`).
        static bool cancelledOnThisThread(bool remoteRun = true);

    private:
        CancelCheck m_isCancelled;
        bool m_remoteRunsOnly;
        const CancelScope *m_outer;
    };

    // `program` defaults to git found on PATH, else /usr/bin/git.
    explicit GitCommandRunner(const QString &program = {});

    QString program() const { return m_program; }
    int stallTimeout() const { return m_stallTimeoutMilliseconds; }
    GitCommandRunner &setStallTimeout(int milliseconds);

    // Whether `command` talks to a remote, and so has the stall time-out.
    static bool isRemoteRun(const GitCommand &command);

    // git -C <workingDirectory> ...; throws GitLaunchError when git cannot be started.
    // An empty `workingDirectory` runs git without "-C" (clone).
    //
    // A run ended by `isCancelled` (or, with `isCancelled` given, by a CancelScope or Quit)
    // returns a result marked cancelled. Without `isCancelled`, a run ended by a CancelScope or
    // by Quit throws GitError operationCancelled. A remote run ended by its stall time-out throws
    // GitError operationFailed saying so.
    GitCommandResult run(const QString &workingDirectory, const GitCommand &command,
                         const ErrorOutputHandler &onErrorOutput = {}, const CancelCheck &isCancelled = {}) const;
    // In the repository's working directory; throws LibGit2Error "Failed to get working
    // directory" for a bare repository before anything is started.
    GitCommandResult run(const GitRepository &repository, const GitCommand &command,
                         const ErrorOutputHandler &onErrorOutput = {}) const;

    // As run, but standard output goes to `onOutput` as git writes it instead of into the
    // result, so a long output can be taken apart while git still writes the rest. Reads take up
    // to a megabyte at a time from a pipe made as large: a hundred megabytes cost a few hundred
    // wake-ups, not tens of thousands.
    GitCommandResult runStreaming(const QString &workingDirectory, const GitCommand &command,
                                  const OutputHandler &onOutput, const CancelCheck &isCancelled = {}) const;

    // The most one read of a streamed output takes (a test cuts the output at every few bytes).
    qsizetype streamReadSize() const { return m_streamReadSize; }
    GitCommandRunner &setStreamReadSize(qsizetype bytes);

    // The reason given when a remote run stalled for `milliseconds`.
    static QString stallReason(int milliseconds);

    static constexpr qsizetype defaultStreamReadSize = 1 << 20;

private:
    GitCommandResult runWith(const QString &workingDirectory, const GitCommand &command,
                             const ErrorOutputHandler &onErrorOutput, const CancelCheck &isCancelled,
                             const OutputHandler &onOutput) const;

    QString m_program;
    int m_stallTimeoutMilliseconds = defaultStallTimeoutMilliseconds;
    qsizetype m_streamReadSize = defaultStreamReadSize;
};
