#include "git/GitWorktreeCheck.h"

#include "git/LibGit2Error.h"
#include "git/LibGit2Library.h"
#include "git/LibGit2Owned.h"
#include "git/LooseObjectReader.h"
#include "platform/MainThread.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <map>
#include <thread>

#include <dirent.h>
#include <sys/stat.h>

#include <git2.h>

namespace {

struct DiffRun {
    const GitWorktreeCheck::CancelCheck *isCancelled = nullptr;
    git_repository *repository = nullptr;
    bool cancelled = false;
    bool needsGit = false;
};

// Whether the attributes of `path` name a filter driver for it.
bool hasFilterDriver(git_repository *repository, const char *path)
{
    const char *value = nullptr;
    if (git_attr_get(&value, repository, GIT_ATTR_CHECK_FILE_THEN_INDEX, path, "filter") < 0)
        return true; // unknown: let git decide
    const git_attr_value_t kind = git_attr_value(value);
    return kind == GIT_ATTR_VALUE_TRUE || kind == GIT_ATTR_VALUE_STRING;
}

// What one diff of the working tree against the index found.
struct DiffFound {
    GitWorktreeCheck::Outcome outcome = GitWorktreeCheck::Outcome::answered;
    // Made on the thread that failed: libgit2 keeps its last error per thread.
    std::optional<LibGit2Error> error;
    QList<GitWorktreeCheck::Change> tracked;
    QList<GitWorktreeCheck::Change> untracked;
};

// The working tree below `paths` (literal, none for the whole tree) against `index`, through
// `repository`. Untracked folders are listed whole ("name/") or, with `eachUntrackedFile`,
// file by file.
DiffFound diffAgainstIndex(git_repository *repository, git_index *index, const std::vector<const char *> &paths,
                           bool eachUntrackedFile, const GitWorktreeCheck::CancelCheck &isCancelled)
{
    git_diff_options options;
    git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
    // As git status lists them: untracked folders whole (unless all they hold is ignored), type
    // changes as such, submodules by their commit only.
    options.flags = GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_INCLUDE_TYPECHANGE | GIT_DIFF_DISABLE_PATHSPEC_MATCH
        | GIT_DIFF_SKIP_BINARY_CHECK | GIT_DIFF_INCLUDE_UNREADABLE;
    if (eachUntrackedFile)
        options.flags |= GIT_DIFF_RECURSE_UNTRACKED_DIRS;
    options.ignore_submodules = GIT_SUBMODULE_IGNORE_DIRTY;
    if (!paths.empty()) {
        options.pathspec.strings = const_cast<char **>(paths.data());
        options.pathspec.count = paths.size();
    }
    DiffRun run;
    run.isCancelled = &isCancelled;
    run.repository = repository;
    options.payload = &run;
    options.progress_cb = [](const git_diff *, const char *, const char *, void *payload) -> int {
        auto *run = static_cast<DiffRun *>(payload);
        if (*run->isCancelled && (*run->isCancelled)()) {
            run->cancelled = true;
            return GIT_EUSER;
        }
        return 0;
    };
    options.notify_cb = [](const git_diff *, const git_diff_delta *delta, const char *, void *payload) -> int {
        auto *run = static_cast<DiffRun *>(payload);
        switch (delta->status) {
        case GIT_DELTA_MODIFIED:
        case GIT_DELTA_TYPECHANGE:
            if (!hasFilterDriver(run->repository, delta->new_file.path))
                return 0;
            break;
        case GIT_DELTA_CONFLICTED:
        case GIT_DELTA_UNREADABLE:
            break;
        default:
            return 0;
        }
        run->needsGit = true;
        return GIT_EUSER;
    };

    DiffFound found;
    LibGit2Owned<git_diff, git_diff_free> diff;
    const int code = git_diff_index_to_workdir(diff.out(), repository, index, &options);
    if (run.cancelled) {
        found.outcome = GitWorktreeCheck::Outcome::cancelled;
        return found;
    }
    if (run.needsGit) {
        found.outcome = GitWorktreeCheck::Outcome::needsGit;
        return found;
    }
    if (code < 0) {
        found.error = LibGit2Error::last(code);
        return found;
    }
    const size_t count = git_diff_num_deltas(diff.pointer);
    for (size_t i = 0; i < count; ++i) {
        const git_diff_delta *delta = git_diff_get_delta(diff.pointer, i);
        switch (delta->status) {
        case GIT_DELTA_MODIFIED:
            found.tracked.append({QByteArray(delta->new_file.path), GitFileStatus::modified()});
            break;
        case GIT_DELTA_DELETED:
            found.tracked.append({QByteArray(delta->old_file.path), GitFileStatus::deleted()});
            break;
        case GIT_DELTA_TYPECHANGE:
            found.tracked.append({QByteArray(delta->new_file.path), GitFileStatus::typeChanged()});
            break;
        case GIT_DELTA_UNTRACKED:
            found.untracked.append({QByteArray(delta->new_file.path), GitFileStatus::untracked()});
            break;
        default:
            break;
        }
    }
    return found;
}

// The names directly inside the folder `path` on disk ("." entries and ".git" left out).
QList<QByteArray> namesOnDisk(const QByteArray &path)
{
    QList<QByteArray> names;
    DIR *folder = ::opendir(path.constData());
    if (!folder)
        return names;
    while (const dirent *entry = ::readdir(folder)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || std::strcmp(name, ".git") == 0)
            continue;
        names.append(QByteArray(name));
    }
    ::closedir(folder);
    return names;
}

