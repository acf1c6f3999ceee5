#include "git/GitCombinedDiff.h"

#include "git/GitError.h"

GitCommand GitCombinedDiff::command(const QString &path)
{
    // Only git's own text diff: no external diff program or conversion driver a repository names.
    GitCommand command(QStringLiteral("diff"));
    command.arg(QStringLiteral("--cc")).arg(QStringLiteral("--no-color")).arg(QStringLiteral("--no-ext-diff"))
        .arg(QStringLiteral("--no-textconv"));
    return command.path(path);
}

QByteArray GitCombinedDiff::read(const QString &path, const GitRepository &repository) const
{
    const GitCommandResult result = m_runner.run(repository, command(path));
    if (!result.succeeded())
        throw GitError::operationFailed(QStringLiteral("diff"), result.errorOutput().trimmed());
    return result.standardOutput;
}
