#pragma once

#include "git/GitDiffLines.h"

#include <QByteArray>

// One hunk of a file's diff; `header` is libgit2's "@@ -a,b +c,d @@ heading" line with its
// line feed, as bytes (the heading is a line of the file, in the file's own encoding).
struct GitDiffHunk
{
    QByteArray header;
    int oldStart = 0;
    int oldLines = 0;
    int newStart = 0;
    int newLines = 0;
    GitDiffLines lines;

    friend bool operator==(const GitDiffHunk &, const GitDiffHunk &) = default;
};
