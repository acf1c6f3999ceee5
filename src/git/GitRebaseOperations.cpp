/*
 * Runs git's rebase commands through the shared frame and turns their exit status, their text and
 * the state left in the repository into a result or a thrown GitError. A non-zero exit is not
 * taken as a failure at once: the conflicted files and the rebase state are looked at first,
 * because a stopped rebase waits for the user. The status cache is dropped after each run that can
 * move HEAD or touch files, before the outcome is examined. The commit queries share one range,
 * from a base to HEAD.
 */
#include "git/GitRebaseOperations.h"

#include "git/GitConflictOperations.h"
#include "git/GitInteractiveRebase.h"
#include "git/GitOperationsManager.h"

#include <QDir>
#include <QTimeZone>

namespace {

const QString unknownError = QStringLiteral("Unknown error");

// "main..HEAD" names the commits reachable from HEAD but not from main, so the base itself is left
// out.
QString range(const QString &base)
{
    return base + QStringLiteral("..HEAD");
}

} // namespace

bool GitRebaseOperations::isInProgress(const GitRepository &repository) const
{
    // Git keeps the state of a running rebase in one of these two folders, depending on the
    // backend it uses, so both have to be asked.
    return m_frame.isOperationInProgress(repository, QStringLiteral("rebase-merge"))
        || m_frame.isOperationInProgress(repository, QStringLiteral("rebase-apply"));
}

std::optional<RebaseResult> GitRebaseOperations::stoppedResult(const GitRepository &repository,
                                                               const GitCommandResult &run) const
{
    // Either sign is enough for a stop: files in conflict, or rebase state still on disk. With
    // neither, the run simply failed and the caller has to throw.
    const QStringList conflicted = GitConflictOperations(m_frame).conflictedFiles(repository);
    if (conflicted.isEmpty() && !isInProgress(repository))
        return std::nullopt;
    RebaseResult result{RebaseResult::Kind::conflicts, conflicted, {}};
    // No file in conflict: git stopped for another reason, which it gave.
    if (conflicted.isEmpty())
        result.stopReason = run.errorOutput(unknownError).trimmed();
    return result;
}

GitError GitRebaseOperations::stoppedFailure(const QString &word, const QString &errorText,
                                             const GitRepository &repository) const
{
    // Without rebase state there is nothing to continue or abort, so the plain failure is reported
    // without that advice.
    if (!isInProgress(repository))
        return GitOperationsManager::failure(word, errorText);
    return GitError::operationFailed(
        word, QStringLiteral("git stopped the rebase: %1\nThe rebase is still in progress: continue it or abort it.")
                  .arg(errorText.trimmed()));
}

void GitRebaseOperations::forgetMessagesWhenDone(const GitRepository &repository) const
{
    // A stopped rebase may still need the messages for its later steps, so the folder stays until
    // the state is gone.
    if (!isInProgress(repository))
        QDir(GitInteractiveRebase::messageFolder(repository)).removeRecursively();
}

RebaseResult GitRebaseOperations::rebase(const QString &onto, const GitRepositoryPtr &repository) const
{
    GitOperationLog log(QStringLiteral("Rebase onto"), onto);
    // Both checks come before git is started, so an unknown target or uncommitted changes leave
    // the repository as it was.
    if (!m_frame.refExists(onto, repository))
        throw GitError::branchNotFound(onto);
    m_frame.requireCleanWorkingTree(*repository, QStringLiteral("Cannot rebase with uncommitted changes"),
                                    QStringLiteral("Commit or stash your changes before rebasing"));
    const GitCommandResult run = m_frame.runGit(*repository, GitCommand(QStringLiteral("rebase")).revision(onto));
    // Dropped whatever the exit status, since a rebase that stopped halfway has changed files too.
    m_frame.dropStatusCache(*repository);
    if (run.succeeded()) {
        log.completed();
        // Git also exits with 0 when there was nothing to replay; only its wording tells the two
        // apart. No completion notification is posted then, as the branch did not move.
        if (run.output().contains(QLatin1String("is up to date")))
            return {RebaseResult::Kind::alreadyUpToDate, {}, {}};
        m_frame.post(GitOperationsManager::rebaseCompletedNotification, repository, {{QStringLiteral("ontoBranch"), onto}});
        return {};
    }
    // Must come before the failure path: a conflict also exits with non-zero, but it is returned
    // as a result and posted, not thrown.
    if (const std::optional<RebaseResult> stopped = stoppedResult(*repository, run)) {
        log.completed(QStringLiteral(" (with conflicts)"));
        m_frame.post(GitOperationsManager::rebaseConflictsNotification, repository,
                     {{QStringLiteral("ontoBranch"), onto}, {QStringLiteral("conflictedFiles"), stopped->files}});
        return *stopped;
    }
    const QString errorText = run.errorOutput(unknownError);
    log.failed(GitError::operationFailed(QStringLiteral("rebase"), errorText));
    throw GitOperationsManager::failure(QStringLiteral("rebase"), errorText);
}

