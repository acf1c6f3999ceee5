#include "git/GitDiffManager.h"

#include "git/GitError.h"
#include "git/GitOperationLog.h"
#include "git/LibGit2Error.h"
#include "git/LooseObjectReader.h"
#include "platform/FreedMemory.h"

#include <QFile>
#include <QThread>

#include <git2.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

template <typename T, void (*Free)(T *)>
struct Freer {
    void operator()(T *object) const { Free(object); }
};
using DiffPtr = std::unique_ptr<git_diff, Freer<git_diff, git_diff_free>>;
using PatchPtr = std::unique_ptr<git_patch, Freer<git_patch, git_patch_free>>;
using TreePtr = std::unique_ptr<git_tree, Freer<git_tree, git_tree_free>>;
using CommitPtr = std::unique_ptr<git_commit, Freer<git_commit, git_commit_free>>;
using IndexPtr = std::unique_ptr<git_index, Freer<git_index, git_index_free>>;

GitDiffLineType lineType(char origin)
{
    switch (origin) {
    case GIT_DIFF_LINE_ADDITION: return GitDiffLineType::addition;
    case GIT_DIFF_LINE_DELETION: return GitDiffLineType::deletion;
    case GIT_DIFF_LINE_CONTEXT_EOFNL: return GitDiffLineType::contextEOF;
    case GIT_DIFF_LINE_ADD_EOFNL: return GitDiffLineType::additionEOF;
    case GIT_DIFF_LINE_DEL_EOFNL: return GitDiffLineType::deletionEOF;
    default: return GitDiffLineType::context;
    }
}

GitFileDiffStatus fileStatus(git_delta_t status)
{
    switch (status) {
    case GIT_DELTA_UNMODIFIED: return GitFileDiffStatus::unmodified;
    case GIT_DELTA_ADDED: return GitFileDiffStatus::added;
    case GIT_DELTA_DELETED: return GitFileDiffStatus::deleted;
    case GIT_DELTA_RENAMED: return GitFileDiffStatus::renamed;
    case GIT_DELTA_COPIED: return GitFileDiffStatus::copied;
    case GIT_DELTA_UNTRACKED: return GitFileDiffStatus::untracked;
    case GIT_DELTA_TYPECHANGE: return GitFileDiffStatus::typeChanged;
    case GIT_DELTA_CONFLICTED: return GitFileDiffStatus::conflicted;
    default: return GitFileDiffStatus::modified;
    }
}

QString pathOf(const char *path)
{
    return path ? QFile::decodeName(path) : QString();
}

// The hunks of a patch. Their lines are copied into one buffer of the exact size, measured
// first; the hunks themselves are made once the patch is gone, so that what a large diff keeps
// lies together and not among the pieces of freed patches, which the allocator could then not
// give back.
QList<GitDiffHunk> readHunks(PatchPtr patch)
{
    struct Read {
        QByteArray header;
        int oldStart, oldLines, newStart, newLines;
        GitDiffLines lines;
    };
    const size_t count = git_patch_num_hunks(patch.get());
    qsizetype lineCount = 0, byteCount = 0;
    for (size_t h = 0; h < count; ++h) {
        const int lines = git_patch_num_lines_in_hunk(patch.get(), h);
        for (int i = 0; i < lines; ++i) {
            const git_diff_line *line = nullptr;
            if (git_patch_get_line_in_hunk(&line, patch.get(), h, size_t(i)) == 0) {
                ++lineCount;
                byteCount += qsizetype(line->content_len);
            }
        }
    }
    GitDiffLines::Writer writer;
    writer.reserve(lineCount, byteCount);
    std::vector<Read> read;
    read.reserve(count);
    QByteArray headers;
    std::vector<qsizetype> headerEnds;
    for (size_t h = 0; h < count; ++h) {
        const git_diff_hunk *source = nullptr;
        size_t lines = 0;
        if (git_patch_get_hunk(&source, &lines, patch.get(), h) < 0) {
            read.push_back({});
            continue;
        }
        for (size_t i = 0; i < lines; ++i) {
            const git_diff_line *line = nullptr;
            if (git_patch_get_line_in_hunk(&line, patch.get(), h, i) < 0)
                continue;
            writer.append(lineType(line->origin), QByteArrayView(line->content, qsizetype(line->content_len)),
                          line->old_lineno >= 0 ? line->old_lineno : line->new_lineno);
        }
        read.push_back({QByteArray(source->header, qsizetype(source->header_len)), source->old_start,
                        source->old_lines, source->new_start, source->new_lines, writer.take()});
    }
    patch.reset();
    QList<GitDiffHunk> hunks;
    hunks.reserve(qsizetype(read.size()));
    for (Read &hunk : read) {
        // A copy of its own, made now: the one read above sits among the patch's freed pieces.
        hunks.append({QByteArray(hunk.header.constData(), hunk.header.size()), hunk.oldStart, hunk.oldLines,
                      hunk.newStart, hunk.newLines, std::move(hunk.lines)});
    }
    return hunks;
}

