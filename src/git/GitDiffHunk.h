#pragma once

#include "git/GitDiffLine.h"

#include <QList>
#include <QString>

// One hunk of a file's diff; `header` is libgit2's "@@ -a,b +c,d @@ heading" line with its
// line feed.
struct GitDiffHunk
{
    QString header;
    int oldStart = 0;
    int oldLines = 0;
    int newStart = 0;
    int newLines = 0;
    QList<GitDiffLine> lines;

    friend bool operator==(const GitDiffHunk &, const GitDiffHunk &) = default;
};
