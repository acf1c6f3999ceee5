#pragma once

#include "filesystem/FileItem.h"

#include <QList>

// The row edits that turn one displayed listing into the next: items matched by URL, rows of
// items that left or moved removed, new and moved items inserted, changed values updated.
// Too many scattered edits make a reset instead.
class PaneListDiff
{
public:
    struct Range {
        int first = 0;
        int count = 0;
        friend bool operator==(const Range &, const Range &) = default;
    };

    // Past this many removal and insertion ranges a reset is cheaper than the single edits.
    static constexpr int defaultMaxRanges = 64;

    static PaneListDiff compute(const QList<FileItem> &before, const QList<FileItem> &after,
                                int maxRanges = defaultMaxRanges);
    static PaneListDiff makeReset();

    bool reset = false;
    // Rows of `before`, highest first: apply in this order.
    QList<Range> removals;
    // Rows of `after`, lowest first: apply in this order, after the removals.
    QList<Range> insertions;
    // Rows of `after` whose values changed, lowest first.
    QList<Range> changes;

    bool isEmpty() const { return !reset && removals.isEmpty() && insertions.isEmpty() && changes.isEmpty(); }
};
