#include "git/GitCommandRunner.h"

#include "git/GitLaunchError.h"
#include "git/GitRepository.h"

#include <QProcess>
#include <QStandardPaths>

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
    QProcess process;
    process.setProgram(m_program);
    process.setArguments(command.arguments(workingDirectory));
    process.setProcessEnvironment(command.environment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1))
        throw GitLaunchError(m_program, process.errorString());

    GitCommandResult result;
    // waitFor* reads both pipes into QProcess's buffers as data arrives, so a child writing
    // more than a pipe holds is never blocked.
    if (onErrorOutput || isCancelled) {
        while (process.state() != QProcess::NotRunning) {
            if (isCancelled && isCancelled()) {
                // SIGTERM first: git removes what it created itself when it can.
                process.terminate();
                if (!process.waitForFinished(2000))
                    process.kill();
                process.waitForFinished(-1);
                result.cancelled = true;
                break;
            }
            process.waitForReadyRead(100);
            const QByteArray chunk = process.readAllStandardError();
            if (!chunk.isEmpty()) {
                result.standardError += chunk;
                if (onErrorOutput)
                    onErrorOutput(chunk);
            }
        }
    }
    process.waitForFinished(-1);
    result.standardOutput = process.readAllStandardOutput();
    const QByteArray rest = process.readAllStandardError();
    if (!rest.isEmpty()) {
        result.standardError += rest;
        if (onErrorOutput)
            onErrorOutput(rest);
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : GitCommandResult::crashExitCode;
    return result;
}
