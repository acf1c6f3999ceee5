#include "gitviews/HistoryPageReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

bool HistoryPageReader::firstPageWaitsForWholeWalk(const GitRepository &repository,
                                                   const std::optional<QByteArray> &filePath)
{
    // A file's history is not put in topological order: it comes as git finds it.
    if (filePath)
        return false;
    // A linked working tree keeps its objects in the main repository's folder.
    QString objects = repository.gitDirectory();
    QFile common(objects + QStringLiteral("/commondir"));
    if (common.open(QIODevice::ReadOnly)) {
        const QString named = QString::fromLocal8Bit(common.readAll().trimmed());
        objects = QDir(objects).absoluteFilePath(named);
    }
    objects += QStringLiteral("/objects/info/");
    return !QFileInfo::exists(objects + QStringLiteral("commit-graph"))
           && !QFileInfo::exists(objects + QStringLiteral("commit-graphs/commit-graph-chain"));
}