// What the delta tells of a file, without its hunks.
GitFileDiff describedFile(const git_diff_delta *delta)
{
    GitFileDiff file;
    file.path = pathOf(delta->new_file.path);
    file.nativePath = QByteArray(delta->new_file.path ? delta->new_file.path : "");
    if (delta->status == GIT_DELTA_RENAMED || delta->status == GIT_DELTA_COPIED) {
        file.oldPath = pathOf(delta->old_file.path);
        file.oldNativePath = QByteArray(delta->old_file.path ? delta->old_file.path : "");
    }
    file.status = fileStatus(delta->status);
    file.isBinary = (delta->flags & GIT_DIFF_FLAG_BINARY) != 0;
    file.similarity = delta->similarity;
    file.oldMode = delta->old_file.mode;
    file.newMode = delta->new_file.mode;
    return file;
}

void readPatch(GitFileDiff &file, git_patch *rawPatch)
{
    PatchPtr patch(rawPatch);
    // Whether a side is binary is known once its content has been loaded for the patch.
    if (const git_diff_delta *loaded = git_patch_get_delta(rawPatch))
        file.isBinary = (loaded->flags & GIT_DIFF_FLAG_BINARY) != 0;
    file.hunks = readHunks(std::move(patch));
}

// The file diff of delta `index`, with the patch made for that same index, so that two deltas
// of one path (a type change) each get their own hunks.
GitFileDiff readFile(git_diff *diff, size_t index, const git_diff_delta *delta)
{
    GitFileDiff file = describedFile(delta);
    git_patch *rawPatch = nullptr;
    // A side that cannot be loaded (a damaged object) fails the diff rather than showing no change.
    LibGit2Error::check(git_patch_from_diff(&rawPatch, diff, index));
    if (rawPatch)
        readPatch(file, rawPatch);
    return file;
}

QList<GitFileDiff> readDiff(git_diff *diff)
{
    QList<GitFileDiff> files;
    const size_t count = git_diff_num_deltas(diff);
    files.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i) {
        if (const git_diff_delta *delta = git_diff_get_delta(diff, i))
            files.append(readFile(diff, i, delta));
    }
    return files;
}

// Two trees compared, by their ids, so that another thread can compare them again.
struct TreePair {
    std::optional<git_oid> oldTree; // none: the empty tree
    git_oid newTree;
};

DiffPtr diffTrees(git_repository *repository, const TreePair &trees)
{
    TreePtr oldSide;
    if (trees.oldTree) {
        git_tree *tree = nullptr;
        LibGit2Error::check(git_tree_lookup(&tree, repository, &*trees.oldTree));
        oldSide.reset(tree);
    }
    git_tree *tree = nullptr;
    LibGit2Error::check(git_tree_lookup(&tree, repository, &trees.newTree));
    const TreePtr newSide(tree);
    git_diff *diff = nullptr;
    LibGit2Error::check(git_diff_tree_to_tree(&diff, repository, oldSide.get(), newSide.get(), nullptr));
    return DiffPtr(diff);
}

