#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

// A recently visited folder.
struct RecentLocation {
    QUrl url;
    QString name;
    QDateTime lastVisited;
};
