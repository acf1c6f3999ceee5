#include "git/GitBranchOperations.h"

#include "git/GitError.h"
#include "git/GitLaunchError.h"
#include "git/GitOperationLog.h"
#include "git/GitOperationsManager.h"
#include "git/GitRefNameText.h"
#include "git/LibGit2Error.h"
#include "git/LibGit2Owned.h"

#include <QFile>
#include <QRegularExpression>

#include <git2.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using Reference = LibGit2Owned<git_reference, git_reference_free>;
using Object = LibGit2Owned<git_object, git_object_free>;
using Commit = LibGit2Owned<git_commit, git_commit_free>;

// How far back a commit is looked for by the prefix of its id.
constexpr int commitSearchLimit = 1000;

QString hexOf(const git_oid *oid)
{
    char hex[GIT_OID_HEXSZ + 1] = {};
    git_oid_tostr(hex, sizeof hex, oid);
    return QString::fromLatin1(hex);
}

bool lookupBranch(Reference &out, git_repository *repository, const QString &name, git_branch_t kind)
{
    return git_branch_lookup(out.out(), repository, GitRefNameText::toBytes(name).constData(), kind) == 0;
}

bool localBranchExists(const GitRepository &repository, const QString &name)
{
    GitRepository::Handle handle = repository.handle();
    Reference branch;
    return lookupBranch(branch, handle, name, GIT_BRANCH_LOCAL);
}

bool isHex(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-fA-F]+$"));
    return pattern.match(text).hasMatch();
}

// The first of the newest commits reachable from HEAD whose id begins with `text`; failing that,
// any commit of the repository with that (unambiguous) abbreviated id, so that commits on other
// branches and commits only the reflog still knows can be reached too.
std::optional<git_oid> findCommit(git_repository *repository, const QString &text)
{
    LibGit2Owned<git_revwalk, git_revwalk_free> walk;
    if (git_revwalk_new(walk.out(), repository) == 0 && git_revwalk_push_head(walk.pointer) == 0) {
        git_oid oid;
        for (int count = 0; count < commitSearchLimit && git_revwalk_next(&oid, walk.pointer) == 0; ++count) {
            if (hexOf(&oid).startsWith(text.toLower()))
                return oid;
        }
    }
    if (text.size() >= GIT_OID_MINPREFIXLEN && text.size() <= GIT_OID_HEXSZ && isHex(text)) {
        const QByteArray prefix = text.toLatin1();
        git_oid oid;
        Commit commit;
        if (git_oid_fromstrn(&oid, prefix.constData(), size_t(prefix.size())) == 0
            && git_commit_lookup_prefix(commit.out(), repository, &oid, size_t(prefix.size())) == 0)
            return *git_commit_id(commit.pointer);
    }
    return std::nullopt;
}

// Refuses a checkout whose files would not fit on the working tree's file system, before any is
// written: the new content of every file that differs from HEAD's, rounded up to whole blocks.
void requireFreeSpace(git_repository *repository, git_object *commit)
{
    const char *workdir = git_repository_workdir(repository);
    struct statvfs filesystem {};
    if (!workdir || ::statvfs(workdir, &filesystem) != 0)
        return;
    Object targetTree;
    Object headTree;
    if (git_object_peel(targetTree.out(), commit, GIT_OBJECT_TREE) < 0)
        return;
    git_revparse_single(headTree.out(), repository, "HEAD^{tree}"); // none before the first commit
    git_diff *diff = nullptr;
    if (git_diff_tree_to_tree(&diff, repository, reinterpret_cast<git_tree *>(headTree.pointer),
                              reinterpret_cast<git_tree *>(targetTree.pointer), nullptr) < 0)
        return;
    git_odb *odb = nullptr;
    const quint64 block = filesystem.f_frsize ? filesystem.f_frsize : 4096;
    quint64 needed = 0;
    if (git_repository_odb(&odb, repository) == 0) {
        for (size_t i = 0; i < git_diff_num_deltas(diff); ++i) {
            const git_diff_delta *delta = git_diff_get_delta(diff, i);
            if (delta->status == GIT_DELTA_DELETED)
                continue;
            size_t size = 0;
            git_object_t type = GIT_OBJECT_INVALID;
            if (git_odb_read_header(&size, &type, odb, &delta->new_file.id) == 0)
                needed += (quint64(size) + block - 1) / block * block + block;
        }
        git_odb_free(odb);
    }
    git_diff_free(diff);
    const quint64 available = quint64(filesystem.f_bavail) * block;
    if (needed > available)
        throw LibGit2Error(GIT_ERROR, GIT_ERROR_OS,
                           QStringLiteral("Not enough free space: the checkout writes about %1 KB and %2 KB are free. "
                                          "Nothing was changed.")
                               .arg(needed / 1024)
                               .arg(available / 1024));
}

