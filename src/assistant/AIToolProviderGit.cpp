// The eleven Git tools: each opens the repository at exactly the current folder and calls the
// Git core, so the log, the notifications, the badges and the status bar follow what it did.
#include "assistant/AIToolArgumentRules.h"
#include "assistant/AIToolProvider.h"
#include "assistant/AIToolProviderContext.h"
#include "git/GitBranchOperations.h"
#include "git/GitError.h"
#include "git/GitHistoryManager.h"
#include "git/GitOperationsManager.h"
#include "git/GitRepository.h"
#include "git/GitStatusManager.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

using Parameter = AITool::AIToolParameter;
using Type = Parameter::ParameterType;
using Handler = std::function<AIToolResult(const AIToolArguments &)>;
using namespace AIToolArgumentRules;

// It is also the reply when the provider's context has already been destroyed, since gitHandler
// treats both cases as having no repository.
const QString noRepository = QStringLiteral("No Git repository found in the current directory.");

QString describe(const std::exception &error)
{
    return describeError(error);
}

// A Git tool's handler: the repository first, then `work` with it; a throw becomes the tool's
// error prefix and the description.
Handler gitHandler(std::weak_ptr<AIToolProvider::Context> weak, const QString &errorPrefix,
                   std::function<AIToolResult(const AIToolArguments &, const GitRepositoryPtr &)> work)
{
    // The lambda owns copies of the weak pointer, the prefix and `work`, so it stays valid after
    // gitHandler returns and can be called many times. The repository is looked up afresh on each
    // call, which lets one tool follow the current folder as it changes.
    return [weak, errorPrefix, work](const AIToolArguments &arguments) {
        // Locking gives a shared pointer held until the handler returns, so the context cannot be
        // destroyed while `work` runs. If it is already gone, the pointer is null and the next
        // line yields a null repository rather than dereferencing it.
        const std::shared_ptr<AIToolProvider::Context> context = weak.lock();
        const GitRepositoryPtr repository = context ? context->currentRepository() : nullptr;
        if (!repository)
            return AIToolResult::failure(noRepository);
        // Refusals that `work` returns pass through unchanged. Only what it throws gets the
        // prefix, and only types derived from std::exception are turned into a reply; anything
        // else leaves the handler.
        try {
            return work(arguments, repository);
        } catch (const std::exception &error) {
            return AIToolResult::failure(errorPrefix + describe(error));
        }
    };
}

// An empty optional means the remote is accepted; a value is the full text of the refusal.
std::optional<QString> refusedRemote(const QString &remote, const GitRepositoryPtr &repository)
{
    // A leading dash is tested first, so a name shaped like an option is refused without asking
    // for the remotes. Otherwise the name must equal a configured remote exactly, which means a
    // URL or a misspelt name is refused too.
    if (remote.startsWith(QLatin1Char('-')) || !GitOperationsManager().remoteNames(repository).contains(remote))
        return QStringLiteral("Refused: \"%1\" is not a remote of this repository.").arg(remote);
    return std::nullopt;
}

// "2 file(s): a.txt, b.txt", as a pull or merge that stopped on conflicts names them.
QString conflictedFiles(const QStringList &files)
{
    // The count is filled in before the names are appended, so a file name containing "%1" is left
    // as it is. An empty list gives "0 file(s): ".
    return QStringLiteral("%1 file(s): ").arg(files.size()) + files.join(QStringLiteral(", "));
}

// The remote (origin unless named) and the branch a push or pull names, or the reply refusing
// them: the remote must be configured, the branch a name that is no option.
struct RemoteAndBranch {
    // The push and pull handlers unpack this struct by position as remote, branch, refusal, so
    // reordering the fields would swap what those handlers read.
    QString remote;
    // Stays empty when the call names no branch, and is handed to push or pull that way, leaving
    // the choice of branch to them.
    std::optional<QString> branch;
    // When set, the caller must return it and leave the other two fields unused, because they
    // still hold the refused values.
    std::optional<AIToolResult> refusal;
};