bool isRealFolder(const QByteArray &path)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether an index entry below `prefix` ("" for all, else ending in "/") carries a mark that
// changes what git reports for it: assumed unchanged, outside a sparse checkout, or only
// intended to be added. git judges those.
bool hasMarkedEntries(git_index *index, const QByteArray &prefix)
{
    size_t at = 0;
    if (!prefix.isEmpty() && git_index_find_prefix(&at, index, prefix.constData()) != 0)
        return false;
    const size_t count = git_index_entrycount(index);
    for (; at < count; ++at) {
        const git_index_entry *entry = git_index_get_byindex(index, at);
        if (!prefix.isEmpty() && std::strncmp(entry->path, prefix.constData(), size_t(prefix.size())) != 0)
            break;
        if ((entry->flags & GIT_INDEX_ENTRY_VALID) || (entry->flags_extended & GIT_INDEX_ENTRY_EXTENDED_FLAGS))
            return true;
    }
    return false;
}

bool byBytes(const GitWorktreeCheck::Change &a, const GitWorktreeCheck::Change &b)
{
    return a.path < b.path;
}

} // namespace

GitWorktreeCheck::GitWorktreeCheck(const QString &workingDirectory)
{
    const int init = LibGit2Library::start();
    if (init < 0)
        throw LibGit2Error::last(init);
    m_workingDirectory = QFile::encodeName(workingDirectory);
    int code = LooseObjectReader::open(&m_repository, m_workingDirectory);
    if (code >= 0)
        code = git_repository_index(&m_index, m_repository);
    if (code < 0) {
        const LibGit2Error error = LibGit2Error::last(code);
        git_repository_free(m_repository);
        git_libgit2_shutdown();
        throw error;
    }
}

GitWorktreeCheck::~GitWorktreeCheck()
{
    for (git_repository *helper : m_helpers)
        git_repository_free(helper);
    git_index_free(m_index);
    git_repository_free(m_repository);
    git_libgit2_shutdown();
}

GitWorktreeCheck::Head GitWorktreeCheck::head()
{
    std::lock_guard lock(m_mutex);
    Head result;
    LibGit2Owned<git_reference, git_reference_free> reference;
    if (git_reference_lookup(reference.out(), m_repository, "HEAD") < 0)
        return result;
    if (git_reference_type(reference.pointer) == GIT_REFERENCE_SYMBOLIC) {
        const QByteArray target = git_reference_symbolic_target(reference.pointer);
        if (target.startsWith("refs/heads/"))
            result.branch = QString::fromUtf8(target.mid(11));
    }
    git_oid oid;
    if (git_reference_name_to_id(&oid, m_repository, "HEAD") == 0) {
        char hex[GIT_OID_HEXSZ + 1] = {};
        git_oid_tostr(hex, sizeof hex, &oid);
        result.commitHash = QString::fromLatin1(hex);
    }
    return result;
}

void GitWorktreeCheck::loadIndex()
{
    std::lock_guard lock(m_mutex);
    LibGit2Error::check(git_index_read(m_index, 0));
}

GitWorktreeCheck::Outcome GitWorktreeCheck::check(const QByteArray &relativeFolder, const CancelCheck &isCancelled,
                                                  QList<Change> &changes)
{
    MainThread::expectOffGuiThread("a check of the working tree against the index");
    std::lock_guard lock(m_mutex);
    changes.clear();
    // Loads the index again only when the file changed since the last check.
    LibGit2Error::check(git_index_read(m_index, 0));
    if (git_index_has_conflicts(m_index))
        return Outcome::needsGit;
    // A folder the index knows nothing of: git tells whether it is untracked as a whole.
    size_t position = 0;
    if (!relativeFolder.isEmpty()
        && git_index_find_prefix(&position, m_index, QByteArray(relativeFolder + '/').constData()) != 0)
        return Outcome::needsGit;
    if (hasMarkedEntries(m_index, relativeFolder.isEmpty() ? QByteArray() : relativeFolder + '/'))
        return Outcome::needsGit;

    std::vector<const char *> paths;
    if (!relativeFolder.isEmpty())
        paths.push_back(relativeFolder.constData());
    DiffFound found = diffAgainstIndex(m_repository, m_index, paths, false, isCancelled);
    if (found.error)
        throw *found.error;
    if (found.outcome != Outcome::answered)
        return found.outcome;
    changes = std::move(found.tracked);
    changes.append(found.untracked);
    return Outcome::answered;
}

