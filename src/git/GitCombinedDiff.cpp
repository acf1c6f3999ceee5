#include "git/GitCombinedDiff.h"

#include "git/GitError.h"

GitCommand GitCombinedDiff::command(const QByteArray &path)
{
    // Only git's own text diff: no external diff program or conversion driver a repository names.
    GitCommand command(QStringLiteral("diff"));
    command.arg(QStringLiteral("--cc")).arg(QStringLiteral("--no-color")).arg(QStringLiteral("--no-ext-diff"))
        .arg(QStringLiteral("--no-textconv"));
    return command.nativePath(path);
}

QByteArray GitCombinedDiff::read(const QByteArray &path, const GitRepository &repository) const
{
    const GitCommandResult result = m_runner.run(repository, command(path));
    if (!result.succeeded())
        throw GitError::operationFailed(QStringLiteral("diff"), result.errorOutput().trimmed());
    return result.standardOutput;
}