RemoteAndBranch remoteAndBranch(const AIToolArguments &arguments, const GitRepositoryPtr &repository)
{
    // The default applies before the check, so "origin" must be a configured remote as well. A
    // repository whose only remote is "upstream" gets a refusal unless the call names it.
    RemoteAndBranch named{text(arguments, QStringLiteral("remote")).value_or(QStringLiteral("origin")),
                          text(arguments, QStringLiteral("branch")), std::nullopt};
    std::optional<QString> refusal = refusedRemote(named.remote, repository);
    // The branch is checked only once the remote has passed, so a call with both wrong is told
    // about the remote alone.
    if (!refusal && named.branch)
        refusal = refusedRefName(*named.branch, QStringLiteral("branch"));
    if (refusal)
        named.refusal = AIToolResult::failure(*refusal);
    return named;
}

// A branch or tag the call must name: its name, or the reply refusing the call when it names
// none or a name Git would take for something else.
struct RequiredRef {
    QString name;
    std::optional<AIToolResult> refusal;
};

RequiredRef requiredRefName(const AIToolArguments &arguments, const QString &key, const QString &kind,
                            const QString &whenMissing)
{
    // A missing argument and an empty one both become an empty string here, and so both get the
    // `whenMissing` reply.
    const QString name = text(arguments, key).value_or(QString());
    if (name.isEmpty())
        return {name, AIToolResult::failure(whenMissing)};
    // `kind` only tells refusedRefName whether the name is meant as a branch or a tag; the caller
    // supplies it because `key` can be "name" for either.
    if (const std::optional<QString> refusal = refusedRefName(name, kind))
        return {name, AIToolResult::failure(*refusal)};
    return {name, std::nullopt};
}

} // namespace