// Checks the commit's tree out without overwriting local changes (libgit2 fails instead).
void checkoutTree(git_repository *repository, const git_oid &commitId)
{
    Object commit;
    LibGit2Error::check(git_object_lookup(commit.out(), repository, &commitId, GIT_OBJECT_COMMIT));
    // libgit2 writes the working files before it takes the index lock: with another git holding
    // the index it would fail half-way, files changed and HEAD not. Refuse before touching anything.
    const QByteArray lock = QByteArray(git_repository_path(repository)) + "index.lock";
    if (::access(lock.constData(), F_OK) == 0)
        throw LibGit2Error(GIT_ELOCKED, GIT_ERROR_INDEX,
                           QStringLiteral("Another git process holds the index (%1 exists); nothing was changed")
                               .arg(QFile::decodeName(lock)));
    requireFreeSpace(repository, commit.pointer);
    git_checkout_options options = GIT_CHECKOUT_OPTIONS_INIT;
    options.checkout_strategy = GIT_CHECKOUT_SAFE;
    QList<QByteArray> written;
    options.progress_payload = &written;
    options.progress_cb = [](const char *path, size_t, size_t, void *payload) {
        if (path)
            static_cast<QList<QByteArray> *>(payload)->append(QByteArray(path));
    };
    const int code = git_checkout_tree(repository, commit.pointer, &options);
    if (code >= 0)
        return;
    // The file being written when it stopped is not among those reported done, but may be there
    // cut short (a full disk): libgit2's message names it by its full path.
    const git_error *last = git_error_last();
    const QByteArray message = last && last->message ? QByteArray(last->message) : QByteArray();
    const LibGit2Error error = LibGit2Error::last(code);
    if (written.isEmpty())
        throw error;
    const QByteArray workdir = "'" + QByteArray(git_repository_workdir(repository));
    const qsizetype start = message.indexOf(workdir);
    const qsizetype end = message.lastIndexOf('\'');
    if (start >= 0 && end > start + workdir.size()) {
        const QByteArray path = message.mid(start + workdir.size(), end - start - workdir.size());
        struct stat info {};
        if (!written.contains(path) && ::lstat((workdir.mid(1) + path).constData(), &info) == 0 && !S_ISDIR(info.st_mode))
            written.append(path);
    }
    // Stopped half way (a full disk, a file that could not be written): the working tree now
    // holds some files of each side while HEAD and the index still name the old one.
    throw GitError::checkoutIncomplete(error.message(), written);
}

std::optional<git_oid> commitOf(git_reference *reference)
{
    Object target;
    if (git_reference_peel(target.out(), reference, GIT_OBJECT_COMMIT) < 0)
        return std::nullopt;
    return *git_object_id(target.pointer);
}

// The shared catch of the branch operations: every failure after the start entry is logged; a
// libgit2 error becomes operationFailed with `word` (or what `mapLibGit2` makes of it).
template<typename Body>
auto logged(const GitOperationLog &log, const QString &word, Body body,
            const std::function<std::optional<GitError>(const LibGit2Error &)> &mapLibGit2 = {},
            bool convertLaunchError = false)
{
    try {
        return body();
    } catch (const GitError &error) {
        log.failed(error);
        throw;
    } catch (const LibGit2Error &error) {
        log.failed(error);
        if (mapLibGit2) {
            if (std::optional<GitError> mapped = mapLibGit2(error))
                throw *mapped;
        }
        throw GitError::operationFailed(word, error.localizedDescription());
    } catch (const GitLaunchError &error) {
        if (!convertLaunchError)
            throw;
        log.failed(error);
        throw GitError::operationFailed(word, error.localizedDescription());
    }
}

// HEAD's branch; none when HEAD is detached or cannot be read.
std::optional<QString> currentBranchOrNone(const GitRepository &repository)
{
    try {
        return repository.currentBranch();
    } catch (const LibGit2Error &) {
        return std::nullopt;
    }
}

} // namespace

