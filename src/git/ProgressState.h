#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

// The unfinished tail of a clone's progress output: chunks come in as git writes them, lines come
// out once their carriage return or line feed has arrived (git ends a progress update with "\r").
class ProgressState
{
public:
    // Appends `chunk` and returns the lines it completes, in order; "\r\n" yields an empty line.
    QStringList appendAndTakeLines(const QString &chunk);
    QString buffer() const;

private:
    mutable QMutex m_lock;
    QString m_buffer;
};
