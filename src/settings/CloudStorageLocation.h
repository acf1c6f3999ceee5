#pragma once

#include "settings/CloudStorageType.h"

#include <QIcon>
#include <QString>
#include <QUrl>

// One detected cloud-storage folder. Equal when service and folder are equal; the display
// name takes no part.
struct CloudStorageLocation {
    CloudStorageType type;
    QUrl url;
    QString displayName;

    // The service's icon from the icon theme, else a generic cloud or remote folder icon.
    QIcon icon() const;

    bool operator==(const CloudStorageLocation &other) const { return type == other.type && url == other.url; }
};
