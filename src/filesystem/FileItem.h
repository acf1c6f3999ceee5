#pragma once

#include "filesystem/FileKind.h"
#include "filesystem/FilePermissions.h"
#include "git/GitFileStatus.h"

#include <QDateTime>
#include <QIcon>
#include <QStringList>
#include <QUrl>

#include <optional>

// One entry of a local folder listing. Only `gitStatus` changes after construction. A large
// folder holds one per entry: the small fields sit together, so the struct has no holes.
struct FileItem {
    QUrl url;
    QString name;
    qint64 size = 0;
    // Listings give dates in UTC; use toLocalTime() to show them.
    QDateTime dateModified;
    QDateTime dateCreated;
    FileKind kind;
    bool isDirectory = false;
    bool isHidden = false;
    // The entry is a symbolic link; `isDirectory`, `kind` and `size` then describe what it
    // points to (a link to a folder is a folder that opening enters).
    bool isSymbolicLink = false;
    FilePermissions permissions;
    QIcon icon;
    QStringList tags;
    std::optional<GitFileStatus> gitStatus;

    QString path() const { return url.toLocalFile(); }

    // The items' URLs, in order.
    static QList<QUrl> urls(const QList<FileItem> &items)
    {
        QList<QUrl> result;
        result.reserve(items.size());
        for (const FileItem &item : items)
            result.append(item.url);
        return result;
    }

    // Every field but the icon.
    friend bool operator==(const FileItem &a, const FileItem &b)
    {
        return a.url == b.url && a.name == b.name && a.size == b.size && a.dateModified == b.dateModified
            && a.dateCreated == b.dateCreated && a.kind == b.kind && a.isDirectory == b.isDirectory
            && a.isHidden == b.isHidden && a.tags == b.tags && a.permissions == b.permissions
            && a.gitStatus == b.gitStatus && a.isSymbolicLink == b.isSymbolicLink;
    }
};

// Combines url, name, size and dateModified only: equal items hash alike.
inline size_t qHash(const FileItem &item, size_t seed = 0)
{
    return qHashMulti(seed, item.url, item.name, item.size, item.dateModified);
}