using RepositoryPtr = std::unique_ptr<git_repository, Freer<git_repository, git_repository_free>>;
using BlobPtr = std::unique_ptr<git_blob, Freer<git_blob, git_blob_free>>;
using OdbPtr = std::unique_ptr<git_odb, Freer<git_odb, git_odb_free>>;

// libgit2 objects are not shared between threads: a helper thread opens the repository itself,
// with loose objects read as on every other handle.
RepositoryPtr openAgain(const QByteArray &path)
{
    git_repository *opened = nullptr;
    if (LooseObjectReader::open(&opened, path) < 0)
        return nullptr;
    return RepositoryPtr(opened);
}

QByteArray repositoryPath(git_repository *repository)
{
    const char *workdir = git_repository_workdir(repository);
    return QByteArray(workdir ? workdir : git_repository_path(repository));
}

// The work of reading a file, in units of one small file: loading and comparing its two sides
// costs about one more unit per 64 KB.
constexpr size_t BytesPerUnit = 64 * 1024;
// Units per helper thread below which a thread of its own costs more than it saves.
constexpr size_t UnitsPerHelper = 16;
constexpr int MostHelpers = 7;
// A file whose sides are this large is read side by side on two threads when it is read alone.
constexpr size_t LargeSide = 1024 * 1024;

// Bytes of blob `id` by its header alone (no content is loaded); 0 for no blob.
size_t blobSize(git_odb *odb, const git_diff_file &side)
{
    if (git_oid_is_zero(&side.id) || (side.mode & 0170000) == GIT_FILEMODE_COMMIT)
        return 0;
    size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    return git_odb_read_header(&size, &type, odb, &side.id) == 0 && type == GIT_OBJECT_BLOB ? size : 0;
}

bool isLargeChange(git_odb *odb, const git_diff_delta *delta)
{
    return delta->status == GIT_DELTA_MODIFIED && blobSize(odb, delta->old_file) >= LargeSide
        && blobSize(odb, delta->new_file) >= LargeSide;
}

// A large changed file read alone: loading its two versions is a large part of the work and
// they do not depend on each other, so the new one is loaded on a thread of its own (with the
// repository opened there) while this thread loads the old one. Made as the diff makes it
// otherwise (the same options and, through the old side's repository, the same attributes);
// none when a side cannot be loaded this way.
std::optional<GitFileDiff> readLargeFile(git_repository *repository, const git_diff_delta *delta)
{
    RepositoryPtr newOwner;
    BlobPtr newBlob;
    std::thread reader;
    try {
        reader = std::thread([&, path = repositoryPath(repository)] {
            newOwner = openAgain(path);
            git_blob *blob = nullptr;
            if (newOwner && git_blob_lookup(&blob, newOwner.get(), &delta->new_file.id) == 0)
                newBlob.reset(blob);
        });
    } catch (const std::system_error &) {
        return std::nullopt;
    }
    git_blob *loaded = nullptr;
    const bool haveOld = git_blob_lookup(&loaded, repository, &delta->old_file.id) == 0;
    const BlobPtr oldBlob(loaded);
    reader.join();
    if (!haveOld || !newBlob)
        return std::nullopt;
    GitFileDiff file = describedFile(delta);
    git_patch *patch = nullptr;
    if (git_patch_from_blobs(&patch, oldBlob.get(), delta->old_file.path, newBlob.get(), delta->new_file.path, nullptr) < 0
        || !patch)
        return std::nullopt;
    readPatch(file, patch); // frees the patch before the blobs it reads from
    return file;
}

