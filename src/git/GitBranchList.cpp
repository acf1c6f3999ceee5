#include "git/GitBranchList.h"

#include "git/GitCommandRunner.h"
#include "git/GitError.h"
#include "git/GitRefNameText.h"
#include "git/GitRepository.h"

#include <QElapsedTimer>

GitCommand GitBranchList::command()
{
    GitCommand command(QStringLiteral("for-each-ref"));
    // A ref name holds no control characters: fields apart by NUL, records by line feeds.
    command.arg(QStringLiteral("--format=%(refname)%00%(objectname)%00%(upstream:short)"));
    command.arg(QStringLiteral("refs/heads"));
    return command;
}

QList<GitBranch> GitBranchList::parse(const QByteArray &output)
{
    QList<GitBranch> branches;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> fields = line.split('\0');
        if (fields.size() < 3 || !fields.at(0).startsWith("refs/heads/"))
            continue;
        GitBranch branch;
        branch.fullName = GitRefNameText::fromBytes(fields.at(0));
        branch.name = branch.fullName.mid(11);
        branch.isLocal = true;
        branch.commitHash = QString::fromLatin1(fields.at(1));
        if (!fields.at(2).isEmpty())
            branch.upstreamName = GitRefNameText::fromBytes(fields.at(2));
        branches.append(branch);
    }
    return branches;
}

QList<GitBranch> GitBranchList::localBranches(const GitRepository &repository)
{
    QElapsedTimer clock;
    clock.start();
    const GitCommandResult result = GitCommandRunner().run(repository.workingDirectory(), command(), {}, [&clock] {
        return clock.elapsed() > qint64(timeLimit * 1000);
    });
    if (result.cancelled)
        throw GitError::operationFailed(QStringLiteral("list branches"),
                                        QStringLiteral("git did not answer within %1 s").arg(timeLimit));
    if (!result.succeeded())
        throw GitError::operationFailed(QStringLiteral("list branches"), result.errorOutput().trimmed());
    return parse(result.standardOutput);
}