QList<AITool> AIToolProvider::gitTools(const std::shared_ptr<Context> &context)
{
    // Each handler captures this weak pointer instead of the shared one, so the returned tools do
    // not prolong the context's life.
    std::weak_ptr<Context> weak = context;
    QList<AITool> tools;

    // The flag before the handler is false for the three tools that only read (status, branches
    // and log) and true for the eight that change the repository or talk to a remote. A new tool
    // has to choose its value on the same basis.
    tools << Context::makeTool(
        "git_status", "Get the current Git repository status including modified, staged, and untracked files", {}, false,
        gitHandler(weak, QStringLiteral("Error getting Git status: "), [](const AIToolArguments &, const GitRepositoryPtr &repository) {
            return AIToolResult::success(formatStatus(GitStatusManager::shared().getStatus(*repository), *repository));
        }));

    tools << Context::makeTool(
        "git_branches", "List all local and remote branches in the repository", {}, false,
        gitHandler(weak, QStringLiteral("Error listing branches: "), [](const AIToolArguments &, const GitRepositoryPtr &repository) {
            // Local and remote branches travel in one list; formatBranches separates them again by
            // their flags, so the order of joining does not affect the layout.
            const QList<GitBranch> branches = repository->localBranches() + repository->remoteBranches();
            // The status is read only for the name of the current branch, which formatBranches
            // marks with a star.
            const GitRepositoryStatus status = GitStatusManager::shared().getStatus(*repository);
            return AIToolResult::success(formatBranches(branches, status.currentBranch));
        }));

    tools << Context::makeTool(
        "git_log", "Show recent commit history",
        {Context::parameter("count", Type::Integer, false, "Number of commits to show (default: 10)")}, false,
        gitHandler(weak, QStringLiteral("Error getting commit log: "), [](const AIToolArguments &arguments, const GitRepositoryPtr &repository) {
            // A missing count becomes 10, and the clamp brings the rest into 0 to 100000: -5
            // becomes 0 and 250000 becomes 100000. The upper bound also keeps the later conversion
            // to int from losing digits.
            const qint64 count = std::clamp<qint64>(integer(arguments, QStringLiteral("count")).value_or(10), 0, 100000);
            // A count of 0 never reaches the history manager, so that value cannot be taken there
            // for something else; the reply is then just the heading.
            const QList<GitCommit> commits =
                count == 0 ? QList<GitCommit>() : GitHistoryManager().commitHistory(*repository, std::nullopt, int(count), 0);
            return AIToolResult::success(formatCommits(commits));
        }));

    tools << Context::makeTool(
        "git_stage", "Stage files for commit",
        {Context::parameter("files", Type::Array, true, "Files to stage (use 'all' to stage all changes)")}, true,
        gitHandler(weak, QStringLiteral("Error staging files: "), [](const AIToolArguments &arguments, const GitRepositoryPtr &repository) {
            const std::optional<QString> files = text(arguments, QStringLiteral("files"));
            if (!files)
                return AIToolResult::failure(QStringLiteral("Please specify files to stage."));
            // The whole argument must be the word "all", in any letter case, so "ALL" stages
            // everything. This comes before the split into names, which means a single file called
            // "all" cannot be staged by that name alone.
            if (files->toLower() == QLatin1String("all")) {
                GitStatusManager::shared().stageAll(repository);
                return AIToolResult::success(QStringLiteral("All changes have been staged."));
            }
            // Text that yields no names gets the same reply as a missing argument, instead of a
            // success reporting 0 files.
            const QStringList names = listItems(*files);
            if (names.isEmpty())
                return AIToolResult::failure(QStringLiteral("Please specify files to stage."));
            const QString root = repository->workingDirectory();
            qsizetype count = 0;
            for (const QString &name : names) {
                // Each name is staged exactly as written inside the working tree: a leading "#",
                // blanks inside or wildcard characters are parts of the name.
                const QString path = root + QLatin1Char('/') + name;
                // The check must come before stageFiles, as the name is joined to the root
                // unaltered and may contain parts such as "..". Names are handled one at a time:
                // if the third of five is refused, the first two have already been handed to
                // stageFiles and the last two are never tried.
                if (const std::optional<QString> refusal = AIToolProvider::refusalFor(path, root))
                    return AIToolResult::failure(QStringLiteral("Error staging files: ") + *refusal);
                GitStatusManager::shared().stageFiles({path}, repository);
                ++count;
            }
            // Counts the names handed to stageFiles without a throw, so a name listed twice counts
            // twice.
            return AIToolResult::success(QStringLiteral("Staged %1 file(s).").arg(count));
        }));

    tools << Context::makeTool(
        "git_commit", "Create a new commit with staged changes",
        {Context::parameter("message", Type::String, true, "The commit message")}, true,
        gitHandler(weak, QStringLiteral("Error committing: "), [](const AIToolArguments &arguments, const GitRepositoryPtr &repository) {
            const QString message = text(arguments, QStringLiteral("message")).value_or(QString());
            if (message.isEmpty())
                return AIToolResult::failure(QStringLiteral("Please provide a commit message."));
            // The commit is made before the reply is built, so the short hash shown is that of the
            // commit just created. A throw here skips the success text and becomes "Error
            // committing: " with its description.
            const GitCommit commit = GitOperationsManager().commit(repository, message, std::nullopt, false);
            // Both values go into one arg call, which fills the placeholders in a single pass.
            // With two chained calls, a message containing "%2" would have the hash inserted into
            // it.
            return AIToolResult::success(QStringLiteral("Successfully committed with message: \"%1\" (commit %2)")
                                             .arg(message, commit.shortHash));
        }));

    tools << Context::makeTool(
        "git_push", "Push commits to the remote repository",
        {Context::parameter("remote", Type::String, false, "Remote name (default: origin)"),
         Context::parameter("branch", Type::String, false, "Branch to push (default: current branch)")},
        true,
        gitHandler(weak, QStringLiteral("Error pushing: "), [](const AIToolArguments &arguments, const GitRepositoryPtr &repository) {
            const auto [remote, branch, refusal] = remoteAndBranch(arguments, repository);
            if (refusal)
                return *refusal;
            const std::optional<QString> tag = text(arguments, QStringLiteral("tag"));
            // The tag name is checked before anything is sent, so a bad one is refused while the
            // remote is still untouched.
            if (tag && !tag->isEmpty())
                if (const std::optional<QString> tagRefusal = refusedRefName(*tag, QStringLiteral("tag")))
                    return AIToolResult::failure(*tagRefusal);
            // A release pushes the tag it made along with the branch.
            const bool withTags = boolean(arguments, QStringLiteral("includeTags")).value_or(false);
            // Calling result() blocks until the push has ended and rethrows its exception into
            // gitHandler's catch. Keep it in the same expression: the temporary manager lives to
            // the end of this statement, so it outlasts the push, whereas storing the future first
            // would destroy the manager while the work may still be running.
            const PushResult result = GitOperationsManager().push(remote, branch, repository, false, false, withTags).result();
            // The tag goes out after the branch and is skipped if the branch was rejected. An
            // up-to-date branch still sends it, as a new tag can point at a commit the remote
            // already has. The wait again keeps the temporary manager alive until the work is
            // done.
            if (tag && !tag->isEmpty() && result.kind != PushResult::Kind::rejected)
                GitOperationsManager().pushTags(remote, repository, false, *tag).waitForFinished();
            switch (result.kind) {
            case PushResult::Kind::success:
                return AIToolResult::success(QStringLiteral("Successfully pushed to %1.").arg(remote));
            case PushResult::Kind::alreadyUpToDate:
                return AIToolResult::success(QStringLiteral("Nothing to push - already up to date with %1.").arg(remote));
            case PushResult::Kind::rejected:
                return AIToolResult::failure(QStringLiteral("Push rejected: ") + result.reason);
            }
            return AIToolResult::failure(QStringLiteral("Push rejected: ") + result.reason);
        }));

    tools << Context::makeTool(
        "git_pull", "Pull changes from the remote repository",
        {Context::parameter("remote", Type::String, false, "Remote name (default: origin)"),
         Context::parameter("branch", Type::String, false, "Branch to pull (default: current branch's upstream)")},
        true,
        gitHandler(weak, QStringLiteral("Error pulling: "), [](const AIToolArguments &arguments, const GitRepositoryPtr &repository) {
            const auto [remote, branch, refusal] = remoteAndBranch(arguments, repository);
            if (refusal)
                return *refusal;
            // As with push, result() waits within the statement that created the manager and
            // passes a failure on as an exception. Conflicts are not an exception but one of the
            // result kinds handled below.
            const PullResult result = GitOperationsManager().pull(remote, branch, repository, false).result();
            switch (result.kind) {
            case PullResult::Kind::success:
                // The number is filled in first and the remote second, so the text of the remote
                // is never searched for further placeholders.
                return AIToolResult::success(QStringLiteral("Successfully pulled %1 commit(s) from %2.").arg(result.commits).arg(remote));
            case PullResult::Kind::conflicts:
                // A stop on conflicts is reported as a failure although the pull did run, so that
                // the caller sees there are files left to resolve.
                return AIToolResult::failure(QStringLiteral("Pull resulted in conflicts in ") + conflictedFiles(result.files));
            case PullResult::Kind::noChanges:
                return AIToolResult::success(QStringLiteral("Already up to date with %1.").arg(remote));
            }
            return AIToolResult::success(QString());
        }));

    tools << Context::makeTool(
        "git_checkout", "Switch to a different branch",
        {Context::parameter("branch", Type::String, true, "Branch name to switch to")}, true,
        gitHandler(weak, QStringLiteral("Error switching branches: "), [](const AIToolArguments &arguments, const GitRepositoryPtr &repository) {
            const auto [branch, refusal] = requiredRefName(arguments, QStringLiteral("branch"), QStringLiteral("branch"),
                                                           QStringLiteral("Please specify a branch name."));
            if (refusal)
                return *refusal;
            // Nothing is read back from the validation, so only a throw can stop the checkout; it
            // then appears behind "Error switching branches: ". The earlier refusal from
            // requiredRefName carries no such prefix.
            GitBranchOperations::validateName(branch);
            GitOperationsManager().checkoutBranch(branch, repository);
            return AIToolResult::success(QStringLiteral("Switched to branch '%1'.").arg(branch));
        }));

    tools << Context::makeTool(
        "git_create_branch", "Create a new branch",
        {Context::parameter("name", Type::String, true, "Name for the new branch"),
         Context::parameter("checkout", Type::Boolean, false, "Switch to the new branch after creating (default: true)")},
        true,
        gitHandler(weak, QStringLiteral("Error creating branch: "), [](const AIToolArguments &arguments, const GitRepositoryPtr &repository) {
            const auto [name, refusal] = requiredRefName(arguments, QStringLiteral("name"), QStringLiteral("branch"),
                                                         QStringLiteral("Please specify a branch name."));
            if (refusal)
                return *refusal;
            GitBranchOperations::validateName(name);
            // Leaving the argument out means switching, so a caller who wants to stay on the
            // present branch must pass false. The same value picks the wording of the reply.
            const bool checkout = boolean(arguments, QStringLiteral("checkout")).value_or(true);
            const GitBranch branch = GitOperationsManager().createBranch(name, std::nullopt, checkout, repository);
            // The name comes from the branch that createBranch returned, not from the argument, so
            // the reply names what was created.
            return AIToolResult::success((checkout ? QStringLiteral("Created and switched to new branch '")
                                                   : QStringLiteral("Created new branch '"))
                                         + branch.name + QStringLiteral("'."));
        }));

    tools << Context::makeTool(
        "git_merge", "Merge a branch into the current branch",
        {Context::parameter("branch", Type::String, true, "Branch to merge")}, true,
        gitHandler(weak, QStringLiteral("Error merging: "), [](const AIToolArguments &arguments, const GitRepositoryPtr &repository) {
            const auto [branch, refusal] = requiredRefName(arguments, QStringLiteral("branch"), QStringLiteral("branch"),
                                                           QStringLiteral("Please specify a branch to merge."));
            if (refusal)
                return *refusal;
            const MergeResult result = GitOperationsManager().merge(branch, repository, false);
            switch (result.kind) {
            case MergeResult::Kind::success:
                // The commit is optional in the result, so its hash is read only when present;
                // without one the parentheses hold just "commit ". Filling both values in one call
                // also protects a branch name that contains a percent sign and a digit.
                return AIToolResult::success(QStringLiteral("Successfully merged '%1' into current branch (commit %2).")
                                                 .arg(branch, result.commit ? result.commit->shortHash : QString()));
            case MergeResult::Kind::fastForward:
                return AIToolResult::success(QStringLiteral("Fast-forward merged '%1' into current branch (commit %2).")
                                                 .arg(branch, result.commit ? result.commit->shortHash : QString()));
            case MergeResult::Kind::conflicts:
                // The merge is left for the user to finish, hence a failure that names the files
                // and the next step. For two files it reads "Merge resulted in conflicts in 2
                // file(s): a.txt, b.txt. Please resolve conflicts and commit."
                return AIToolResult::failure(QStringLiteral("Merge resulted in conflicts in ") + conflictedFiles(result.files)
                                             + QStringLiteral(". Please resolve conflicts and commit."));
            case MergeResult::Kind::alreadyUpToDate:
                return AIToolResult::success(QStringLiteral("Already up to date with '%1'.").arg(branch));
            }
            return AIToolResult::success(QString());
        }));

    tools << Context::makeTool(
        "git_create_tag", "Create a new tag",
        {Context::parameter("name", Type::String, true, "Tag name (e.g., v1.0.0)"),
         Context::parameter("message", Type::String, false, "Tag message (creates annotated tag)")},
        true,
        gitHandler(weak, QStringLiteral("Error creating tag: "), [](const AIToolArguments &arguments, const GitRepositoryPtr &repository) {
            const auto [name, refusal] = requiredRefName(arguments, QStringLiteral("name"), QStringLiteral("tag"),
                                                         QStringLiteral("Please specify a tag name."));
            if (refusal)
                return *refusal;
            GitOperationsManager::validateTagName(name);
            // The message is passed on as an optional, so createTag can tell a call without one
            // from a call that gave text.
            const GitTag tag = GitOperationsManager().createTag(name, std::nullopt, text(arguments, QStringLiteral("message")), repository);
            return AIToolResult::success(QStringLiteral("Created tag '%1'.").arg(tag.name));
        }));

    return tools;
}