// A diff of two trees read on several threads: making the patches (loading and comparing the
// blobs) is nearly all the work, and files are independent. Each helper opens the repository
// and compares the trees itself; fixed trees list the same changes in the same order everywhere.
// Files are handed out one at a time, so one large file does not hold up the rest. A helper
// that cannot start leaves its share to the others; this thread always takes part. How many
// helpers a diff of few files gets depends on their sizes, read from the objects' headers.
QList<GitFileDiff> readTreeDiff(git_diff *diff, git_repository *repository, const TreePair &trees,
                                const GitCommandRunner::CancelCheck &isCancelled)
{
    const size_t count = git_diff_num_deltas(diff);
    const size_t mostHelpers = size_t(std::clamp(QThread::idealThreadCount() - 1, 0, MostHelpers));
    size_t units = count;
    std::optional<size_t> largeAlone; // a large file that this thread would read alone
    if (count > 0 && count < UnitsPerHelper * (mostHelpers + 1)) {
        git_odb *rawOdb = nullptr;
        if (git_repository_odb(&rawOdb, repository) == 0) {
            const OdbPtr odb(rawOdb);
            for (size_t i = 0; i < count; ++i) {
                if (const git_diff_delta *delta = git_diff_get_delta(diff, i))
                    units += (blobSize(odb.get(), delta->old_file) + blobSize(odb.get(), delta->new_file)) / BytesPerUnit;
            }
            if (count == 1 && mostHelpers > 0 && isLargeChange(odb.get(), git_diff_get_delta(diff, 0)))
                largeAlone = 0;
        }
    }
    const size_t helpers = std::min({units / UnitsPerHelper, count > 0 ? count - 1 : 0, mostHelpers});
    const QByteArray path = repositoryPath(repository);

    std::vector<std::optional<GitFileDiff>> read(count);
    std::atomic<size_t> next{0};
    // A file that fails (memory runs out) fails the whole diff, once every thread has stopped:
    // a file taken is never left out quietly. So does a cancellation.
    std::mutex failureLock;
    std::exception_ptr failure;
    const auto work = [&](git_diff *own, git_repository *ownRepository) {
        try {
            for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
                if (isCancelled && isCancelled())
                    throw GitError::operationCancelled(QStringLiteral("diff"));
                const git_diff_delta *delta = git_diff_get_delta(own, i);
                if (!delta)
                    continue;
                if (largeAlone == i)
                    read[i] = readLargeFile(ownRepository, delta);
                if (!read[i])
                    read[i] = readFile(own, i, delta);
            }
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure)
                failure = std::current_exception();
            next = count;
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (size_t h = 0; h < helpers; ++h) {
        try {
            threads.emplace_back([&] {
                try {
                    const RepositoryPtr own = openAgain(path);
                    if (!own)
                        return;
                    const DiffPtr same = diffTrees(own.get(), trees);
                    if (git_diff_num_deltas(same.get()) == count)
                        work(same.get(), own.get());
                } catch (...) {
                    // Not started on the files: its share falls to the others.
                }
            });
        } catch (const std::system_error &) {
            break;
        }
    }
    work(diff, repository);
    for (std::thread &thread : threads)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
    QList<GitFileDiff> files;
    files.reserve(qsizetype(count));
    for (std::optional<GitFileDiff> &file : read) {
        if (file)
            files.append(std::move(*file));
    }
    return files;
}

std::optional<TreePtr> headTree(git_repository *repository)
{
    if (git_repository_head_unborn(repository) == 1)
        return std::nullopt; // no commit yet
    git_object *head = nullptr;
    // A HEAD that cannot be read (a damaged commit) is a failure, not "no commit yet".
    LibGit2Error::check(git_revparse_single(&head, repository, "HEAD^{commit}"));
    CommitPtr commit(reinterpret_cast<git_commit *>(head));
    git_tree *tree = nullptr;
    LibGit2Error::check(git_commit_tree(&tree, commit.get()));
    return TreePtr(tree);
}

bool isHexadecimal(const QString &text)
{
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

// Runs `compute` under the logger bracket; libgit2 failures become operationFailed("diff").
GitDiff bracketed(const QString &name, const std::optional<QString> &details, GitDiffType type,
                  const std::function<QList<GitFileDiff>()> &compute)
{
    GitOperationLog log(name, details);
    try {
        GitDiff diff{type, compute()};
        log.completed();
        return diff;
    } catch (const LibGit2Error &error) {
        log.failed(error);
        throw GitError::operationFailed(QStringLiteral("diff"), error.localizedDescription());
    } catch (const GitError &error) {
        log.failed(error);
        throw;
    }
}

QByteArray quotedPath(const QByteArray &prefix, const QByteArray &path)
{
    const QByteArray bytes = prefix + path;
    bool needsQuotes = false;
    for (const char c : bytes)
        needsQuotes = needsQuotes || c == '"' || c == '\\' || (static_cast<unsigned char>(c) < 0x20) || c == 0x7f;
    if (!needsQuotes)
        return bytes;
    // The git program's C-style quoting of names.
    QByteArray quoted("\"");
    for (const char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\n': quoted += "\\n"; break;
        case '\t': quoted += "\\t"; break;
        default:
            if (u < 0x20 || u == 0x7f)
                quoted += '\\' + QByteArray::number(u, 8).rightJustified(3, '0');
            else
                quoted += c;
        }
    }
    return quoted + '"';
}

