#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A stand-in for the git program that records every argument list it is started with, then runs
// the real git with them: tests see exactly what an operation ran, not what a builder promises.
class RecordingGit
{
public:
    RecordingGit()
    {
        const QString git = QStandardPaths::findExecutable(QStringLiteral("git"));
        m_log = m_dir.filePath(QStringLiteral("runs"));
        m_program = m_dir.filePath(QStringLiteral("git"));
        QFile script(m_program);
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\0' \"$a\"; done; printf '\\001\\0'; } >> '"
                     + QFile::encodeName(m_log) + "'\nexec '" + QFile::encodeName(git) + "' \"$@\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString program() const { return m_program; }

    // Every run's arguments after "-C <dir>", in order.
    QList<QList<QByteArray>> runs() const
    {
        QFile file(m_log);
        QList<QList<QByteArray>> result;
        if (!file.open(QIODevice::ReadOnly))
            return result;
        QList<QByteArray> current;
        for (const QByteArray &field : file.readAll().split('\0')) {
            if (field == "\001") {
                if (current.size() >= 2 && current.first() == "-C")
                    current = current.mid(2);
                result.append(current);
                current.clear();
            } else {
                current.append(field);
            }
        }
        return result;
    }
    // The runs as text, for comparing with expected lists.
    QList<QStringList> textRuns() const
    {
        QList<QStringList> result;
        for (const QList<QByteArray> &run : runs()) {
            QStringList words;
            for (const QByteArray &word : run)
                words.append(QString::fromUtf8(word));
            result.append(words);
        }
        return result;
    }
    void clear() const { QFile::remove(m_log); }

private:
    QTemporaryDir m_dir;
    QString m_log;
    QString m_program;
};