void GitBranchOperations::validateName(const QString &name)
{
    if (name.isEmpty())
        throw GitError::invalidBranchName(name, QStringLiteral("Branch name cannot be empty"));
    static const struct {
        QRegularExpression pattern;
        const char *reason;
    } rules[] = {
        {QRegularExpression(QStringLiteral("^\\.")), "Cannot start with '.'"},
        {QRegularExpression(QStringLiteral("\\.\\.")), "Cannot contain consecutive dots '..'"},
        {QRegularExpression(QStringLiteral("^-")), "Cannot start with '-'"},
        {QRegularExpression(QStringLiteral("/$")), "Cannot end with '/'"},
        {QRegularExpression(QStringLiteral("\\.lock$")), "Cannot end with '.lock'"},
        {QRegularExpression(QStringLiteral("@\\{")), "Cannot contain '@{'"},
        {QRegularExpression(QStringLiteral("\\\\")), "Cannot contain backslash"},
        {QRegularExpression(QStringLiteral("[ ~^:?*\\[\\]]")), "Cannot contain space, ~, ^, :, ?, *, or brackets"},
        {QRegularExpression(QStringLiteral("//")), "Cannot contain consecutive slashes '//'"},
    };
    for (const auto &rule : rules) {
        if (rule.pattern.isValid() && rule.pattern.match(name).hasMatch())
            throw GitError::invalidBranchName(name, QString::fromLatin1(rule.reason));
    }
    for (const char32_t scalar : name.toUcs4()) {
        if (scalar < 32 || scalar == 127)
            throw GitError::invalidBranchName(name, QStringLiteral("Cannot contain control characters"));
    }
}

QString GitBranchOperations::localNameFor(const QString &remoteBranch, const QString &remote)
{
    const QString prefix = remote + QLatin1Char('/');
    return remoteBranch.startsWith(prefix) ? remoteBranch.mid(prefix.size()) : remoteBranch;
}

GitCommand GitBranchOperations::renameCommand(const QString &oldName, const QString &newName)
{
    return GitCommand(QStringLiteral("branch")).arg(QStringLiteral("-m")).revision(oldName).revision(newName);
}

GitCommand GitBranchOperations::switchCommand(const QString &name)
{
    // --no-guess: a name that is no local branch fails instead of making one from a remote.
    return GitCommand(QStringLiteral("switch")).arg(QStringLiteral("--no-guess")).revision(name);
}

GitCommand GitBranchOperations::trackingSwitchCommand(const QString &localName, const QString &remoteBranch)
{
    // The new name joined to its option: a name that begins with "-" stays a name.
    return GitCommand(QStringLiteral("switch"))
        .arg(QStringLiteral("--no-guess"))
        .arg(QStringLiteral("--create=") + localName)
        .arg(QStringLiteral("--track"))
        .revision(remoteBranch);
}

GitCommand GitBranchOperations::mergedCommand()
{
    return GitCommand(QStringLiteral("branch")).arg(QStringLiteral("--merged"));
}

GitCommand GitBranchOperations::verifyRefCommand(const QString &ref)
{
    return GitCommand(QStringLiteral("rev-parse")).arg(QStringLiteral("--verify")).arg(QStringLiteral("--quiet")).revision(ref);
}

GitBranch GitBranchOperations::create(const QString &name, const std::optional<QString> &startPoint, bool checkout,
                                      const GitRepositoryPtr &repository) const
{
    validateName(name);
    if (localBranchExists(*repository, name))
        throw GitError::branchAlreadyExists(name);
    const GitOperationLog log(QStringLiteral("Create branch"), name);
    const QString word = QStringLiteral("create branch");
    const GitBranch branch = logged(
        log, word,
        [&] {
            GitRepository::Handle handle = repository->handle();
            git_oid target;
            if (startPoint) {
                Reference start;
                if (lookupBranch(start, handle, *startPoint, GIT_BRANCH_ALL)) {
                    const std::optional<git_oid> commit = commitOf(start.pointer);
                    if (!commit)
                        throw GitError::operationFailed(word, QStringLiteral("Start point '%1' does not point to a commit").arg(*startPoint));
                    target = *commit;
                } else {
                    const std::optional<git_oid> commit = findCommit(handle, *startPoint);
                    if (!commit)
                        throw GitError::commitNotFound(*startPoint);
                    target = *commit;
                }
            } else {
                Reference head;
                LibGit2Error::check(git_repository_head(head.out(), handle));
                const std::optional<git_oid> commit = commitOf(head.pointer);
                if (!commit)
                    throw GitError::operationFailed(word, QStringLiteral("HEAD does not point to a commit"));
                target = *commit;
            }
            Commit commit;
            LibGit2Error::check(git_commit_lookup(commit.out(), handle, &target));
            Reference created;
            LibGit2Error::check(git_branch_create(created.out(), handle, GitRefNameText::toBytes(name).constData(), commit.pointer, 0));
            return GitBranch::fromLibgit2(created.pointer, false);
        },
        [&](const LibGit2Error &error) -> std::optional<GitError> {
            if (error.localizedDescription().contains(QLatin1String("already exists")))
                return GitError::branchAlreadyExists(name);
            return std::nullopt;
        });
    log.completed();
    m_frame.post(GitOperationsManager::branchCreatedNotification, repository,
                 {{QStringLiteral("branch"), QVariant::fromValue(branch)}});
    if (checkout) {
        // A failed checkout leaves the branch made and announced.
        logged(log, word, [&] { checkoutBranch(name, repository); });
    }
    return branch;
}

