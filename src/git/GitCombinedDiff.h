#pragma once

#include "git/GitCommand.h"
#include "git/GitCommandRunner.h"
#include "git/GitRepository.h"

#include <QByteArray>
#include <QString>

// The diff git shows for a file with unresolved conflicts: the working file against each side of
// the merge at once, one column of "+"/"-" per side ("diff --cc"). Runs the git program; blocks.
class GitCombinedDiff
{
public:
    explicit GitCombinedDiff(GitCommandRunner runner = GitCommandRunner()) : m_runner(std::move(runner)) {}

    // git's output as bytes; empty when the path has no conflict (or no change) left. Throws
    // GitError operationFailed("diff") with git's message when git fails.
    // `path` is relative to the working folder, as the file system's bytes.
    QByteArray read(const QByteArray &path, const GitRepository &repository) const;

    static GitCommand command(const QByteArray &path);

private:
    GitCommandRunner m_runner;
};