QByteArray modeText(quint32 mode)
{
    return QByteArray::number(mode, 8);
}

QByteArray fileHeader(const GitFileDiff &file)
{
    const QByteArray oldName = file.exactOldPath();
    const QByteArray newName = file.exactPath();
    const bool added = file.status == GitFileDiffStatus::added && file.newMode != 0;
    const bool deleted = file.status == GitFileDiffStatus::deleted && file.oldMode != 0;
    QByteArray text = "diff --git " + quotedPath("a/", oldName) + ' ' + quotedPath("b/", newName) + '\n';
    if (added) {
        text += "new file mode " + modeText(file.newMode) + '\n';
    } else if (deleted) {
        text += "deleted file mode " + modeText(file.oldMode) + '\n';
    } else if (file.oldMode != 0 && file.newMode != 0 && file.oldMode != file.newMode) {
        text += "old mode " + modeText(file.oldMode) + "\nnew mode " + modeText(file.newMode) + '\n';
    }
    text += "--- " + (added ? QByteArray("/dev/null") : quotedPath("a/", oldName)) + '\n';
    text += "+++ " + (deleted ? QByteArray("/dev/null") : quotedPath("b/", newName)) + '\n';
    return text;
}

void appendHunk(QByteArray &text, const GitDiffHunk &hunk)
{
    text += hunk.header;
    if (!text.endsWith('\n'))
        text += '\n';
    for (const GitDiffLine &line : hunk.lines) {
        switch (line.type) {
        case GitDiffLineType::context:
        case GitDiffLineType::addition:
        case GitDiffLineType::deletion:
            text += line.type == GitDiffLineType::context ? ' ' : line.type == GitDiffLineType::addition ? '+' : '-';
            text.append(line.raw);
            if (!line.raw.endsWith('\n'))
                text += '\n';
            break;
        default:
            text += "\\ No newline at end of file\n";
        }
    }
}

GitFileDiff changedFile(const QString &path, const std::optional<QString> &oldPath)
{
    GitFileDiff file;
    file.path = path;
    file.oldPath = oldPath;
    return file;
}

} // namespace

GitDiff GitDiffManager::workingDirectoryDiff(const GitRepository &repository) const
{
    return bracketed(QStringLiteral("Get working directory diff"), std::nullopt, GitDiffType{GitDiffType::workingTree, {}, {}, {}}, [&] {
        GitRepository::Handle handle = repository.handle();
        git_diff *diff = nullptr;
        LibGit2Error::check(git_diff_index_to_workdir(&diff, handle, nullptr, nullptr));
        return readDiff(DiffPtr(diff).get());
    });
}

GitDiff GitDiffManager::stagedDiff(const GitRepository &repository) const
{
    return bracketed(QStringLiteral("Get staged diff"), std::nullopt, GitDiffType{GitDiffType::staged, {}, {}, {}}, [&] {
        GitRepository::Handle handle = repository.handle();
        const std::optional<TreePtr> tree = headTree(handle);
        git_diff *diff = nullptr;
        LibGit2Error::check(git_diff_tree_to_index(&diff, handle, tree ? tree->get() : nullptr, nullptr, nullptr));
        return readDiff(DiffPtr(diff).get());
    });
}

