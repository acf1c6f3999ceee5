#pragma once

#include "git/GitFileStatus.h"
#include "git/GitFileStatusEntry.h"

#include <QColor>
#include <QList>
#include <QString>

// The badge kind of a file's Git state, with its key name, symbol, tooltip and colour, and the
// rules that give a file or a folder its kind.
class GitOverlayStatus
{
public:
    enum Kind { normal, modified, added, deleted, conflicted, ignored, untracked, staged, renamed, submodule };

    constexpr GitOverlayStatus(Kind kind = normal) : m_kind(kind) {}
    constexpr Kind kind() const { return m_kind; }
    constexpr operator Kind() const { return m_kind; }

    QString keyName() const;
    QString symbolName() const;
    QString tooltip() const;
    QColor color() const;
    // Which kind a folder shows when several lie below it: the highest wins.
    int priority() const;

    static GitOverlayStatus fromFileStatus(const GitFileStatus &status);
    // The kind of one entry: conflicts first, then the index side, then the working side.
    static GitOverlayStatus forEntry(const GitFileStatusEntry &entry);
    // The most important kind among the entries at or below `path` (a file or folder) of the
    // repository whose working folder is `root`; normal outside the root or without entries.
    static GitOverlayStatus forFile(const QString &path, const QList<GitFileStatusEntry> &entries, const QString &root);
    static GitOverlayStatus forRelativePath(const QString &relativePath, const QList<GitFileStatusEntry> &entries);
    // The status a folder item shows for its badge kind.
    static GitFileStatus folderStatus(GitOverlayStatus kind);

private:
    Kind m_kind;
};
