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

    // Whether the entry at `path` is hidden (reads its parent's ".hidden" file).
    static bool isHiddenPath(const QString &path);

private:
    static HiddenFiles fromContents(const QByteArray &contents);

    QSet<QByteArray> m_listed;
};
