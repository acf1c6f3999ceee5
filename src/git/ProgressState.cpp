#include "git/ProgressState.h"

#include <QRegularExpression>

QStringList ProgressState::appendAndTakeLines(const QString &chunk)
{
    QMutexLocker locker(&m_lock);
    m_buffer += chunk;
    QStringList pieces = m_buffer.split(QRegularExpression(QStringLiteral("[\r\n]")));
    m_buffer = pieces.takeLast();
    return pieces;
}

QString ProgressState::buffer() const
{
    QMutexLocker locker(&m_lock);
    return m_buffer;
}
