#pragma once

#include "git/GitCommit.h"
#include "git/GitRepository.h"

#include <QList>
#include <QString>

#include <optional>

// Reads a history one page at a time for the history view. Every git run reads at least as many
// commits as are already shown and keeps the surplus for the next pages, so going through a long
// history takes a handful of runs instead of one run per page, each walking past everything
// already shown. Blocking; use one reader from one thread at a time.
class HistoryPageReader
{
public:
    // `filePath` (absolute) limits the history to that file, following renames.
    HistoryPageReader(GitRepositoryPtr repository, std::optional<QString> filePath, int pageSize);

    // The `pageSize` commits that follow the first `loaded` ones (fewer at the end).
    QList<GitCommit> page(qsizetype loaded);

private:
    QList<GitCommit> read(qsizetype skip, qsizetype limit) const;

    GitRepositoryPtr m_repository;
    std::optional<QString> m_filePath;
    int m_pageSize;
    QList<GitCommit> m_ahead;    // commits read but not handed out yet
    qsizetype m_aheadStart = -1; // how many commits come before m_ahead
    bool m_reachedEnd = false;   // m_ahead holds everything up to the end
};
