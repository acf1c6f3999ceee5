#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

// One entry of the stash list (0 is the newest); the stash listing of the command layer builds it.
struct GitStash
{
    qint64 index = 0;
    QString message;
    QString commitHash;
    QDateTime timestamp;

    friend bool operator==(const GitStash &, const GitStash &) = default;
};

Q_DECLARE_METATYPE(GitStash)
