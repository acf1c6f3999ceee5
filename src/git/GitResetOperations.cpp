#include "git/GitResetOperations.h"

#include "git/GitError.h"
#include "git/GitOperationLog.h"
#include "git/GitOperationsManager.h"


QString GitResetOperations::rawValue(Mode mode)
{
    switch (mode) {
    case Mode::soft:
        return QStringLiteral("--soft");
    case Mode::mixed:
        return QStringLiteral("--mixed");
    case Mode::hard:
        break;
    }
    return QStringLiteral("--hard");
}

std::optional<GitResetOperations::Mode> GitResetOperations::modeFromRaw(const QString &raw)
{
    for (const Mode mode : {Mode::soft, Mode::mixed, Mode::hard}) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

GitCommand GitResetOperations::resetCommand(Mode mode, const QString &commitHash)
{
    // git reset takes no "--end-of-options"; it is handed a full hash, which no option resembles.
    return GitCommand(QStringLiteral("reset")).arg(rawValue(mode)).arg(commitHash);
}

GitCommand GitResetOperations::resolveCommand(const QString &ref)
{
    return GitCommand(QStringLiteral("rev-parse")).arg(QStringLiteral("--verify")).revision(ref);
}

GitCommand GitResetOperations::currentHeadCommand()
{
    return GitCommand(QStringLiteral("rev-parse")).arg(QStringLiteral("HEAD"));
}

QString GitResetOperations::currentHead(const GitRepository &repository) const
{
    const GitCommandResult run = m_frame.runGit(repository, currentHeadCommand());
    if (!run.succeeded())
        throw GitError::operationFailed(QStringLiteral("get HEAD"), QStringLiteral("Cannot determine current HEAD"));
    return run.output().trimmed();
}

QString GitResetOperations::resolveRef(const QString &ref, const GitRepository &repository) const
{
    const GitCommandResult run = m_frame.runGit(repository, resolveCommand(ref));
    if (!run.succeeded())
        throw GitError::invalidReference(ref);
    return run.output().trimmed();
}

ResetResult GitResetOperations::resetHead(const QString &target, Mode mode, const GitRepositoryPtr &repository) const
{
    const GitOperationLog log(QStringLiteral("Reset HEAD"), QStringLiteral("mode=") + rawValue(mode) + QStringLiteral(", target=") + target);
    const QString previousHead = currentHead(*repository);
    // Peeled to the commit, so that a tag names the commit it marks.
    QString targetHash;
    try {
        targetHash = resolveRef(target + QStringLiteral("^{commit}"), *repository);
    } catch (const GitError &) {
        throw GitError::invalidReference(target);
    }
    if (targetHash == previousHead && mode == Mode::soft) {
        log.completed(QStringLiteral(" (already at target)"));
        return {ResetResult::Kind::alreadyAtTarget, previousHead, previousHead};
    }
    const GitCommandResult run = m_frame.runGit(*repository, resetCommand(mode, targetHash));
    m_frame.dropStatusCache(*repository);
    if (!run.succeeded()) {
        const QString text = run.errorOutput(QStringLiteral("Unknown error"));
        log.failed(GitError::operationFailed(QStringLiteral("reset"), text));
        throw GitOperationsManager::failure(QStringLiteral("reset"), text);
    }
    const QString newHead = currentHead(*repository);
    log.completed();
    m_frame.post(GitOperationsManager::resetCompletedNotification, repository,
                 {{QStringLiteral("previousHead"), previousHead},
                  {QStringLiteral("newHead"), newHead},
                  {QStringLiteral("mode"), rawValue(mode)},
                  {QStringLiteral("target"), target}});
    return {ResetResult::Kind::success, previousHead, newHead};
}
