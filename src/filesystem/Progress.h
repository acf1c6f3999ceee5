#pragma once

#include <QString>
#include <QtGlobal>

// How far a bulk copy or move has got; copied by value across threads.
struct Progress {
    qint64 itemsCompleted = 0;
    qint64 totalItems = 0;
    qint64 bytesCompleted = 0;
    qint64 totalBytes = 0;
    QString currentItem; // empty when none

    friend bool operator==(const Progress &, const Progress &) = default;
};