void GitBranchOperations::remove(const QString &name, bool force, const GitRepositoryPtr &repository) const
{
    const GitOperationLog log(QStringLiteral("Delete branch"), name);
    logged(log, QStringLiteral("delete branch"), [&] {
        if (currentBranchOrNone(*repository) == name)
            throw GitError::cannotDeleteCurrentBranch(name);
        if (!localBranchExists(*repository, name))
            throw GitError::branchNotFound(name);
        if (!force && !isMerged(name, *repository))
            throw GitError::unmergedBranch(name);
        GitRepository::Handle handle = repository->handle();
        Reference branch;
        LibGit2Error::check(git_branch_lookup(branch.out(), handle, GitRefNameText::toBytes(name).constData(), GIT_BRANCH_LOCAL));
        LibGit2Error::check(git_branch_delete(branch.pointer));
    });
    log.completed();
    m_frame.post(GitOperationsManager::branchDeletedNotification, repository, {{QStringLiteral("branchName"), name}});
    m_frame.dropStatusCache(*repository);
}

void GitBranchOperations::rename(const QString &oldName, const QString &newName, const GitRepositoryPtr &repository) const
{
    validateName(newName);
    if (localBranchExists(*repository, newName))
        throw GitError::branchAlreadyExists(newName);
    if (!localBranchExists(*repository, oldName))
        throw GitError::branchNotFound(oldName);
    const GitOperationLog log(QStringLiteral("Rename branch"), oldName + QStringLiteral(" \u2192 ") + newName);
    const QString word = QStringLiteral("rename branch");
    logged(
        log, word,
        [&] {
            const GitCommandResult run = m_frame.runGit(*repository, renameCommand(oldName, newName));
            if (!run.succeeded())
                throw GitError::operationFailed(word, run.errorOutput(QStringLiteral("Unknown error")));
        },
        {}, true);
    log.completed();
    m_frame.post(GitOperationsManager::branchRenamedNotification, repository,
                 {{QStringLiteral("oldName"), oldName}, {QStringLiteral("newName"), newName}});
    m_frame.dropStatusCache(*repository);
}

