#pragma once

#include "git/GitFileStatus.h"
#include "git/GitFileStatusEntry.h"

#include <QList>

// A repository's changed files in the three groups the changes views show. A file staged and
// then changed again is in both `staged` and `unstaged`; each group keeps the order of the
// status read.
struct GitChangeLists
{
    QList<GitFileStatusEntry> staged;    // something in the index differs from HEAD
    QList<GitFileStatusEntry> unstaged;  // a tracked file differs from the index
    QList<GitFileStatusEntry> untracked;

    static GitChangeLists split(const QList<GitFileStatusEntry> &entries)
    {
        using Kind = GitFileStatus::Kind;
        GitChangeLists lists;
        for (const GitFileStatusEntry &entry : entries) {
            const Kind index = entry.indexStatus.kind();
            const Kind working = entry.workingStatus.kind();
            if (index != Kind::Unmodified && index != Kind::Ignored)
                lists.staged.append(entry);
            if (working != Kind::Unmodified && working != Kind::Ignored && working != Kind::Untracked)
                lists.unstaged.append(entry);
            if (working == Kind::Untracked)
                lists.untracked.append(entry);
        }
        return lists;
    }

    bool isEmpty() const { return staged.isEmpty() && unstaged.isEmpty() && untracked.isEmpty(); }
};
