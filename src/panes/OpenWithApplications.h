#pragma once

#include "platform/DesktopEntry.h"

#include <QList>
#include <QString>
#include <QUrl>

// The applications that can open a file, by the freedesktop rules: the file's MIME type and
// then its parent types, each with the defaults and added associations of the mimeapps.list
// files, then the desktop entries that name the type in their MimeType key; removed
// associations are left out. Read afresh on every call. GUI thread.
class OpenWithApplications
{
public:
    // At most `limit` entries, each id once, in the order above.
    static QList<DesktopEntry> forFile(const QUrl &url, int limit = 10);

    // The mimeapps.list files, most important first.
    static QStringList mimeAppsLists();
};
