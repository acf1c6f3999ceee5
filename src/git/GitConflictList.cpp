/*
 * Asks git for the unmerged paths, one per line, and returns them as listed, without blank pieces
 * such as the one after the last line break.
 */
#include "git/GitConflictList.h"

#include "git/GitCommandRunner.h"

QStringList GitConflictList::read(const GitCommandRunner &runner, const GitRepository &repository)
{
    const GitCommandResult run =
        runner.run(repository, GitCommand(QStringLiteral("diff")).args({"--name-only", "--diff-filter=U"}));
    QStringList files;
    for (const QString &line : run.output().split(QLatin1Char('\n'))) {
        const QString path = line.trimmed();
        if (!path.isEmpty())
            files.append(path);
    }
    return files;
}
