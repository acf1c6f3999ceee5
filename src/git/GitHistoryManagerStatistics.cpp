#include "git/GitHistoryManager.h"

#include "git/GitError.h"
#include "git/GitRepository.h"
#include "git/GitStatusReader.h"

GitCommand GitHistoryManager::commitStatisticsCommand(const QString &hash)
{
    // Against the first parent, as the commit's diff is shown; no renames, so a moved file
    // counts as its two files, as there.
    GitCommand command(QStringLiteral("show"));
    command.arg(QStringLiteral("--format=")).arg(QStringLiteral("--numstat")).arg(QStringLiteral("-z"));
    command.arg(QStringLiteral("--no-renames")).arg(QStringLiteral("--diff-merges=first-parent"));
    command.revision(hash);
    return command;
}

GitHistoryManager::CommitStatistics GitHistoryManager::parseNumstat(const QByteArray &output)
{
    CommitStatistics statistics;
    for (const QByteArray &record : output.split('\0')) {
        // "<added>\t<deleted>\t<path>", "-\t-\t<path>" for a binary file.
        const qsizetype first = record.indexOf('\t');
        const qsizetype second = first < 0 ? -1 : record.indexOf('\t', first + 1);
        if (second < 0)
            continue;
        ++statistics.files;
        statistics.additions += record.left(first).toLongLong();
        statistics.deletions += record.mid(first + 1, second - first - 1).toLongLong();
    }
    return statistics;
}

std::optional<GitHistoryManager::CommitStatistics>
GitHistoryManager::commitStatistics(const QString &hash, const GitRepository &repository,
                                    const GitCommandRunner::CancelCheck &isCancelled) const
{
    const GitCommandResult result =
        m_runner.run(repository.workingDirectory(), commitStatisticsCommand(hash), {}, isCancelled);
    // Also when git finished just as it was told to stop: its output was not read.
    if (result.cancelled || (isCancelled && isCancelled()))
        return std::nullopt;
    if (!result.succeeded())
        throw GitError::operationFailed(QStringLiteral("commit statistics"), GitStatusReader::failureReason(result.errorOutput()));
    return parseNumstat(result.standardOutput);
}