void GitRebaseOperations::abort(const GitRepository &repository) const
{
    GitOperationLog log(QStringLiteral("Abort rebase"));
    const GitCommandResult run = m_frame.runGit(repository, GitCommand(QStringLiteral("rebase")).arg(QStringLiteral("--abort")));
    m_frame.dropStatusCache(repository);
    if (!run.succeeded()) {
        const QString errorText = run.errorOutput(unknownError);
        log.failed(GitError::operationFailed(QStringLiteral("abort rebase"), errorText));
        throw GitOperationsManager::failure(QStringLiteral("abort rebase"), errorText);
    }
    // Reached only after a successful abort. A failed one has thrown above and keeps the messages
    // for a rebase that may still be under way.
    forgetMessagesWhenDone(repository);
    log.completed();
}

RebaseResult GitRebaseOperations::continueRebase(const GitRepository &repository) const
{
    GitOperationLog log(QStringLiteral("Continue rebase"));
    // GIT_EDITOR=true: every commit keeps the message it has, no editor is started.
    const GitCommandResult run = m_frame.runGit(
        repository,
        GitCommand(QStringLiteral("rebase")).arg(QStringLiteral("--continue")).env(QStringLiteral("GIT_EDITOR"), QStringLiteral("true")));
    m_frame.dropStatusCache(repository);
    // Done before the exit status is looked at, because the check inside goes by the rebase state
    // and not by how this run ended.
    forgetMessagesWhenDone(repository);
    if (run.succeeded()) {
        log.completed();
        // A later "edit" entry stops the rebase again with exit status 0.
        if (isInProgress(repository))
            return {RebaseResult::Kind::paused, {}, {}};
        return {};
    }
    // Only listed conflicts are a result here. Unlike in rebase(), a stop without conflicted files
    // is thrown, with the text from stoppedFailure.
    const QStringList conflicted = GitConflictOperations(m_frame).conflictedFiles(repository);
    if (!conflicted.isEmpty())
        return {RebaseResult::Kind::conflicts, conflicted, {}};
    const QString errorText = run.errorOutput(unknownError);
    log.failed(GitError::operationFailed(QStringLiteral("continue rebase"), errorText));
    throw stoppedFailure(QStringLiteral("continue rebase"), errorText, repository);
}

// Git applies the limit before it reverses: with ten commits after the base and a limit of 3, the
// three newest come out, oldest of them first. The field order must match the indexes in
// parseCommits.
GitCommand GitRebaseOperations::commitsAfterCommand(const QString &base, qint64 limit)
{
    return GitCommand(QStringLiteral("log"))
        .args({"--reverse", "--format=%H%x00%h%x00%an%x00%ae%x00%at%x00%s", "-n", QString::number(limit)})
        .revision(range(base));
}

// Reads the six NUL-separated fields that commitsAfterCommand asks for: hash, short hash, author
// name, author mail, author time and subject. Lines with fewer fields are skipped, not reported.
QList<GitCommit> GitRebaseOperations::parseCommits(const QString &output)
{
    QList<GitCommit> commits;
    for (const QString &rawLine : output.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        // Fields end in NUL, records in a line break: a name or subject may hold "|".
        const QStringList fields = line.split(QChar(0));
        if (line.isEmpty() || fields.size() < 6)
            continue;
        bool ok = false;
        const double seconds = fields[4].toDouble(&ok);
        // The field holds seconds and Qt wants milliseconds: 1700000000 becomes 1700000000000. An
        // unreadable time falls back to the start of the epoch, so the commit stays in the list.
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(ok ? qint64(seconds * 1000) : 0);
        const GitSignature signature{fields[2], fields[3], time, QTimeZone::systemTimeZone()};
        GitCommit commit;
        commit.id = fields[0];
        commit.shortHash = fields[1];
        commit.author = signature;
        // The format asks for author data only, so the committer is filled with the same signature
        // and is not the real one where they differ.
        commit.committer = signature;
        commit.message = fields.mid(5).join(QChar(0));
        commit.timestamp = time;
        commits.append(commit);
    }
    return commits;
}

QList<GitCommit> GitRebaseOperations::commitsAfter(const QString &base, const GitRepository &repository,
                                                   qint64 limit) const
{
    const GitCommandResult run = m_frame.runGit(repository, commitsAfterCommand(base, limit));
    if (!run.succeeded())
        throw GitOperationsManager::failure(QStringLiteral("get commits for rebase"), run.errorOutput(unknownError));
    return parseCommits(run.output());
}

// Counts without a limit, and gives 0 for a failed run or an unreadable number, where commitsAfter
// throws. A caller cannot tell 0 commits from a failure.
qint64 GitRebaseOperations::commitCount(const QString &base, const GitRepository &repository) const
{
    const GitCommandResult run =
        m_frame.runGit(repository, GitCommand(QStringLiteral("rev-list")).arg(QStringLiteral("--count")).revision(range(base)));
    if (!run.succeeded())
        return 0;
    bool ok = false;
    const qint64 count = run.output(QStringLiteral("0")).trimmed().toLongLong(&ok);
    return ok ? count : 0;
}