QList<QList<QByteArray>> GitWorktreeCheck::wholeTreeGroups(int threads)
{
    std::lock_guard lock(m_mutex);
    LibGit2Error::check(git_index_read(m_index, 0));
    return groupsLocked(threads);
}

QList<QList<QByteArray>> GitWorktreeCheck::groupsLocked(int threads)
{
    threads = std::max(1, threads);
    // Each path's weight: the index entries below it (at least one for a name on disk alone).
    std::map<QByteArray, qint64> weights;
    const size_t entries = git_index_entrycount(m_index);
    // The index is sorted by path, so the entries below one name follow each other.
    const auto countBelow = [&](const QByteArray &prefix) {
        size_t at = 0;
        if (!prefix.isEmpty() && git_index_find_prefix(&at, m_index, prefix.constData()) != 0)
            at = entries;
        QByteArray last;
        for (; at < entries; ++at) {
            const char *path = git_index_get_byindex(m_index, at)->path;
            if (!prefix.isEmpty() && std::strncmp(path, prefix.constData(), size_t(prefix.size())) != 0)
                break;
            const char *rest = path + prefix.size();
            const char *slash = std::strchr(rest, '/');
            const qsizetype length = slash ? qsizetype(slash - rest) : qsizetype(std::strlen(rest));
            if (last.size() != prefix.size() + length || std::memcmp(last.constData() + prefix.size(), rest, size_t(length)) != 0)
                last = prefix + QByteArray(rest, length);
            ++weights[last];
        }
        const QByteArray folder = m_workingDirectory + '/' + prefix;
        for (const QByteArray &name : namesOnDisk(folder))
            weights.try_emplace(prefix + name, 1);
    };
    countBelow({});
    qint64 total = 0;
    for (const auto &[path, weight] : weights)
        total += weight;
    // A folder with more than its share is replaced by its own entries, a few levels deep at
    // most. Only a real folder: below a link or a file the index's paths are not on disk as such.
    const qint64 share = std::max<qint64>(1, total / (2 * qint64(threads)));
    for (int round = 0; round < 4 && threads > 1; ++round) {
        QList<QByteArray> heavy;
        for (const auto &[path, weight] : weights) {
            if (weight > share && isRealFolder(m_workingDirectory + '/' + path))
                heavy.append(path);
        }
        if (heavy.isEmpty())
            break;
        for (const QByteArray &path : std::as_const(heavy)) {
            weights.erase(path);
            countBelow(path + '/');
        }
    }
    QList<QList<QByteArray>> groups;
    qint64 sum = 0;
    for (const auto &[path, weight] : weights) {
        // A new group once the ones before hold their share of the whole.
        if (groups.isEmpty() || (groups.size() < threads && sum >= total * groups.size() / threads))
            groups.append(QList<QByteArray>());
        groups.last().append(path);
        sum += weight;
    }
    return groups;
}

GitWorktreeCheck::Outcome GitWorktreeCheck::checkWhole(int threads, const CancelCheck &isCancelled,
                                                       QList<Change> &changes)
{
    MainThread::expectOffGuiThread("a check of the working tree against the index");
    std::lock_guard lock(m_mutex);
    changes.clear();
    LibGit2Error::check(git_index_read(m_index, 0));
    if (git_index_has_conflicts(m_index) || hasMarkedEntries(m_index, {}))
        return Outcome::needsGit;
    const QList<QList<QByteArray>> groups = groupsLocked(threads);
    // The index is only read from here on; sorted now, so that no group's look-up sorts it.
    size_t position = 0;
    git_index_find_prefix(&position, m_index, "");
    while (m_helpers.size() < size_t(groups.size())) {
        git_repository *helper = nullptr;
        LibGit2Error::check(LooseObjectReader::open(&helper, m_workingDirectory));
        m_helpers.push_back(helper);
    }

    std::vector<DiffFound> found(size_t(groups.size()));
    {
        std::vector<std::thread> workers;
        for (qsizetype g = 0; g < groups.size(); ++g) {
            workers.emplace_back([&, g] {
                std::vector<const char *> paths;
                for (const QByteArray &path : groups.at(g))
                    paths.push_back(path.constData());
                found[size_t(g)] = diffAgainstIndex(m_helpers[size_t(g)], m_index, paths, true, isCancelled);
            });
        }
        for (std::thread &worker : workers)
            worker.join();
    }
    QList<Change> untracked;
    for (DiffFound &group : found) {
        if (group.error)
            throw *group.error;
        if (group.outcome != Outcome::answered)
            return group.outcome;
        changes.append(group.tracked);
        untracked.append(group.untracked);
    }
    // Groups end where a name does, not where git's order of whole paths does ("a.b" before "a/x").
    std::sort(changes.begin(), changes.end(), byBytes);
    std::sort(untracked.begin(), untracked.end(), byBytes);
    changes.append(untracked);
    return Outcome::answered;
}
