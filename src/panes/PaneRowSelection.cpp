/*
 * Converts between a Qt selection and a plain list of row numbers, sorting in both directions.
 */
#include "panes/PaneRowSelection.h"

#include <QAbstractItemModel>

#include <algorithm>

namespace PaneRowSelection {

QList<int> rows(const QItemSelection &selection)
{
    QList<int> rows;
    for (const QItemSelectionRange &range : selection) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.append(row);
    }
    // Ranges come in no fixed order and can share rows when they cover different columns; unique
    // drops only neighbouring duplicates, hence the sort first.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QItemSelection runs(const QAbstractItemModel *model, QList<int> rows, int firstColumn, int lastColumn)
{
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        // The <= also absorbs duplicates: 3, 3, 4, 7 becomes the ranges 3 to 4 and 7 to 7.
        while (j + 1 < rows.size() && rows[j + 1] <= rows[j] + 1)
            ++j;
        selection.select(model->index(rows[i], firstColumn), model->index(rows[j], lastColumn));
        i = j + 1;
    }
    return selection;
}

} // namespace PaneRowSelection