QString AIToolProvider::formatStatus(const GitRepositoryStatus &status, const GitRepository &repository)
{
    // The branch line is written before the test for a clean tree, so both forms of the reply
    // carry it. A status without a branch name shows "unknown".
    QString text = QStringLiteral("Git Status:\nBranch: ") + status.currentBranch.value_or(QStringLiteral("unknown"))
                   + QStringLiteral("\n\n");
    // All four counts must be zero; a tree with nothing but conflicts still gets its section.
    // Returning here also avoids asking the manager for any file list.
    if (status.stagedCount == 0 && status.modifiedCount == 0 && status.untrackedCount == 0 && status.conflictedCount == 0)
        return text + QStringLiteral("Working tree clean - no changes to commit.\n");

    GitStatusManager &manager = GitStatusManager::shared();
    // Appends one section to `text`, which it captures by reference. The heading arrives with its
    // parenthesis open, so "Staged changes (" and 3 become "Staged changes (3):". The list is
    // passed as a function so that it is fetched inside the try below; fetched by the caller, a
    // throw would turn the whole status into an error.
    auto section = [&](const QString &heading, qint64 count, const std::function<QList<GitFileStatusEntry>()> &list,
                       const QString &prefix, bool limited) {
        text += heading + QString::number(count) + QStringLiteral("):\n");
        QList<GitFileStatusEntry> entries;
        try {
            entries = list();
        } catch (...) {
            // The section keeps its heading without lines.
        }
        // With 25 entries a limited section prints 20 lines and then "... and 5 more"; with
        // exactly 20 it prints them all and no such line. The remainder is taken from the fetched
        // list, not from the count in the heading, which comes from the earlier status and may
        // differ if files changed in between.
        const qsizetype shown = limited ? std::min<qsizetype>(entries.size(), 20) : entries.size();
        for (qsizetype i = 0; i < shown; ++i)
            text += prefix + entries[i].path + QLatin1Char('\n');
        if (limited && entries.size() > 20)
            text += QStringLiteral("  ... and %1 more\n").arg(entries.size() - 20);
    };
    if (status.stagedCount > 0) {
        section(QStringLiteral("Staged changes ("), status.stagedCount, [&] { return manager.stagedFiles(repository); },
                QStringLiteral("  + "), true);
        text += QLatin1Char('\n');
    }
    if (status.modifiedCount > 0) {
        section(QStringLiteral("Modified (not staged) ("), status.modifiedCount,
                [&] { return manager.modifiedFiles(repository); }, QStringLiteral("  M "), true);
        text += QLatin1Char('\n');
    }
    if (status.untrackedCount > 0)
        section(QStringLiteral("Untracked files ("), status.untrackedCount,
                [&] { return manager.untrackedFiles(repository); }, QStringLiteral("  ? "), true);
    // The blank line goes in front because the untracked section adds none after itself. This
    // section is unlimited, so every conflicted file in the fetched list is named and none is
    // folded into "... and N more".
    if (status.conflictedCount > 0) {
        text += QLatin1Char('\n');
        section(QStringLiteral("Conflicted files ("), status.conflictedCount,
                [&] { return manager.conflictedFiles(repository); }, QStringLiteral("  ! "), false);
    }
    return text;
}

