#include "git/GitDiffSideSizes.h"

#include "git/GitError.h"
#include "git/LibGit2Error.h"

#include <QFile>

#include <git2.h>

#include <memory>

#include <sys/stat.h>

namespace {

template <typename T, void (*Free)(T *)>
struct Freer {
    void operator()(T *object) const { Free(object); }
};
using IndexPtr = std::unique_ptr<git_index, Freer<git_index, git_index_free>>;
using OdbPtr = std::unique_ptr<git_odb, Freer<git_odb, git_odb_free>>;
using ObjectPtr = std::unique_ptr<git_object, Freer<git_object, git_object_free>>;
using TreeEntryPtr = std::unique_ptr<git_tree_entry, Freer<git_tree_entry, git_tree_entry_free>>;

std::optional<qint64> blobSize(git_odb *odb, const git_oid &id)
{
    size_t length = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    if (git_odb_read_header(&length, &type, odb, &id) < 0)
        return std::nullopt;
    return qint64(length);
}

std::optional<qint64> indexSide(git_repository *repository, git_odb *odb, const QByteArray &path)
{
    git_index *raw = nullptr;
    LibGit2Error::check(git_repository_index(&raw, repository));
    IndexPtr index(raw);
    git_index_read(index.get(), 0); // the index as it is on disk now; a failed re-read keeps the loaded one
    const git_index_entry *entry = git_index_get_bypath(index.get(), path.constData(), 0);
    if (!entry)
        return std::nullopt;
    // A gitlink (submodule) names a commit, not a blob of this repository.
    if (entry->mode == GIT_FILEMODE_COMMIT)
        return 0;
    return blobSize(odb, entry->id);
}

std::optional<qint64> headSide(git_repository *repository, git_odb *odb, const QByteArray &path)
{
    git_object *raw = nullptr;
    if (git_revparse_single(&raw, repository, "HEAD^{tree}") < 0)
        return std::nullopt; // no commit yet
    ObjectPtr tree(raw);
    git_tree_entry *found = nullptr;
    if (git_tree_entry_bypath(&found, reinterpret_cast<git_tree *>(tree.get()), path.constData()) < 0)
        return std::nullopt;
    TreeEntryPtr entry(found);
    if (git_tree_entry_type(entry.get()) != GIT_OBJECT_BLOB)
        return 0;
    return blobSize(odb, *git_tree_entry_id(entry.get()));
}

template <typename Read>
GitDiffSideSizes read(const GitRepository &repository, Read sides)
{
    try {
        GitRepository::Handle handle = repository.handle();
        git_odb *raw = nullptr;
        LibGit2Error::check(git_repository_odb(&raw, handle));
        OdbPtr odb(raw);
        return sides(handle, odb.get());
    } catch (const LibGit2Error &error) {
        throw GitError::operationFailed(QStringLiteral("diff"), error.localizedDescription());
    }
}

} // namespace

GitDiffSideSizes GitDiffSideSizes::workingTree(const QByteArray &path, const GitRepository &repository)
{
    const QByteArray &bytes = path;
    const QByteArray onDisk = QFile::encodeName(repository.workingDirectory()) + '/' + path;
    GitDiffSideSizes sizes = read(repository, [&](git_repository *handle, git_odb *odb) {
        return GitDiffSideSizes{indexSide(handle, odb, bytes), std::nullopt};
    });
    struct stat status;
    if (::lstat(onDisk.constData(), &status) == 0)
        sizes.newSize = S_ISREG(status.st_mode) || S_ISLNK(status.st_mode) ? qint64(status.st_size) : 0;
    return sizes;
}

GitDiffSideSizes GitDiffSideSizes::staged(const QByteArray &path, const GitRepository &repository)
{
    const QByteArray &bytes = path;
    return read(repository, [&](git_repository *handle, git_odb *odb) {
        return GitDiffSideSizes{headSide(handle, odb, bytes), indexSide(handle, odb, bytes)};
    });
}
