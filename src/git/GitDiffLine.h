#pragma once

#include <QByteArrayView>
#include <QString>

// The kind of one line of a hunk. The three end-of-file kinds are the marker lines that follow
// the last line of a side that ends without a line feed.
enum class GitDiffLineType { context, addition, deletion, contextEOF, additionEOF, deletionEOF };

// One line of a hunk, as a hunk's line list hands it out. `raw` is the line's bytes exactly as
// the file holds them (its line feed and any carriage return included): patches are written
// from them, so a file in any encoding or with any line ends is staged byte for byte. `raw`
// points into the list's own buffer and is valid while that list (or a copy of it) lives;
// a line appended to a list is copied into it. content() decodes the line for display when it
// is drawn (invalid UTF-8 becomes U+FFFD).
struct GitDiffLine
{
    GitDiffLineType type = GitDiffLineType::context;
    QByteArrayView raw;
    int lineNumber = 0; // old-side number, or the new-side number of an added line

    QString content() const { return QString::fromUtf8(raw); }

    friend bool operator==(const GitDiffLine &a, const GitDiffLine &b)
    {
        return a.type == b.type && a.lineNumber == b.lineNumber && a.raw == b.raw;
    }
};