namespace {

// The tree and the first parent a commit's header names, read from the object itself without
// parsing the rest: a commit whose author or committer line is malformed (libgit2 refuses it
// with "failed to parse signature", git shows it) still has both.
struct CommitHeader {
    git_oid tree;
    std::optional<git_oid> firstParent;
};

std::optional<CommitHeader> readCommitHeader(git_repository *handle, const git_oid &id, size_t length = GIT_OID_HEXSZ)
{
    git_odb *odb = nullptr;
    if (git_repository_odb(&odb, handle) < 0)
        return std::nullopt;
    git_odb_object *object = nullptr;
    const int code = git_odb_read_prefix(&object, odb, &id, length);
    git_odb_free(odb);
    if (code < 0)
        return std::nullopt;
    std::optional<CommitHeader> header;
    if (git_odb_object_type(object) == GIT_OBJECT_COMMIT) {
        const QByteArrayView data(static_cast<const char *>(git_odb_object_data(object)), qsizetype(git_odb_object_size(object)));
        CommitHeader found{};
        bool hasTree = false;
        for (qsizetype at = 0; at < data.size();) {
            const qsizetype end = data.indexOf('\n', at);
            const QByteArrayView line = data.sliced(at, (end < 0 ? data.size() : end) - at);
            if (line.isEmpty())
                break; // the message follows
            git_oid oid;
            if (line.size() == 5 + GIT_OID_HEXSZ && git_oid_fromstrn(&oid, line.data() + 5, GIT_OID_HEXSZ) == 0) {
                if (line.startsWith("tree ") && !hasTree) {
                    found.tree = oid;
                    hasTree = true;
                }
            }
            if (line.size() == 7 + GIT_OID_HEXSZ && line.startsWith("parent ") && !found.firstParent
                && git_oid_fromstrn(&oid, line.data() + 7, GIT_OID_HEXSZ) == 0)
                found.firstParent = oid;
            if (end < 0)
                break;
            at = end + 1;
        }
        if (hasTree)
            header = found;
    }
    git_odb_object_free(object);
    return header;
}

} // namespace

GitDiff GitDiffManager::commitDiff(const GitCommit &commit, const GitRepository &repository,
                                   const GitCommandRunner::CancelCheck &isCancelled) const
{
    return bracketed(QStringLiteral("Get commit diff"), commit.shortHash, GitDiffType::ofCommit(commit.shortHash), [&] {
        const QString id = commit.id.trimmed();
        if (id.size() < GIT_OID_MINPREFIXLEN || id.size() > GIT_OID_HEXSZ || !isHexadecimal(id))
            throw LibGit2Error(GIT_EINVALIDSPEC, 0, QStringLiteral("Invalid commit hash '%1'").arg(commit.id));
        git_oid oid;
        const QByteArray hex = id.toLatin1();
        LibGit2Error::check(git_oid_fromstrn(&oid, hex.constData(), size_t(hex.size())));
        GitRepository::Handle handle = repository.handle();
        git_commit *found = nullptr;
        TreePair trees;
        // A short hash that names two objects fails here as ambiguous instead of picking one.
        const int code = git_commit_lookup_prefix(&found, handle, &oid, size_t(hex.size()));
        std::optional<git_oid> firstParent;
        if (code == 0) {
            CommitPtr target(found);
            trees.newTree = *git_commit_tree_id(target.get());
            if (git_commit_parentcount(target.get()) > 0)
                firstParent = *git_commit_parent_id(target.get(), 0);
        } else {
            // A commit libgit2 cannot parse (a malformed signature line) is diffed from the
            // tree and parent its header names; anything else (ambiguous, missing) fails.
            const LibGit2Error error = LibGit2Error::last(code);
            const std::optional<CommitHeader> header =
                code == GIT_EAMBIGUOUS || code == GIT_ENOTFOUND ? std::nullopt : readCommitHeader(handle, oid, size_t(hex.size()));
            if (!header)
                throw error;
            trees.newTree = header->tree;
            firstParent = header->firstParent;
        }
        if (firstParent) {
            git_commit *parent = nullptr;
            const int parentCode = git_commit_lookup(&parent, handle, &*firstParent);
            if (parentCode == 0) {
                const CommitPtr first(parent);
                trees.oldTree = *git_commit_tree_id(first.get());
            } else {
                const LibGit2Error error = LibGit2Error::last(parentCode);
                const std::optional<CommitHeader> header =
                    parentCode == GIT_ENOTFOUND ? std::nullopt : readCommitHeader(handle, *firstParent);
                if (!header)
                    throw error;
                trees.oldTree = header->tree;
            }
        }
        const DiffPtr diff = diffTrees(handle, trees);
        QList<GitFileDiff> files = readTreeDiff(diff.get(), handle, trees, isCancelled);
        // Reading a large diff freed as much as it keeps (libgit2's patches), on several threads.
        size_t lines = 0;
        for (const GitFileDiff &file : files) {
            for (const GitDiffHunk &hunk : file.hunks)
                lines += size_t(hunk.lines.size());
        }
        FreedMemory::giveBackAfterLargeWork(lines);
        return files;
    });
}

