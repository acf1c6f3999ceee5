#pragma once

#include "git/GitDiffHunk.h"

#include <QList>
#include <QString>

#include <optional>

// One row of one side of the side-by-side diff.
struct DiffSideRow
{
    enum class Kind { context, deletion, addition, filler };
    Kind kind = Kind::filler;
    std::optional<int> lineNumber; // none for a filler
    QString text;

    friend bool operator==(const DiffSideRow &, const DiffSideRow &) = default;
};

struct DiffSideBySidePair
{
    DiffSideRow left;
    DiffSideRow right;

    friend bool operator==(const DiffSideBySidePair &, const DiffSideBySidePair &) = default;
};

// Pairs a hunk's lines into rows of the side-by-side view: deletions wait until additions come
// to stand beside them, and whatever is left over faces an empty filler.
QList<DiffSideBySidePair> pairSideBySide(const GitDiffHunk &hunk);

// A line's text for display: its content without the line break (and carriage return) at its end.
QString diffDisplayText(const QString &content);
