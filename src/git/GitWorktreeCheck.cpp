#include "git/GitWorktreeCheck.h"

#include "git/LibGit2Error.h"
#include "git/LibGit2Owned.h"
#include "git/LooseObjectReader.h"

#include <QFile>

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

} // namespace

GitWorktreeCheck::GitWorktreeCheck(const QString &workingDirectory)
{
    const int init = git_libgit2_init();
    if (init < 0)
        throw LibGit2Error::last(init);
    int code = git_repository_open_ext(&m_repository, QFile::encodeName(workingDirectory).constData(),
                                       GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
    if (code >= 0)
        code = LooseObjectReader::install(m_repository);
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

    git_diff_options options;
    git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
    // As git status lists them: untracked folders whole (unless all they hold is ignored), type
    // changes as such, submodules by their commit only.
    options.flags = GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_INCLUDE_TYPECHANGE | GIT_DIFF_DISABLE_PATHSPEC_MATCH
        | GIT_DIFF_SKIP_BINARY_CHECK | GIT_DIFF_INCLUDE_UNREADABLE;
    options.ignore_submodules = GIT_SUBMODULE_IGNORE_DIRTY;
    char *folder = const_cast<char *>(relativeFolder.constData());
    if (!relativeFolder.isEmpty()) {
        options.pathspec.strings = &folder;
        options.pathspec.count = 1;
    }
    DiffRun run;
    run.isCancelled = &isCancelled;
    run.repository = m_repository;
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

    LibGit2Owned<git_diff, git_diff_free> diff;
    const int code = git_diff_index_to_workdir(diff.out(), m_repository, m_index, &options);
    if (run.cancelled)
        return Outcome::cancelled;
    if (run.needsGit)
        return Outcome::needsGit;
    LibGit2Error::check(code);

    QList<Change> untracked;
    const size_t count = git_diff_num_deltas(diff.pointer);
    for (size_t i = 0; i < count; ++i) {
        const git_diff_delta *delta = git_diff_get_delta(diff.pointer, i);
        switch (delta->status) {
        case GIT_DELTA_MODIFIED:
            changes.append({QByteArray(delta->new_file.path), GitFileStatus::modified()});
            break;
        case GIT_DELTA_DELETED:
            changes.append({QByteArray(delta->old_file.path), GitFileStatus::deleted()});
            break;
        case GIT_DELTA_TYPECHANGE:
            changes.append({QByteArray(delta->new_file.path), GitFileStatus::typeChanged()});
            break;
        case GIT_DELTA_UNTRACKED:
            untracked.append({QByteArray(delta->new_file.path), GitFileStatus::untracked()});
            break;
        default:
            break;
        }
    }
    changes.append(untracked);
    return Outcome::answered;
}
