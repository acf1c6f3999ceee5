#pragma once

#include "filesystem/FileFilter.h"
#include "filesystem/FileItem.h"
#include "filesystem/GroupBy.h"
#include "filesystem/SortDescriptor.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QUrl>

// A pane's filters, sort order and grouping, and the listing they make of a folder's
// items. Grouping only keeps the items of a group together, groups in a fixed order
// (sizes small to large, dates new to old, kinds by name). Names collate by the default
// locale at the time of sorting. One thread at a time.
class FilterSortManager
{
public:
    // Starts with one show-hidden filter holding `showHiddenFiles` (the pane passes the
    // preferences' default), and no grouping.
    FilterSortManager(const SortDescriptor &sortDescriptor, bool showHiddenFiles);

    // At most one filter of each case, except file-type filters: one per kind.
    QList<FileFilter> activeFilters;
    SortDescriptor sortDescriptor;
    GroupBy groupBy = GroupBy::none;
    // Sizes of folders worked out so far, by URL: sorting and grouping by size use them
    // in place of a folder's own size, so the order follows the sizes the pane shows.
    QHash<QUrl, qint64> folderSizes;

    // Adds a file-type filter unless its kind is already there; any other filter
    // replaces those of its case and goes to the end.
    void setFilter(const FileFilter &filter);
    // Whether any filter other than show-hidden is set, whatever its payload.
    bool hasActiveFilters() const;

    // The items that pass the filters (file types by OR, the rest by AND), stably sorted.
    QList<FileItem> applyFiltersAndSort(const QList<FileItem> &items) const;
    // The same for a listing held in two parts, `items` and then `more` (an item's place in
    // that sequence settles ties); the items that do not pass go to `leftOut`, in their order.
    // A part that is the result as it stands is shared, not copied: a listing kept as what a
    // pane shows and what its filters leave out is held once, whichever part is large.
    QList<FileItem> applyFiltersAndSort(const QList<FileItem> &items, const QList<FileItem> &more,
                                        QList<FileItem> *leftOut) const;

    // -1, 0 or +1: the order of the groups of `a` and `b` under `groupBy`.
    int compareGroups(const FileItem &a, const FileItem &b) const;

    // The sort order of the listing, one pair at a time.
    bool isOrderedBefore(const FileItem &a, const FileItem &b) const;
    // -1 when `a` comes first in ascending order, +1 when `b` does, 0 on a tie; sizes as
    // the items carry them.
    static int compareByCriterion(const FileItem &a, const FileItem &b, SortCriterion criterion);

    // The items that pass one filter, in their order.
    static QList<FileItem> applyFilter(const FileFilter &filter, const QList<FileItem> &items);

    // 0 below 1 KiB, 1 below 1 MiB, 2 below 100 MiB, 3 below 1 GiB, 4 from 1 GiB or negative.
    static int sizeGroupIndex(qint64 size);
    // 0 today, 1 yesterday, 2 this week (or later than today), 3 this month, 4 older,
    // by the local calendar and the locale's first day of the week.
    static int dateGroupIndex(const QDateTime &date);
    static int dateGroupIndex(const QDateTime &date, const QDateTime &now);

    // "Folder", "Document", ...; an `other` kind stands for its own text.
    static QString kindName(const FileKind &kind);
};
