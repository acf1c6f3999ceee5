#pragma once

#include "git/GitCommandRunner.h"
#include "git/GitRepository.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The reads the changes views need beside the status: the branch's upstream and distance, the
// files of commits not yet pushed and the recent commit subjects. Every call runs git and blocks:
// call it off the GUI thread. Path output is read NUL-separated, as bytes.
class GitChangesQueries
{
public:
    explicit GitChangesQueries(GitCommandRunner runner = GitCommandRunner()) : m_runner(std::move(runner)) {}

    // Empty without an upstream or on any failure.
    QList<QByteArray> unpushedFiles(const GitRepository &repository) const;
    // The branch HEAD names, read from HEAD itself (it may have no commit yet); none when detached.
    std::optional<QString> unbornBranch(const GitRepository &repository) const;
    // Commits HEAD has that its upstream lacks, and the other way round; none without an upstream.
    std::optional<std::pair<qint64, qint64>> aheadBehind(const GitRepository &repository) const;
    // Whether HEAD has commits its upstream lacks; none when git cannot tell.
    std::optional<bool> hasPendingPush(const GitRepository &repository) const;
    // The newest `count` subjects, newest first; none when the history cannot be read, and
    // `launchFailed` set when git could not even start.
    std::optional<QStringList> recentSubjects(const GitRepository &repository, int count, bool *launchFailed = nullptr) const;

private:
    GitCommandRunner m_runner;
};
