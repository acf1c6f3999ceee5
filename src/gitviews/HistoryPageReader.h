#pragma once

#include "git/GitCommit.h"
#include "git/GitHistoryManager.h"
#include "git/GitRepository.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// Reads a history one page at a time for the history view. One git run serves every page: it
// is kept open between pages and read on as the view asks for more, so going through a long
// history costs one walk, not one walk past everything already shown per page. Blocking; use
// one reader from one thread at a time (not necessarily the same thread each time).
class HistoryPageReader
{
public:
    // `filePath` (absolute, the file system's bytes) limits the history to that file, following
    // renames.
    HistoryPageReader(GitRepositoryPtr repository, std::optional<QByteArray> filePath, int pageSize);

    // The `pageSize` commits that follow the first `loaded` ones (fewer at the end).
    QList<GitCommit> page(qsizetype loaded);

    // Whether the first page waits for git's whole walk: the topological order of the whole
    // history needs every commit first, unless a commit-graph file gives git their generations.
    static bool firstPageWaitsForWholeWalk(const GitRepository &repository, const std::optional<QByteArray> &filePath);

private:
    std::unique_ptr<GitHistoryManager::LogStream> open() const;

    GitRepositoryPtr m_repository;
    std::optional<QByteArray> m_filePath;
    int m_pageSize;
    std::unique_ptr<GitHistoryManager::LogStream> m_stream;
    qsizetype m_position = 0; // commits the stream has handed out
};
