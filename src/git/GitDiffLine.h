#pragma once

#include <QByteArray>
#include <QString>

// The kind of one line of a hunk. The three end-of-file kinds are the marker lines that follow
// the last line of a side that ends without a line feed.
enum class GitDiffLineType { context, addition, deletion, contextEOF, additionEOF, deletionEOF };

// One line of a hunk. `raw` keeps the line's bytes exactly as the file holds them (its line
// feed and any carriage return included): patches are written from it, so a file in any
// encoding or with any line ends is staged byte for byte. `content` is those bytes decoded
// for display.
struct GitDiffLine
{
    GitDiffLineType type = GitDiffLineType::context;
    QString content;
    QByteArray raw;
    int lineNumber = 0; // old-side number, or the new-side number of an added line

    friend bool operator==(const GitDiffLine &, const GitDiffLine &) = default;
};
