#pragma once

#include <QByteArray>
#include <QList>

#include <dirent.h>

// The names of one folder, as the file system returns them (getdents64), without "." and "..".
class DirectoryEntries
{
public:
    // Reads every entry of the folder open as `dirfd`; on failure returns false and sets `error` to errno.
    bool read(int dirfd, int *error = nullptr);

    qsizetype size() const { return m_offsets.size(); }
    bool isEmpty() const { return m_offsets.isEmpty(); }
    const char *name(qsizetype i) const { return m_names.constData() + m_offsets[i]; }
    // DT_* type reported with the name; DT_UNKNOWN when the file system does not say.
    unsigned char type(qsizetype i) const { return m_types[i]; }

private:
    QByteArray m_names; // NUL-terminated names back to back
    QList<qsizetype> m_offsets;
    QByteArray m_types;
};
