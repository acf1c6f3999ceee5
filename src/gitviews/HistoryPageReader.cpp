#include "gitviews/HistoryPageReader.h"

#include "git/GitHistoryManager.h"

#include <algorithm>

HistoryPageReader::HistoryPageReader(GitRepositoryPtr repository, std::optional<QString> filePath, int pageSize)
    : m_repository(std::move(repository)), m_filePath(std::move(filePath)), m_pageSize(pageSize)
{
}

QList<GitCommit> HistoryPageReader::read(qsizetype skip, qsizetype limit) const
{
    const GitHistoryManager history;
    if (!m_filePath)
        return history.commitHistory(*m_repository, std::nullopt, int(limit), int(skip));
    // Only the leading working folder is taken off: a folder of the same name deeper in the path
    // is part of the file's name.
    const QString root = m_repository->workingDirectory() + u'/';
    const QString relative = m_filePath->startsWith(root) ? m_filePath->mid(root.size()) : *m_filePath;
    return history.fileHistory(relative, *m_repository, int(skip + limit), true).mid(skip);
}

QList<GitCommit> HistoryPageReader::page(qsizetype loaded)
{
    if (loaded != m_aheadStart) {
        m_ahead.clear();
        m_aheadStart = loaded;
        m_reachedEnd = false;
    }
    if (m_ahead.size() < m_pageSize && !m_reachedEnd) {
        const qsizetype skip = m_aheadStart + m_ahead.size();
        const qsizetype limit = std::max<qsizetype>(m_pageSize, skip);
        const QList<GitCommit> more = read(skip, limit);
        m_ahead.append(more);
        m_reachedEnd = more.size() < limit;
    }
    const QList<GitCommit> page = m_ahead.mid(0, m_pageSize);
    m_ahead.remove(0, page.size());
    m_aheadStart += page.size();
    return page;
}
