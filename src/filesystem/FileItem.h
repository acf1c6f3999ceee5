#pragma once

#include "filesystem/FileKind.h"
#include "filesystem/FilePermissions.h"
#include "git/GitFileStatus.h"
#include "platform/NativePath.h"

#include <QByteArray>
#include <QDateTime>
#include <QIcon>
#include <QStringList>
#include <QUrl>

#include <optional>

// One entry of a local folder listing. Only `gitStatus` changes after construction. A large
// folder holds one per entry: the small fields sit together, so the struct has no holes. Where
// the item is stays as the file system's bytes, its folder's shared by every item of a listing;
// the URL is made when asked, so a name that is not UTF-8 keeps its exact bytes end to end.
struct FileItem {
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
    // Another file system is mounted on the entry: it was read from what the kernel holds of
    // it, without a question to that file system, and it is not measured as a folder.
    bool isMountPoint = false;
    FilePermissions permissions;
    QIcon icon;
    QStringList tags;
    std::optional<GitFileStatus> gitStatus;

    // The file URL of the item (its bytes percent-encoded where they are not UTF-8).
    QUrl url() const { return NativePath::toUrl(nativePath()); }
    QString path() const { return url().toLocalFile(); }
    // The item's absolute path, its folder (ending in "/") and its name, as the file system's bytes.
    QByteArray nativePath() const { return m_nativeFolder + m_nativeName; }
    const QByteArray &nativeFolder() const { return m_nativeFolder; }
    const QByteArray &nativeName() const { return m_nativeName; }
    // Places the item: `folder` ends in "/" (share one folder among a listing's items).
    void setLocation(const QByteArray &folder, const QByteArray &nativeName)
    {
        m_nativeFolder = folder;
        m_nativeName = nativeName;
    }
    // Places the item at a local file URL.
    void setUrl(const QUrl &url)
    {
        const QByteArray path = NativePath::fromUrl(url);
        const qsizetype slash = path.lastIndexOf('/');
        if (slash < 0)
            setLocation({}, path);
        else if (slash == 0 && path.size() == 1)
            setLocation(QByteArrayLiteral("/"), {});
        else
            setLocation(path.left(slash + 1), path.mid(slash + 1));
    }

    // The items' URLs, in order.
    static QList<QUrl> urls(const QList<FileItem> &items)
    {
        QList<QUrl> result;
        result.reserve(items.size());
        for (const FileItem &item : items)
            result.append(item.url());
        return result;
    }

    // Every field but the icon.
    friend bool operator==(const FileItem &a, const FileItem &b)
    {
        return a.m_nativeName == b.m_nativeName && a.m_nativeFolder == b.m_nativeFolder && a.name == b.name && a.size == b.size && a.dateModified == b.dateModified
            && a.dateCreated == b.dateCreated && a.kind == b.kind && a.isDirectory == b.isDirectory
            && a.isHidden == b.isHidden && a.tags == b.tags && a.permissions == b.permissions
            && a.gitStatus == b.gitStatus && a.isSymbolicLink == b.isSymbolicLink && a.isMountPoint == b.isMountPoint;
    }

private:
    QByteArray m_nativeFolder;
    QByteArray m_nativeName;
};

// Combines the path, name, size and dateModified only: equal items hash alike.
inline size_t qHash(const FileItem &item, size_t seed = 0)
{
    return qHashMulti(seed, item.nativeFolder(), item.nativeName(), item.name, item.size, item.dateModified);
}
