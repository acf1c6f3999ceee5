/*
 * Builds and runs git's push, pull and fetch, and reads the outcome from the exit status and from
 * git's wording. Each operation first checks that the remote is configured, then runs the command
 * made by its static builder, drops the status cache and returns a result or throws a GitError.
 * Failure texts are tested from the specific to the general: authentication, connection, then the
 * rejections of a push, then a plain failure. Git's output has no fixed format for counts, so
 * these are taken from the history where possible and otherwise from its words.
 */
#include "git/GitRemoteOperations.h"

#include "git/GitConflictOperations.h"
#include "git/GitOperationsManager.h"
#include "git/GitRemoteFailure.h"

#include <QRegularExpression>

namespace {

const QString unableToConnect = QStringLiteral("Unable to connect to remote");

QStringList lines(const QString &text)
{
    // Git redraws progress with a bare carriage return, so that ends a line too. "\r\n" stands
    // first in the pattern, or it would split twice and leave an empty line between.
    return text.split(QRegularExpression(QStringLiteral("\r\n|[\r\n]")));
}

} // namespace

QStringList GitRemoteOperations::remoteNames(const GitRepository &repository) const
{
    QStringList names;
    for (const QString &line : lines(m_frame.runGit(repository, GitCommand(QStringLiteral("remote"))).output())) {
        const QString name = line.trimmed();
        // The line break at the end of the output leaves an empty last piece, which must not
        // become a remote name.
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

void GitRemoteOperations::requireRemote(const QString &remote, const GitRepository &repository) const
{
    QStringList names;
    try {
        names = remoteNames(repository);
    } catch (const std::exception &) {
        // A repository whose remotes cannot be listed has none to offer.
    }
    // The name must equal a configured one, so a URL is not accepted in its place. If the listing
    // threw, the list is empty and the caller gets remoteNotFound as well.
    if (!names.contains(remote))
        throw GitError::remoteNotFound(remote);
}

GitCommand GitRemoteOperations::pushCommand(const QString &remote, const QString &branch, bool setUpstream, bool force,
                                            bool followTags)
{
    GitCommand command(QStringLiteral("push"));
    // Git leaves out progress when its error stream is no terminal, unless it is asked for like
    // this.
    command.remoteAccess().arg(QStringLiteral("--progress"));
    if (setUpstream)
        command.arg(QStringLiteral("-u"));
    // Unlike a plain force, this makes git refuse when the remote branch is no longer where the
    // local tracking ref says it is.
    if (force)
        command.arg(QStringLiteral("--force-with-lease"));
    if (followTags)
        command.arg(QStringLiteral("--follow-tags"));
    return command.revisions({remote, branch});
}

GitCommand GitRemoteOperations::pullCommand(const QString &remote, const std::optional<QString> &branch, bool rebase,
                                            bool prune, bool autostash)
{
    GitCommand command(QStringLiteral("pull"));
    command.remoteAccess().arg(QStringLiteral("--progress"));
    // The flag decides: without "--no-rebase" git refuses diverged branches unless the user has
    // configured pull.rebase, and a pull that merely fails is no answer to "merge".
    command.arg(rebase ? QStringLiteral("--rebase") : QStringLiteral("--no-rebase"));
    if (prune)
        command.arg(QStringLiteral("--prune"));
    if (autostash)
        command.arg(QStringLiteral("--autostash"));
    command.revision(remote);
    // Without a branch git pulls the upstream configured for the current branch.
    if (branch)
        command.revision(*branch);
    return command;
}

GitCommand GitRemoteOperations::fetchCommand(const QString &remote, bool prune, std::optional<bool> tags)
{
    GitCommand command(QStringLiteral("fetch"));
    command.remoteAccess().arg(QStringLiteral("--progress"));
    if (prune)
        command.arg(QStringLiteral("--prune"));
    // Three choices: true fetches all tags, false none, and no value leaves it to git's own
    // setting.
    if (tags)
        command.arg(*tags ? QStringLiteral("--tags") : QStringLiteral("--no-tags"));
    return command.revision(remote);
}

PushResult GitRemoteOperations::push(const QString &remote, const std::optional<QString> &branch,
                                     const GitRepositoryPtr &repository, bool setUpstream, bool force,
                                     bool followTags) const
{
    QString pushed = QStringLiteral("HEAD");
    if (branch) {
        pushed = *branch;
    } else {
        try {
            // With no current branch the value stays "HEAD", which is then passed on as it is
            // instead of as a branch refspec.
            pushed = repository->currentBranch().value_or(pushed);
        } catch (const std::exception &) {
            // Detached or unborn HEAD: git pushes what HEAD names.
        }
    }
    GitOperationLog log(QStringLiteral("Push"), remote + QLatin1Char('/') + pushed);
    requireRemote(remote, *repository);
    // A branch goes by its full name on both sides: a name is never read as a refspec (":x" deletes,
    // "+x" forces, "x:y" pushes elsewhere) nor as a tag or a revision of the same spelling.
    const QString refspec = pushed == QLatin1String("HEAD")
                                ? pushed
                                : QStringLiteral("refs/heads/") + pushed + QStringLiteral(":refs/heads/") + pushed;
    const GitCommandResult run = m_frame.runGitAtRemote(*repository, remote, true, pushCommand(remote, refspec, setUpstream, force, followTags));
    m_frame.dropStatusCache(*repository);
    // Read before the exit status is known, because git writes its push report to the error stream
    // on success too.
    const QString errorText = run.errorOutput();
    if (run.succeeded()) {
        log.completed();
        // Nothing was sent, so no completion notification is posted.
        if (errorText.contains(QLatin1String("Everything up-to-date"))
            || run.output().contains(QLatin1String("Everything up-to-date")))
            return {PushResult::Kind::alreadyUpToDate, {}};
        m_frame.post(GitOperationsManager::pushCompletedNotification, repository,
                     {{QStringLiteral("remote"), remote}, {QStringLiteral("branch"), pushed}});
        return {PushResult::Kind::success, {}};
    }
    log.failed(GitError::operationFailed(QStringLiteral("push"), errorText));
    if (GitRemoteFailure::isAuthentication(errorText))
        throw GitError::authenticationFailed(remote);
    if (GitRemoteFailure::isConnection(errorText))
        throw GitError::connectionFailed(remote, unableToConnect);
    // Both forms mean the remote branch holds commits this clone lacks: "(fetch first)" when they were never
    // fetched, "non-fast-forward" when they were fetched but not merged. Either way the user must pull.
    if (errorText.contains(QLatin1String("non-fast-forward")) || errorText.contains(QLatin1String("(fetch first)")))
        throw GitError::pushRejected(
            remote, QStringLiteral("Push rejected: remote contains work that you do not have locally. Pull first."));
    // Must follow the test above, since those texts contain "rejected" as well. What is left, such
    // as "(stale info)" from a refused lease or a hook on the remote, is not cured by a pull, so
    // git's own text is passed on.
    if (errorText.contains(QLatin1String("rejected")))
        throw GitError::pushRejected(remote, errorText.trimmed());
    throw GitOperationsManager::failure(QStringLiteral("push"), errorText);
}

PullResult GitRemoteOperations::pull(const QString &remote, const std::optional<QString> &branch,
                                     const GitRepositoryPtr &repository, bool rebase, bool prune, bool autostash) const
{
    GitOperationLog log(QStringLiteral("Pull"), remote + QLatin1Char('/') + branch.value_or(QStringLiteral("upstream")));
    // With autostash git puts local changes aside itself and brings them back afterwards, so they
    // are no obstacle.
    if (!autostash)
        m_frame.requireCleanWorkingTree(*repository, QStringLiteral("Cannot pull with uncommitted changes"),
                                        QStringLiteral("Commit or stash your changes before pulling"));
    requireRemote(remote, *repository);
    // Has to be read before the pull moves HEAD, because countFetchedCommits needs the old
    // position to leave out what was already there.
    const std::optional<QString> headBefore = commitOfHead(*repository);
    const GitCommandResult run = m_frame.runGitAtRemote(*repository, remote, false, pullCommand(remote, branch, rebase, prune, autostash));
    m_frame.dropStatusCache(*repository);
    if (run.succeeded()) {
        log.completed();
        const QString output = run.output();
        // Git has used both spellings, and either one means that no commits came in.
        if (output.contains(QLatin1String("Already up to date")) || output.contains(QLatin1String("Already up-to-date")))
            return PullResult::noChanges();
        const PullResult result =
            PullResult::success(countFetchedCommits(*repository, headBefore).value_or(countPulledCommits(output)));
        m_frame.post(GitOperationsManager::pullCompletedNotification, repository,
                     {{QStringLiteral("remote"), remote}, {QStringLiteral("result"), QVariant::fromValue(result)}});
        return result;
    }
    // A merge that stops on conflicts exits with non-zero like an error, so the files are asked
    // for first. Conflicts are returned as a result; the texts below are examined only when there
    // are none.
    const QStringList conflicted = GitConflictOperations(m_frame).conflictedFiles(*repository);
    if (!conflicted.isEmpty()) {
        log.completed(QStringLiteral(" (with conflicts)"));
        return PullResult::conflicts(conflicted);
    }
    const QString errorText = run.errorOutput();
    log.failed(GitError::operationFailed(QStringLiteral("pull"), errorText));
    if (GitRemoteFailure::isAuthentication(errorText))
        throw GitError::authenticationFailed(remote);
    if (GitRemoteFailure::isConnection(errorText))
        throw GitError::connectionFailed(remote, unableToConnect);
    throw GitOperationsManager::failure(QStringLiteral("pull"), errorText);
}

FetchResult GitRemoteOperations::fetch(const QString &remote, const GitRepositoryPtr &repository, bool prune,
                                       std::optional<bool> tags) const
{
    GitOperationLog log(QStringLiteral("Fetch"), remote);
    requireRemote(remote, *repository);
    const GitCommandResult run = m_frame.runGitAtRemote(*repository, remote, false, fetchCommand(remote, prune, tags));
    m_frame.dropStatusCache(*repository);
    const QString errorText = run.errorOutput();
    if (run.succeeded()) {
        log.completed();
        // Exit status 0 alone is not trusted here: a text about missing credentials still ends in
        // an exception, before any result is posted.
        if (GitRemoteFailure::isAuthentication(errorText) || errorText.contains(QLatin1String("could not read")))
            throw GitError::authenticationFailed(remote);
        // Git writes the table of updated refs to the error stream, so that text has to be part of
        // what is counted.
        const qint64 updated = countUpdatedRefs(errorText + run.output());
        const FetchResult result = updated > 0 ? FetchResult::success(updated) : FetchResult::noChanges();
        m_frame.post(GitOperationsManager::fetchCompletedNotification, repository,
                     {{QStringLiteral("remote"), remote}, {QStringLiteral("result"), QVariant::fromValue(result)}});
        return result;
    }
    log.failed(GitError::operationFailed(QStringLiteral("fetch"), errorText));
    if (GitRemoteFailure::isAuthentication(errorText))
        throw GitError::authenticationFailed(remote);
    if (GitRemoteFailure::isConnection(errorText))
        throw GitError::connectionFailed(remote, unableToConnect);
    throw GitOperationsManager::failure(QStringLiteral("fetch"), errorText);
}

// On a branch without commits HEAD names nothing; "--verify --quiet" then fails without a message
// and the result is empty, which is not an error for pull.
std::optional<QString> GitRemoteOperations::commitOfHead(const GitRepository &repository) const
{
    const GitCommandResult run = m_frame.runGit(
        repository, GitCommand(QStringLiteral("rev-parse")).arg(QStringLiteral("--verify")).arg(QStringLiteral("--quiet"))
                        .revision(QStringLiteral("HEAD^{commit}")));
    const QString hash = run.output().trimmed();
    return run.succeeded() && !hash.isEmpty() ? std::optional<QString>(hash) : std::nullopt;
}

std::optional<qint64> GitRemoteOperations::countFetchedCommits(const GitRepository &repository,
                                                                const std::optional<QString> &headBefore) const
{
    // git prints no count for a fast-forward or a rebase, only a diffstat, so the count is taken
    // from the history: the commits of what was pulled (FETCH_HEAD names it first) that the
    // branch did not have before. Local commits a rebase replays are not among them.
    GitCommand command(QStringLiteral("rev-list"));
    command.arg(QStringLiteral("--count"));
    command.revision(QStringLiteral("FETCH_HEAD"));
    // If the branch stood at A and the remote brings B, C and D on top, "FETCH_HEAD ^A" counts 3.
    // Without an old HEAD nothing is left out, so the whole fetched history counts.
    if (headBefore)
        command.revision(QLatin1Char('^') + *headBefore);
    try {
        const GitCommandResult run = m_frame.runGit(repository, command);
        bool ok = false;
        const qint64 count = run.output().trimmed().toLongLong(&ok);
        // A count of 0 is treated like a failed run, so that the caller falls back to
        // countPulledCommits.
        if (run.succeeded() && ok && count > 0)
            return count;
    } catch (const std::exception &) {
        // Counted from git's words instead.
    }
    return std::nullopt;
}

// The first count found is the answer: "12 commits" gives 12. With no such line the result is 1,
// since pull has already dealt with the case where nothing came in.
qint64 GitRemoteOperations::countPulledCommits(const QString &output)
{
    // Only a line that states a count decides; a diffstat ("3 files changed") counts files, not
    // commits, and says nothing about how many commits came in.
    static const QRegularExpression commitCount(QStringLiteral("(\\d+)\\s+commit"));
    for (const QString &line : lines(output)) {
        const QRegularExpressionMatch match = commitCount.match(line);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const qint64 count = match.captured(1).toLongLong(&ok);
        // A number too large for 64 bits fails to convert, and the search goes on with the next
        // line.
        if (ok)
            return count;
    }
    return 1;
}

// Counts lines, not matches: "* [new branch] topic -> origin/topic" fits several of the tests but
// adds 1. A pruned ref is printed with an arrow too and so counts as an update.
qint64 GitRemoteOperations::countUpdatedRefs(const QString &output)
{
    qint64 count = 0;
    for (const QString &line : lines(output))
        if (line.contains(QLatin1String("->")) || line.contains(QLatin1String("* [new"))
            || line.contains(QLatin1String("[new branch]")) || line.contains(QLatin1String("[new tag]")))
            ++count;
    return count;
}