QString AIToolProvider::formatBranches(const QList<GitBranch> &branches, const std::optional<QString> &currentBranch)
{
    // The local heading is printed even when there are no local branches, unlike the remote one
    // further down.
    QString text = QStringLiteral("Branches:\n\nLocal branches:\n");
    for (const GitBranch &branch : branches) {
        if (!branch.isLocal)
            continue;
        // Without a known current branch no line gets a star. Both markers are two characters
        // wide, which keeps the names aligned.
        text += (currentBranch && *currentBranch == branch.name) ? QStringLiteral("* ") : QStringLiteral("  ");
        text += branch.name;
        // The brackets need an upstream and at least one nonzero count. Ahead 2 and behind 1 gives
        // " [ahead 2, behind 1]", ahead 2 alone gives " [ahead 2]", and a branch level with its
        // upstream shows nothing.
        if (branch.upstreamName && (branch.aheadCount > 0 || branch.behindCount > 0)) {
            text += QStringLiteral(" [");
            if (branch.aheadCount > 0)
                text += QStringLiteral("ahead %1").arg(branch.aheadCount);
            if (branch.aheadCount > 0 && branch.behindCount > 0)
                text += QStringLiteral(", ");
            if (branch.behindCount > 0)
                text += QStringLiteral("behind %1").arg(branch.behindCount);
            text += QLatin1Char(']');
        }
        text += QLatin1Char('\n');
    }
    // Remembers whether the heading has been written, so it appears once, before the first remote
    // branch, and not at all when there are none.
    bool headed = false;
    for (const GitBranch &branch : branches) {
        if (!branch.isRemote)
            continue;
        if (!headed)
            text += QStringLiteral("\nRemote branches:\n");
        headed = true;
        const QString prefix = QStringLiteral("refs/remotes/");
        // Cutting the prefix turns "refs/remotes/origin/main" into "origin/main", which keeps the
        // remote visible and tells apart branches of the same name on different remotes. A full
        // name of another shape falls back to the plain name.
        text += QStringLiteral("  ") + (branch.fullName.startsWith(prefix) ? branch.fullName.mid(prefix.size()) : branch.name)
                + QLatin1Char('\n');
    }
    return text;
}

