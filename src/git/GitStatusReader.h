#pragma once

#include "git/GitCommand.h"
#include "git/GitCommandRunner.h"
#include "git/GitFileStatusEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class GitRepository;

// A repository's status as the git program reads it: one `git status --porcelain=v2 -z` run,
// with git's own threads and index, killable at any moment. It is a read (GitCommand): the
// repository's file-system monitor hook and filter programs are switched off for the run, so
// showing a folder never runs a program the repository's configuration names, and git takes no
// optional locks (a terminal's git is never refused the index); submodules are not entered.
class GitStatusReader
{
public:
    // How untracked files are listed: each one, or a wholly untracked folder as one entry
    // "folder/" (what a folder's badges need, without walking the folder).
    enum class Untracked { eachFile, foldersWhole };

    struct Result {
        std::optional<QString> branch; // none on a detached HEAD
        std::optional<QString> headCommitHash; // none before the first commit
        bool isDetachedHead = false;
        qint64 aheadCount = 0;
        qint64 behindCount = 0;
        QList<GitFileStatusEntry> entries;
    };

    // Time a read may take before git is ended and the read fails.
    static constexpr double defaultTimeLimit = 60.0;

    explicit GitStatusReader(GitCommandRunner runner = GitCommandRunner());

    void setTimeLimit(double seconds) { m_timeLimit = seconds; }

    // Reads the status below `relativeFolders` (paths relative to the working directory, taken
    // literally; none for the whole tree). Returns none when `isCancelled` said so (git is
    // ended). Throws GitError operationFailed("status", reason): "repository damaged: <git's
    // message>" for a missing or corrupt object or pack, "git did not answer within N s" when
    // the time limit passed, else git's own message; LibGit2Error for a bare repository.
    std::optional<Result> read(const GitRepository &repository, const QStringList &relativeFolders,
                               Untracked untracked, const GitCommandRunner::CancelCheck &isCancelled = {}) const;
    // The same with the paths as the file system's bytes.
    std::optional<Result> readPaths(const GitRepository &repository, const QList<QByteArray> &relativePaths,
                               Untracked untracked, const GitCommandRunner::CancelCheck &isCancelled = {}) const;

    static GitCommand command(const QStringList &relativePaths, Untracked untracked);
    static GitCommand pathsCommand(const QList<QByteArray> &relativePaths, Untracked untracked);
    // Parses git's porcelain v2 output with NUL separators; paths stay as git wrote them
    // (bytes), joined to `workingDirectory` for the entries' URLs.
    static Result parse(const QByteArray &output, const QString &workingDirectory);
    // One entry: `path` relative to the working directory (bytes), `base` the working
    // directory's bytes ending in "/".
    static GitFileStatusEntry entry(const QByteArray &path, const QByteArray &base, GitFileStatus index,
                                    GitFileStatus working);
    // "repository damaged: ..." for git's messages about missing or corrupt objects and packs,
    // else the message trimmed.
    static QString failureReason(const QString &errorOutput);

private:
    GitCommandRunner m_runner;
    double m_timeLimit = defaultTimeLimit;
};
