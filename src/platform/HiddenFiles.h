#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

// The hidden flag of Linux file managers: names starting with a dot, plus the names
// listed one per line in the folder's ".hidden" file.
class HiddenFiles
{
public:
    HiddenFiles() = default;

    // Reads the ".hidden" file of the folder open as `dirfd`; an absent or unreadable file lists nothing.
    static HiddenFiles forDirectoryFd(int dirfd);
    static HiddenFiles forDirectory(const QString &path);

    static bool isDotName(const char *name) { return name[0] == '.'; }
    bool isHidden(const char *name) const { return isDotName(name) || (!m_listed.isEmpty() && m_listed.contains(QByteArray(name))); }
    bool isHidden(const QByteArray &name) const { return name.startsWith('.') || m_listed.contains(name); }

    // Whether the entry at `path` (the file system's bytes) is hidden: its name starts with a dot,
    // or its folder's ".hidden" file lists it. The root is not hidden.
    static bool isHiddenPath(const QByteArray &path);

private:
    static HiddenFiles fromContents(const QByteArray &contents);

    QSet<QByteArray> m_listed;
};
