#pragma once

#include <QIcon>
#include <QString>
#include <QUrl>

// One mounted volume of the Devices group.
struct MountedVolume {
    QUrl url; // the mount point
    QString name;
    QIcon icon;
    bool isRemovable = false;
    qint64 totalSize = 0;
    qint64 freeSize = 0;
    QString source; // the mounted device ("/dev/sdb1"), used to eject it
};