// One file's diff is computed for that file alone: in a large working tree the whole diff is
// far more work. The path is taken literally, so "*.c" or "[a].txt" match only themselves.
namespace {

struct SinglePathOptions {
    QByteArray bytes;
    char *entries[1];
    git_diff_options options;

    explicit SinglePathOptions(const QByteArray &path) : bytes(path)
    {
        git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
        entries[0] = bytes.data();
        options.pathspec.strings = entries;
        options.pathspec.count = 1;
        options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    }
};

} // namespace

std::optional<GitFileDiff> GitDiffManager::workingDirectoryFileDiff(const QByteArray &path, const GitRepository &repository) const
{
    const GitDiff diff = bracketed(QStringLiteral("Get working directory diff"), QFile::decodeName(path),
                                   GitDiffType{GitDiffType::workingTree, {}, {}, {}}, [&] {
        GitRepository::Handle handle = repository.handle();
        SinglePathOptions limited(path);
        git_diff *found = nullptr;
        LibGit2Error::check(git_diff_index_to_workdir(&found, handle, nullptr, &limited.options));
        return readDiff(DiffPtr(found).get());
    });
    return fileDiffForPath(path, diff);
}

std::optional<GitFileDiff> GitDiffManager::stagedFileDiff(const QByteArray &path, const GitRepository &repository) const
{
    const GitDiff diff = bracketed(QStringLiteral("Get staged diff"), QFile::decodeName(path),
                                   GitDiffType{GitDiffType::staged, {}, {}, {}}, [&] {
        GitRepository::Handle handle = repository.handle();
        const std::optional<TreePtr> tree = headTree(handle);
        SinglePathOptions limited(path);
        git_diff *found = nullptr;
        LibGit2Error::check(git_diff_tree_to_index(&found, handle, tree ? tree->get() : nullptr, nullptr, &limited.options));
        return readDiff(DiffPtr(found).get());
    });
    return fileDiffForPath(path, diff);
}

std::optional<GitFileDiff> GitDiffManager::fileDiffForPath(const QByteArray &path, const GitDiff &diff) const
{
    for (const GitFileDiff &file : diff.fileDiffs) {
        if (file.exactPath() == path)
            return file;
    }
    return std::nullopt;
}

QByteArray GitDiffManager::unifiedPatchText(const QList<GitDiffHunk> &hunks, const GitFileDiff &file)
{
    if (hunks.isEmpty())
        return {};
    QByteArray text = fileHeader(file);
    for (const GitDiffHunk &hunk : hunks)
        appendHunk(text, hunk);
    return text;
}

QByteArray GitDiffManager::unifiedPatchText(const QList<GitDiffHunk> &hunks, const QString &path,
                                            const std::optional<QString> &oldPath)
{
    return unifiedPatchText(hunks, changedFile(path, oldPath));
}

QByteArray GitDiffManager::hunkPatchText(const GitDiffHunk &hunk, const GitFileDiff &file)
{
    QByteArray text = fileHeader(file);
    appendHunk(text, hunk);
    return text;
}

QByteArray GitDiffManager::hunkPatchText(const GitDiffHunk &hunk, const QString &path, const std::optional<QString> &oldPath)
{
    return hunkPatchText(hunk, changedFile(path, oldPath));
}
