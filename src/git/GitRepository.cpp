/*
 * Opens and creates repositories through libgit2, finds repository roots by looking at the file
 * system, and turns libgit2's answers into the program's own value types. open() and init() start
 * the library, obtain a raw handle and hand both to a GitRepository, whose destructor gives them
 * back; on failure they undo the start themselves. Queries that use libgit2 first take a Handle,
 * so the lock is held until their local libgit2 objects are gone. status() and statusEntries()
 * share one way of building the status list, while the discovery functions and repositoryState()
 * merely test which entries exist and need no lock.
 */
#include "git/GitRepository.h"

#include "git/GitRefNameText.h"
#include "git/LibGit2Error.h"
#include "git/LibGit2Library.h"
#include "git/LibGit2Owned.h"
#include "git/LooseObjectReader.h"
#include "platform/NativePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <git2.h>

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <optional>

namespace {

int startLibrary()
{
    return LibGit2Library::start();
}

// Uses lstat, so a symbolic link counts as existing even when its target is missing.
bool exists(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString withoutTrailingSlash(QString path)
{
    // Stops at one character so that "/" survives: "/a/b//" becomes "/a/b", and "//" becomes "/".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString parentOf(const QString &path)
{
    // "/a/b" has its last slash at 2 and gives "/a"; "/a" has it at 0 and gives "/". Text without
    // a slash (-1) gives "/" too, so a loop that climbs with this function ends.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// One entry can carry several bits but gets one staged status, so the first match in this order
// wins. Renames have no case because buildStatusList asks for no rename detection: a staged rename
// arrives as one deleted and one added entry.
GitFileStatus indexStatus(unsigned flags)
{
    if (flags & GIT_STATUS_INDEX_NEW)
        return GitFileStatus::added();
    if (flags & GIT_STATUS_INDEX_MODIFIED)
        return GitFileStatus::modified();
    if (flags & GIT_STATUS_INDEX_DELETED)
        return GitFileStatus::deleted();
    if (flags & GIT_STATUS_INDEX_TYPECHANGE)
        return GitFileStatus::typeChanged();
    return GitFileStatus::unmodified();
}

// The unstaged half of the same flags, independent of indexStatus: a file staged and then edited
// again is modified on both sides. The conflict bit is tested last, so it shows when no working
// folder bit is set; indexStatus ignores it.
GitFileStatus workingStatus(unsigned flags)
{
    if (flags & GIT_STATUS_WT_NEW)
        return GitFileStatus::untracked();
    if (flags & GIT_STATUS_WT_MODIFIED)
        return GitFileStatus::modified();
    if (flags & GIT_STATUS_WT_DELETED)
        return GitFileStatus::deleted();
    if (flags & GIT_STATUS_WT_TYPECHANGE)
        return GitFileStatus::typeChanged();
    if (flags & GIT_STATUS_CONFLICTED)
        return GitFileStatus::conflicted();
    return GitFileStatus::unmodified();
}

using StatusList = LibGit2Owned<git_status_list, git_status_list_free>;

// libgit2 words a repository owned by another user as a missing configuration value: say what
// git refuses and how the user allows it.
std::optional<LibGit2Error> ownershipRefusal(const QString &path)
{
    // The ".git" entry is asked before the folder itself, and the first of the two that exists
    // decides. If neither exists there is no owner to compare, and the caller throws libgit2's own
    // error.
    const QByteArray root = QFile::encodeName(path);
    for (const QByteArray &candidate : {root + "/.git", root}) {
        struct stat info {};
        if (::stat(candidate.constData(), &info) != 0)
            continue;
        // Owned by the current user, so ownership is not the reason and the caller's original
        // error stands.
        if (info.st_uid == ::geteuid())
            return std::nullopt;
        return LibGit2Error(GIT_EOWNER, GIT_ERROR_CONFIG,
                            QStringLiteral("Git refuses to open '%1': the repository belongs to another user. "
                                           "If you trust it, allow it with: git config --global --add safe.directory '%1'")
                                .arg(path));
    }
    return std::nullopt;
}

// HEAD against index against working folder; untracked files one by one, also inside untracked
// folders; no ignored files; no rename detection.
void buildStatusList(git_repository *repository, StatusList &list)
{
    git_status_options options;
    git_status_options_init(&options, GIT_STATUS_OPTIONS_VERSION);
    options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
    options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS;
    // The list is filled through the raw handle, so the caller must hold its Handle while calling
    // this and while reading the list.
    LibGit2Error::check(git_status_list_new(list.out(), repository, &options));
}

} // namespace

GitRepository::GitRepository(git_repository *repository, const QString &openedPath)
    : m_repository(repository), m_id(QUuid::createUuid())
{
    m_gitDirectory = QFile::decodeName(git_repository_path(repository));
    // A bare repository has no working folder and libgit2 returns null. m_workingDirectory then
    // stays empty, which is what isBare() and workingDirectory() test.
    if (const char *workdir = git_repository_workdir(repository)) {
        m_workingDirectory = withoutTrailingSlash(QFile::decodeName(workdir));
        // libgit2 resolves symbolic links; keep the spelling the caller browses, so that
        // paths of listed items match the paths built from status entries.
        const QString opened = withoutTrailingSlash(openedPath);
        // If "/link" points to "/real" and the caller opened "/link", both have the same canonical
        // path and "/link" is kept. When the canonical paths differ, as when the ".git" folder
        // itself was opened, libgit2's spelling stays.
        if (opened != m_workingDirectory
            && QFileInfo(opened).canonicalFilePath() == QFileInfo(m_workingDirectory).canonicalFilePath())
            m_workingDirectory = opened;
    }
}

GitRepository::~GitRepository()
{
    // The handle goes first, because the shutdown may be the one that ends the library. It
    // balances the start made in open() or init().
    git_repository_free(m_repository);
    git_libgit2_shutdown();
}

std::shared_ptr<GitRepository> GitRepository::open(const QString &path)
{
    const int init = startLibrary();
    if (init < 0)
        throw LibGit2Error::last(init);
    git_repository *repository = nullptr;
    const int code = LooseObjectReader::open(&repository, QFile::encodeName(path));
    if (code < 0) {
        // The error is copied before the shutdown and before the ownership test, since libgit2
        // keeps its last error in state of its own that later calls can replace or clear.
        const LibGit2Error error = LibGit2Error::last(code);
        git_libgit2_shutdown();
        if (const std::optional<LibGit2Error> refused = ownershipRefusal(path))
            throw *refused;
        throw error;
    }
    // From here the object owns both the handle and the library start.
    return std::shared_ptr<GitRepository>(new GitRepository(repository, path));
}

std::shared_ptr<GitRepository> GitRepository::init(const QString &path, bool bare)
{
    const int init = startLibrary();
    if (init < 0)
        throw LibGit2Error::last(init);
    git_repository *repository = nullptr;
    int code = git_repository_init(&repository, QFile::encodeName(path).constData(), bare ? 1 : 0);
    // At this point the repository already exists on disk. If the install step fails, the handle
    // has no owner yet and is freed here; the folder stays, and the negative code leads into the
    // common failure path below.
    if (code >= 0 && (code = LooseObjectReader::install(repository)) < 0) {
        git_repository_free(repository);
        repository = nullptr;
    }
    if (code < 0) {
        const LibGit2Error error = LibGit2Error::last(code);
        git_libgit2_shutdown();
        if (const std::optional<LibGit2Error> refused = ownershipRefusal(path))
            throw *refused;
        throw error;
    }
    return std::shared_ptr<GitRepository>(new GitRepository(repository, path));
}

bool GitRepository::isGitDirectory(const QString &folder)
{
    const QString base = withoutTrailingSlash(folder) + QLatin1Char('/');
    // A ".git" file counts as well as a folder, which covers linked worktrees and submodules.
    if (exists(base + QLatin1String(".git")))
        return true;
    // The layout of a bare repository. All three entries are required, since a single one such as
    // "refs" may occur in an ordinary folder.
    return exists(base + QLatin1String("HEAD")) && exists(base + QLatin1String("objects"))
        && exists(base + QLatin1String("refs"));
}

std::optional<QString> GitRepository::findRepositoryRoot(const QString &start)
{
    QString candidate = withoutTrailingSlash(start);
    // A relative path would be tested against the process's current folder, so it is refused, as
    // is empty text.
    if (!candidate.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // For "/home/u/p/a.txt" with a repository in "/home/u/p", the first test looks for
    // "a.txt/.git", which cannot exist below a file; the next candidate, "/home/u/p", is returned.
    while (candidate != QLatin1String("/")) {
        // A folder whose name is not UTF-8 reaches here with U+FFFD in its place, and the folder
        // that text names is another one (a look-alike, perhaps a repository): such a component is
        // never asked, only the folders above it.
        if (!candidate.contains(QChar::ReplacementCharacter) && isGitDirectory(candidate))
            return candidate;
        candidate = parentOf(candidate);
    }
    return std::nullopt;
}

std::optional<RepositoryInfo> GitRepository::discover(const QString &path)
{
    const std::optional<QString> root = findRepositoryRoot(path);
    if (!root)
        return std::nullopt;
    const QString dotGit = *root + QLatin1String("/.git");
    // The same test order as isGitDirectory: a root without ".git" can only have passed as a bare
    // layout, so it is its own git folder, and "/srv/p.git" appears in both places. For a ".git"
    // file the path of that file is given, not the folder it links to.
    if (exists(dotGit))
        return RepositoryInfo{*root, dotGit, false};
    return RepositoryInfo{*root, *root, true};
}

QString GitRepository::workingDirectory() const
{
    if (m_workingDirectory.isEmpty())
        throw LibGit2Error(GIT_ERROR, GIT_ERROR_REPOSITORY, noWorkingDirectory);
    return m_workingDirectory;
}

QString GitRepository::explainedFailure(const QString &description)
{
    // Recognises the failure by its text, the same constant workingDirectory() throws with. It
    // searches within the description, so words added around the message do no harm.
    if (!description.contains(noWorkingDirectory))
        return description;
    return description
        + QStringLiteral("\n\nThis is a bare repository: it holds a project's history, branches and tags but no working "
                         "files (as a shared copy on a server does), so there are no files here to show, stage or change. "
                         "Clone it into a folder of its own to browse its history and work on its files.");
}

QString GitRepository::gitDirectory() const
{
    return m_gitDirectory;
}

bool GitRepository::isBare() const
{
    return m_workingDirectory.isEmpty();
}

// Failing to create the iterator gives an empty list, not an exception, so callers cannot tell it
// from a repository without branches.
QList<GitBranch> GitRepository::listBranches(bool remote) const
{
    QList<GitBranch> branches;
    Handle repository = handle();
    LibGit2Owned<git_branch_iterator, git_branch_iterator_free> iterator;
    if (git_branch_iterator_new(iterator.out(), repository, remote ? GIT_BRANCH_REMOTE : GIT_BRANCH_LOCAL) < 0)
        return branches;
    for (;;) {
        git_reference *reference = nullptr;
        git_branch_t type;
        const int code = git_branch_next(&reference, &type, iterator.pointer);
        if (code == GIT_ITEROVER)
            break;
        if (code < 0)
            continue;
        branches.append(GitBranch::fromLibgit2(reference, remote));
        // Each reference handed out by the iterator belongs to the caller, so it is released once
        // converted.
        git_reference_free(reference);
    }
    return branches;
}

QList<GitBranch> GitRepository::localBranches() const
{
    return listBranches(false);
}

QList<GitBranch> GitRepository::remoteBranches() const
{
    return listBranches(true);
}

std::optional<QString> GitRepository::currentBranch() const
{
    Handle repository = handle();
    // An unborn HEAD must be sorted out first: git_repository_head reports it as an error, and the
    // check below would throw for a newly created repository.
    if (git_repository_head_detached(repository) == 1 || git_repository_head_unborn(repository) == 1)
        return std::nullopt;
    LibGit2Owned<git_reference, git_reference_free> head;
    LibGit2Error::check(git_repository_head(head.out(), repository));
    // HEAD may also point at a reference outside "refs/heads/", which is not a branch.
    if (!git_reference_is_branch(head.pointer))
        return std::nullopt;
    const char *name = nullptr;
    // The name comes without its prefix, "feature/x" for "refs/heads/feature/x". It points into
    // the reference's memory, so it is converted while `head` is alive.
    if (git_branch_name(&name, head.pointer) < 0 || !name)
        return std::nullopt;
    return GitRefNameText::fromBytes(name);
}

QList<GitRemote> GitRepository::remotes() const
{
    QList<GitRemote> result;
    Handle repository = handle();
    git_strarray names{};
    if (git_remote_list(&names, repository) < 0)
        return result;
    for (size_t i = 0; i < names.count; ++i) {
        LibGit2Owned<git_remote, git_remote_free> remote;
        // A remote that cannot be looked up is left out and the others are still listed.
        if (git_remote_lookup(remote.out(), repository, names.strings[i]) < 0)
            continue;
        result.append(GitRemote::fromLibgit2(remote.pointer));
    }
    // The loop reads its names from this array, so it is released after the last lookup.
    git_strarray_dispose(&names);
    return result;
}

std::optional<GitCommit> GitRepository::headCommit() const
{
    Handle repository = handle();
    if (git_repository_head_unborn(repository) == 1)
        return std::nullopt;
    LibGit2Owned<git_reference, git_reference_free> head;
    LibGit2Error::check(git_repository_head(head.out(), repository));
    // Looked up by id rather than peeled: a peel words every failure as "cannot be peeled",
    // hiding a damaged object's own message.
    LibGit2Owned<git_reference, git_reference_free> resolved;
    // Follows a symbolic reference to a direct one; a symbolic reference has no target id, and the
    // test below would then throw.
    LibGit2Error::check(git_reference_resolve(resolved.out(), head.pointer));
    const git_oid *id = git_reference_target(resolved.pointer);
    if (!id)
        throw LibGit2Error(GIT_ERROR, GIT_ERROR_REFERENCE, QStringLiteral("HEAD names no commit"));
    LibGit2Owned<git_commit, git_commit_free> commit;
    LibGit2Error::check(git_commit_lookup(commit.out(), repository, id));
    return GitCommit::fromLibgit2(commit.pointer);
}

QList<GitFileStatusEntry> GitRepository::statusEntries() const
{
    // Declared before the list, so the list is destroyed first, while the lock is still held.
    Handle repository = handle();
    StatusList list;
    buildStatusList(repository, list);
    const size_t count = git_status_list_entrycount(list.pointer);
    QList<GitFileStatusEntry> entries;
    entries.reserve(qsizetype(count));
    // Paths are joined as bytes and the URL is built from them, so a file name that is not valid
    // UTF-8 still leads to its file. The decoded `path` may not convert back to the same bytes.
    const QByteArray base = QFile::encodeName(m_workingDirectory) + '/';
    for (size_t i = 0; i < count; ++i) {
        const git_status_entry *entry = git_status_byindex(list.pointer, i);
        const char *path = nullptr;
        // An entry has the first half when HEAD and index differ and the second when index and
        // working folder differ. An untracked file has just the second, so both must be tested for
        // null.
        if (entry->head_to_index && entry->head_to_index->new_file.path)
            path = entry->head_to_index->new_file.path;
        else if (entry->index_to_workdir && entry->index_to_workdir->new_file.path)
            path = entry->index_to_workdir->new_file.path;
        GitFileStatusEntry converted;
        converted.nativePath = path ? QByteArray(path) : QByteArray();
        converted.path = QFile::decodeName(converted.nativePath);
        converted.url = NativePath::toUrl(base + converted.nativePath);
        converted.indexStatus = indexStatus(entry->status);
        converted.workingStatus = workingStatus(entry->status);
        entries.append(std::move(converted));
    }
    return entries;
}

namespace {

// Commits the current branch has that its upstream lacks and the other way round; a branch
// without an upstream (or a detached or unborn HEAD) counts none.
void countAheadBehind(git_repository *repository, GitRepositoryStatus &status)
{
    // Reads isDetachedHead from `status`, so the caller must have set it before this call.
    if (status.isDetachedHead || git_repository_head_unborn(repository) == 1)
        return;
    LibGit2Owned<git_reference, git_reference_free> head;
    LibGit2Owned<git_reference, git_reference_free> upstream;
    if (git_repository_head(head.out(), repository) < 0 || git_branch_upstream(upstream.out(), head.pointer) < 0)
        return;
    const git_oid *local = git_reference_target(head.pointer);
    const git_oid *remote = git_reference_target(upstream.pointer);
    size_t ahead = 0;
    size_t behind = 0;
    // With two commits missing from the upstream and three missing here, ahead is 2 and behind is
    // 3. If the comparison fails, both counts keep their initial values.
    if (local && remote && git_graph_ahead_behind(&ahead, &behind, repository, local, remote) == 0) {
        status.aheadCount = qint64(ahead);
        status.behindCount = qint64(behind);
    }
}

} // namespace

// Failing to build the status list throws, but an unreadable branch or HEAD commit just leaves its
// field unset. The parts are read under separate locks, so a change made in between can show in
// one and not in another.
GitRepositoryStatus GitRepository::status() const
{
    GitRepositoryStatus status;
    {
        Handle repository = handle();
        StatusList list;
        buildStatusList(repository, list);
        const size_t count = git_status_list_entrycount(list.pointer);
        for (size_t i = 0; i < count; ++i) {
            const unsigned flags = git_status_byindex(list.pointer, i)->status;
            // The four tests are independent, so one file can raise several counts: staged and
            // then edited again, it adds one to stagedCount and one to modifiedCount. The sum of
            // the counts can therefore exceed the number of files.
            if (flags & (GIT_STATUS_INDEX_NEW | GIT_STATUS_INDEX_MODIFIED | GIT_STATUS_INDEX_DELETED
                         | GIT_STATUS_INDEX_RENAMED | GIT_STATUS_INDEX_TYPECHANGE))
                ++status.stagedCount;
            if (flags & (GIT_STATUS_WT_MODIFIED | GIT_STATUS_WT_DELETED | GIT_STATUS_WT_TYPECHANGE
                         | GIT_STATUS_WT_RENAMED))
                ++status.modifiedCount;
            if (flags & GIT_STATUS_WT_NEW)
                ++status.untrackedCount;
            if (flags & GIT_STATUS_CONFLICTED)
                ++status.conflictedCount;
        }
        // Must come before countAheadBehind, which relies on it.
        status.isDetachedHead = git_repository_head_detached(repository) == 1;
        countAheadBehind(repository, status);
    }
    try {
        status.currentBranch = currentBranch();
    } catch (const LibGit2Error &) {
    }
    try {
        if (std::optional<GitCommit> head = headCommit())
            status.headCommitHash = head->id;
    } catch (const LibGit2Error &) {
    }
    status.state = repositoryState();
    return status;
}

// Judges by the marker files git leaves in its folder; m_gitDirectory ends in "/", so names are
// appended directly. The first match wins, and the rebase folders come first: a rebase stopped at
// a conflict can also leave CHERRY_PICK_HEAD and is still reported as a rebase.
RepositoryState GitRepository::repositoryState() const
{
    const QString dir = m_gitDirectory;
    if (exists(dir + QLatin1String("rebase-merge")))
        return exists(dir + QLatin1String("rebase-merge/interactive")) ? RepositoryState::rebasingInteractive
                                                                        : RepositoryState::rebasingMerge;
    if (exists(dir + QLatin1String("rebase-apply"))) {
        if (exists(dir + QLatin1String("rebase-apply/rebasing")))
            return RepositoryState::rebasing;
        if (exists(dir + QLatin1String("rebase-apply/applying")))
            return RepositoryState::applyingMailbox;
        // The folder exists but neither marker does, so the rebase itself is the fallback answer.
        return RepositoryState::rebasing;
    }
    if (exists(dir + QLatin1String("MERGE_HEAD")))
        return RepositoryState::merging;
    if (exists(dir + QLatin1String("CHERRY_PICK_HEAD")))
        return RepositoryState::cherryPicking;
    if (exists(dir + QLatin1String("REVERT_HEAD")))
        return RepositoryState::reverting;
    if (exists(dir + QLatin1String("BISECT_LOG")))
        return RepositoryState::bisecting;
    return RepositoryState::normal;
}

QList<GitCommit> GitRepository::recentCommits(int limit) const
{
    QList<GitCommit> commits;
    Handle repository = handle();
    LibGit2Owned<git_revwalk, git_revwalk_free> walk;
    if (limit <= 0 || git_revwalk_new(walk.out(), repository) < 0)
        return commits;
    // Topological order keeps a parent from appearing before its children even when commit clocks
    // disagree; time orders the rest.
    git_revwalk_sorting(walk.pointer, GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME);
    // Fails on an unborn HEAD, which gives the empty list.
    if (git_revwalk_push_head(walk.pointer) < 0)
        return commits;
    git_oid id;
    // The limit counts converted commits, so one that cannot be looked up is skipped without using
    // up a place.
    while (commits.size() < limit && git_revwalk_next(&id, walk.pointer) == 0) {
        LibGit2Owned<git_commit, git_commit_free> commit;
        if (git_commit_lookup(commit.out(), repository, &id) < 0)
            continue;
        GitCommit converted = GitCommit::fromLibgit2(commit.pointer);
        for (unsigned i = 0; i < git_commit_parentcount(commit.pointer); ++i) {
            // One byte more than the hex digits, for the terminating zero; git_oid_tostr shortens
            // the id to fit a smaller buffer.
            char hex[GIT_OID_HEXSZ + 1] = {};
            git_oid_tostr(hex, sizeof hex, git_commit_parent_id(commit.pointer, i));
            converted.parentHashes.append(QString::fromLatin1(hex));
        }
        commits.append(std::move(converted));
    }
    return commits;
}

void GitRepository::invalidateCache()
{
    std::lock_guard lock(m_mutex);
    m_currentBranch.reset();
    m_branches.reset();
    m_remotes.reset();
    m_tags.reset();
    m_cacheTimestamp.reset();
}