void GitBranchOperations::checkoutBranch(const QString &name, const GitRepositoryPtr &repository) const
{
    const GitOperationLog log(QStringLiteral("Checkout branch"), name);
    logged(log, QStringLiteral("checkout"), [&] {
        m_frame.requireCleanWorkingTree(*repository, QStringLiteral("Cannot switch branches with uncommitted changes"),
                                        QStringLiteral("Commit or stash your changes before switching branches"));
        GitRepository::Handle handle = repository->handle();
        Reference branch;
        if (!lookupBranch(branch, handle, name, GIT_BRANCH_ALL))
            throw GitError::branchNotFound(name);
        Reference local;
        if (git_reference_is_remote(branch.pointer)) {
            git_buf remoteBuffer = GIT_BUF_INIT;
            QString remote = QStringLiteral("origin");
            if (git_branch_remote_name(&remoteBuffer, handle, git_reference_name(branch.pointer)) == 0)
                remote = GitRefNameText::fromBytes(remoteBuffer.ptr);
            git_buf_dispose(&remoteBuffer);
            const char *remoteShort = nullptr;
            LibGit2Error::check(git_branch_name(&remoteShort, branch.pointer));
            const QString remoteName = GitRefNameText::fromBytes(remoteShort);
            const QByteArray localName = GitRefNameText::toBytes(localNameFor(remoteName, remote));
            if (git_branch_lookup(local.out(), handle, localName.constData(), GIT_BRANCH_LOCAL) != 0) {
                const std::optional<git_oid> target = commitOf(branch.pointer);
                if (!target)
                    throw LibGit2Error(GIT_ERROR, GIT_ERROR_REFERENCE, QStringLiteral("Remote branch does not point to a commit"));
                Commit commit;
                LibGit2Error::check(git_commit_lookup(commit.out(), handle, &*target));
                LibGit2Error::check(git_branch_create(local.out(), handle, localName.constData(), commit.pointer, 0));
            }
            Reference upstream;
            const bool tracksIt = git_branch_upstream(upstream.out(), local.pointer) == 0
                && qstrcmp(git_reference_name(upstream.pointer), git_reference_name(branch.pointer)) == 0;
            if (!tracksIt)
                LibGit2Error::check(git_branch_set_upstream(local.pointer, remoteShort));
        } else {
            local.pointer = branch.pointer;
            branch.pointer = nullptr;
        }
        const std::optional<git_oid> target = commitOf(local.pointer);
        if (!target)
            throw LibGit2Error(GIT_ERROR, GIT_ERROR_REFERENCE, QStringLiteral("Branch does not point to a commit"));
        checkoutTree(handle, *target);
        LibGit2Error::check(git_repository_set_head(handle, git_reference_name(local.pointer)));
    });
    log.completed();
    m_frame.post(GitOperationsManager::branchSwitchedNotification, repository, {{QStringLiteral("branchName"), name}});
    m_frame.dropStatusCache(*repository);
}

GitBranchOperations::Restored GitBranchOperations::restoreFromHead(const QList<QByteArray> &paths,
                                                                    const GitRepositoryPtr &repository) const
{
    const GitOperationLog log(QStringLiteral("Restore files from HEAD"), QStringLiteral("%1 files").arg(paths.size()));
    Restored restored;
    logged(log, QStringLiteral("restore"), [&] {
        const QByteArray base = QFile::encodeName(repository->workingDirectory()) + '/';
        QList<QByteArray> fromHead;
        {
            GitRepository::Handle handle = repository->handle();
            Object headTree;
            // Before the first commit nothing was there: every written file is the checkout's.
            git_revparse_single(headTree.out(), handle, "HEAD^{tree}");
            for (const QByteArray &path : paths) {
                if (path.isEmpty() || path.startsWith('/') || path.split('/').contains(".."))
                    continue; // not a path of this working tree
                git_tree_entry *entry = nullptr;
                if (headTree.pointer
                    && git_tree_entry_bypath(&entry, reinterpret_cast<git_tree *>(headTree.pointer), path.constData()) == 0) {
                    git_tree_entry_free(entry);
                    fromHead.append(path);
                } else {
                    restored.removed.append(path);
                }
            }
        }
        // A file HEAD does not have was made by the checkout: it goes, with folders it leaves
        // empty (never a folder that still holds anything).
        for (const QByteArray &path : std::as_const(restored.removed)) {
            const QByteArray full = base + path;
            struct stat info {};
            if (::lstat(full.constData(), &info) == 0 && !S_ISDIR(info.st_mode) && ::unlink(full.constData()) != 0)
                throw GitError::operationFailed(QStringLiteral("restore"),
                                                QStringLiteral("could not remove '%1'").arg(QFile::decodeName(path)));
            QByteArray folder = path;
            while (folder.lastIndexOf('/') > 0) {
                folder.truncate(folder.lastIndexOf('/'));
                if (::rmdir((base + folder).constData()) != 0)
                    break;
            }
        }
        // The rest as HEAD has them, in the working tree and the index, and nothing else: git's
        // own restore (smudge filters apply) of exactly these paths, NUL-separated.
        if (!fromHead.isEmpty()) {
            const GitCommandResult result = m_frame.runGit(
                *repository, GitCommand(QStringLiteral("restore"))
                                 .args({QStringLiteral("--source=HEAD"), QStringLiteral("--staged"), QStringLiteral("--worktree")})
                                 .pathsFromInput(fromHead));
            if (!result.succeeded())
                throw GitError::operationFailed(QStringLiteral("restore"), result.errorOutput().trimmed());
        }
        restored.restored = fromHead;
    });
    log.completed();
    m_frame.dropStatusCache(*repository);
    return restored;
}