QString AIToolProvider::formatCommits(const QList<GitCommit> &commits)
{
    // Matches one line-breaking character: line feed, carriage return, vertical tab, form feed,
    // next line, or the Unicode line and paragraph separators. Being static, the pattern is built
    // once and reused by later calls.
    static const QRegularExpression lineBreak(QStringLiteral("[\\n\\r\\x0B\\x0C\\x{85}\\x{2028}\\x{2029}]"));
    QString text = QStringLiteral("Recent commits:\n\n");
    for (const GitCommit &commit : commits) {
        // Only the first line of the message is shown. "Fix parser\r\n\r\nDetails" is cut at the
        // carriage return and gives "Fix parser"; a message without a break has index -1 and is
        // used whole.
        const qsizetype end = commit.message.indexOf(lineBreak);
        text += commit.shortHash + QStringLiteral(" - ") + (end < 0 ? commit.message : commit.message.left(end))
                + QLatin1Char('\n');
        text += QStringLiteral("  Author: ") + commit.author.name + QStringLiteral(" <") + commit.author.email
                + QStringLiteral(">\n");
        // The two line breaks leave a blank line after each commit, the last one included.
        text += QStringLiteral("  Date: ") + Context::mediumDateTime(commit.timestamp) + QStringLiteral("\n\n");
    }
    return text;
}
