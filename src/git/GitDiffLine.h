#pragma once

#include <QByteArray>
#include <QString>

// The kind of one line of a hunk. The three end-of-file kinds are the marker lines that follow
// the last line of a side that ends without a line feed.
enum class GitDiffLineType { context, addition, deletion, contextEOF, additionEOF, deletionEOF };

// One line of a hunk. `raw` keeps the line's bytes exactly as the file holds them (its line
// feed and any carriage return included): patches are written from it, so a file in any
// encoding or with any line ends is staged byte for byte. The line is kept once: content()
// decodes it for display when it is drawn (invalid UTF-8 becomes U+FFFD).
struct GitDiffLine
{
    GitDiffLineType type = GitDiffLineType::context;
    QByteArray raw;
    int lineNumber = 0; // old-side number, or the new-side number of an added line

    QString content() const { return QString::fromUtf8(raw); }

    friend bool operator==(const GitDiffLine &, const GitDiffLine &) = default;
};
