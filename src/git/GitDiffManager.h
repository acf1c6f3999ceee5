#pragma once

#include "git/GitCommandRunner.h"
#include "git/GitCommit.h"
#include "git/GitDiff.h"
#include "git/GitRepository.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Diffs of a repository as GitDiff values, computed through libgit2 with its default options
// (three lines of context, no rename detection, untracked files left out), and the patch text
// through which hunks are applied by the git program. Stateless; runs on the caller's thread
// and holds the repository's handle only while libgit2 works. Failures throw GitError
// operationFailed("diff", <libgit2's message>).
class GitDiffManager
{
public:
    // Index against working tree: what could still be staged.
    GitDiff workingDirectoryDiff(const GitRepository &repository) const;
    // HEAD against index (every index entry is added while there is no commit yet).
    GitDiff stagedDiff(const GitRepository &repository) const;
    // The commit against its first parent; a root commit against the empty tree, so it lists
    // the files it added. The commit is found by its id (a full or unambiguous short hash).
    // `isCancelled` is asked between files, from several threads at once; once it says yes the
    // diff stops and throws operationCancelled("diff").
    GitDiff commitDiff(const GitCommit &commit, const GitRepository &repository,
                       const GitCommandRunner::CancelCheck &isCancelled = {}) const;

    // The file diff whose path is exactly `path` (relative to the working folder, the file
    // system's bytes), or none.
    std::optional<GitFileDiff> workingDirectoryFileDiff(const QByteArray &path, const GitRepository &repository) const;
    std::optional<GitFileDiff> stagedFileDiff(const QByteArray &path, const GitRepository &repository) const;

    // Patch text that "git apply" accepts, built from the lines' own bytes. The forms with a
    // GitFileDiff write what the git program writes for an added or deleted file ("/dev/null"
    // and the file mode) and for a changed mode; the forms with paths describe a change of an
    // existing file. An empty hunk list gives an empty patch.
    static QByteArray unifiedPatchText(const QList<GitDiffHunk> &hunks, const GitFileDiff &file);
    static QByteArray unifiedPatchText(const QList<GitDiffHunk> &hunks, const QString &path,
                                       const std::optional<QString> &oldPath = std::nullopt);
    static QByteArray hunkPatchText(const GitDiffHunk &hunk, const GitFileDiff &file);
    static QByteArray hunkPatchText(const GitDiffHunk &hunk, const QString &path,
                                    const std::optional<QString> &oldPath = std::nullopt);

private:
    std::optional<GitFileDiff> fileDiffForPath(const QByteArray &path, const GitDiff &diff) const;
};
