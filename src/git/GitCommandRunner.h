#pragma once

#include "git/GitCommand.h"
#include "git/GitCommandResult.h"

#include <QByteArray>
#include <QString>

#include <functional>

class GitRepository;

// Runs the git program: an argument list (never a shell), the environment of GitCommand, input
// from /dev/null, both output pipes read while git runs (outputs of any size never stall it),
// no time limit. Blocks the calling thread until git exits; never call it on the GUI thread,
// and never while holding a GitRepository::Handle.
class GitCommandRunner
{
public:
    // Receives standard error as it arrives (progress of clone and fetch).
    using ErrorOutputHandler = std::function<void(const QByteArray &chunk)>;
    // Asked while git runs; true ends git (the result is then marked cancelled).
    using CancelCheck = std::function<bool()>;

    // `program` defaults to git found on PATH, else /usr/bin/git.
    explicit GitCommandRunner(const QString &program = {});

    QString program() const { return m_program; }

    // git -C <workingDirectory> ...; throws GitLaunchError when git cannot be started.
    // An empty `workingDirectory` runs git without "-C" (clone).
    GitCommandResult run(const QString &workingDirectory, const GitCommand &command,
                         const ErrorOutputHandler &onErrorOutput = {}, const CancelCheck &isCancelled = {}) const;
    // In the repository's working directory; throws LibGit2Error "Failed to get working
    // directory" for a bare repository before anything is started.
    GitCommandResult run(const GitRepository &repository, const GitCommand &command,
                         const ErrorOutputHandler &onErrorOutput = {}) const;

private:
    QString m_program;
};
