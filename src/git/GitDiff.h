#pragma once

#include "git/GitFileDiff.h"

#include <QList>
#include <QString>

// What a diff compared. The program makes `commit` (with the commit's short hash),
// `workingTree` (index against working tree) and `staged` (HEAD against index).
struct GitDiffType
{
    enum Kind { commit, range, workingTree, staged, uncommitted };

    Kind kind = workingTree;
    QString hash; // commit
    QString from; // range
    QString to;   // range

    static GitDiffType ofCommit(const QString &shortHash) { return {commit, shortHash, {}, {}}; }
    static GitDiffType ofRange(const QString &from, const QString &to) { return {range, {}, from, to}; }

    friend bool operator==(const GitDiffType &, const GitDiffType &) = default;
};

struct GitDiff
{
    GitDiffType type;
    QList<GitFileDiff> fileDiffs; // in libgit2's order

    // Added and deleted lines over all hunks; end-of-file markers and binary files count nothing.
    int totalAdditions() const;
    int totalDeletions() const;

    friend bool operator==(const GitDiff &, const GitDiff &) = default;
};
