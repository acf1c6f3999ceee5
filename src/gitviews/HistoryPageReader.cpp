#include "gitviews/HistoryPageReader.h"

#include <QFile>

HistoryPageReader::HistoryPageReader(GitRepositoryPtr repository, std::optional<QByteArray> filePath, int pageSize)
    : m_repository(std::move(repository)), m_filePath(std::move(filePath)), m_pageSize(pageSize)
{
}

std::unique_ptr<GitHistoryManager::LogStream> HistoryPageReader::open() const
{
    const GitHistoryManager history;
    if (!m_filePath)
        return history.streamHistory(*m_repository);
    // Only the leading working folder is taken off: a folder of the same name deeper in the path
    // is part of the file's name.
    const QByteArray root = QFile::encodeName(m_repository->workingDirectory()) + '/';
    const QByteArray relative = m_filePath->startsWith(root) ? m_filePath->mid(root.size()) : *m_filePath;
    return history.streamFileHistory(relative, *m_repository, true);
}

QList<GitCommit> HistoryPageReader::page(qsizetype loaded)
{
    // A caller that asks for another place than where the stream stands (a list shown anew)
    // gets a fresh walk, read past the commits it already has.
    if (!m_stream || loaded != m_position) {
        m_stream = open();
        m_position = 0;
        if (loaded > 0 && !m_stream->skip(loaded))
            return {};
        m_position = loaded;
    }
    const QList<GitCommit> page = m_stream->read(m_pageSize);
    m_position += page.size();
    return page;
}