void GitBranchOperations::switchKeepingChanges(const QString &name, const GitRepositoryPtr &repository) const
{
    const QString word = QStringLiteral("switch branch");
    const GitOperationLog log(QStringLiteral("Switch branch keeping changes"), name);
    logged(
        log, word,
        [&] {
            // A remote-tracking branch switches to the local branch of its name, made to track it
            // when there is none yet.
            GitCommand command = switchCommand(name);
            {
                GitRepository::Handle handle = repository->handle();
                Reference branch;
                if (!lookupBranch(branch, handle, name, GIT_BRANCH_LOCAL)
                    && lookupBranch(branch, handle, name, GIT_BRANCH_REMOTE)) {
                    git_buf remoteBuffer = GIT_BUF_INIT;
                    QString remote = QStringLiteral("origin");
                    if (git_branch_remote_name(&remoteBuffer, handle, git_reference_name(branch.pointer)) == 0)
                        remote = GitRefNameText::fromBytes(remoteBuffer.ptr);
                    git_buf_dispose(&remoteBuffer);
                    const QString local = localNameFor(name, remote);
                    Reference existing;
                    command = lookupBranch(existing, handle, local, GIT_BRANCH_LOCAL) ? switchCommand(local)
                                                                                       : trackingSwitchCommand(local, name);
                }
            }
            const GitCommandResult run = m_frame.runGit(*repository, command);
            if (!run.succeeded())
                throw GitError::operationFailed(word, run.errorOutput(QStringLiteral("Unknown error")).trimmed());
        },
        {}, true);
    log.completed();
    m_frame.dropStatusCache(*repository);
    m_frame.post(GitOperationsManager::branchSwitchedNotification, repository, {{QStringLiteral("branchName"), name}});
}

void GitBranchOperations::checkoutCommit(const QString &hash, const GitRepositoryPtr &repository) const
{
    const GitOperationLog log(QStringLiteral("Checkout commit"), hash);
    logged(log, QStringLiteral("checkout"), [&] {
        m_frame.requireCleanWorkingTree(*repository, QStringLiteral("Cannot checkout commit with uncommitted changes"),
                                        QStringLiteral("Commit or stash your changes before checking out"));
        GitRepository::Handle handle = repository->handle();
        const std::optional<git_oid> commit = findCommit(handle, hash);
        if (!commit)
            throw GitError::commitNotFound(hash);
        checkoutTree(handle, *commit);
        LibGit2Error::check(git_repository_set_head_detached(handle, &*commit));
    });
    log.completed();
    m_frame.post(GitOperationsManager::branchSwitchedNotification, repository,
                 {{QStringLiteral("commitHash"), hash}, {QStringLiteral("detachedHead"), true}});
    m_frame.dropStatusCache(*repository);
}

QList<GitBranch> GitBranchOperations::listLocal(const GitRepository &repository) const
{
    try {
        return repository.localBranches();
    } catch (const LibGit2Error &error) {
        throw GitError::operationFailed(QStringLiteral("list branches"), error.localizedDescription());
    }
}

QList<GitBranch> GitBranchOperations::listRemote(const GitRepository &repository) const
{
    try {
        return repository.remoteBranches();
    } catch (const LibGit2Error &error) {
        throw GitError::operationFailed(QStringLiteral("list remote branches"), error.localizedDescription());
    }
}

bool GitBranchOperations::refExists(const QString &ref, const GitRepository &repository) const
{
    if (localBranchExists(repository, ref))
        return true;
    try {
        for (const GitBranch &branch : repository.remoteBranches()) {
            if (branch.name == ref)
                return true;
        }
        return m_frame.runGit(repository, verifyRefCommand(ref)).succeeded();
    } catch (const std::exception &) {
        return false;
    }
}

bool GitBranchOperations::isMerged(const QString &name, const GitRepository &repository) const
{
    const QByteArray wanted = GitRefNameText::toBytes(name);
    for (QByteArray line : m_frame.runGit(repository, mergedCommand()).standardOutput.split('\n')) {
        line = line.trimmed();
        // "* " marks the current branch, "+ " one checked out in another worktree.
        if (line.startsWith("* ") || line.startsWith("+ "))
            line = line.mid(2);
        if (!line.isEmpty() && line == wanted)
            return true;
    }
    return false;
}
