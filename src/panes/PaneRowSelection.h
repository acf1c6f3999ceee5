#pragma once

#include <QItemSelection>
#include <QList>

class QAbstractItemModel;

// Whole rows of the pane's item views as a selection model holds them.
namespace PaneRowSelection {

// The rows the selection covers, in row order, each once.
QList<int> rows(const QItemSelection &selection);

// The rows (in any order) as one range per run of neighbours, each from `firstColumn` to
// `lastColumn`: a selection of single rows costs the selection model a comparison of every
// range with every other, which select-all in a large folder turns into minutes.
QItemSelection runs(const QAbstractItemModel *model, QList<int> rows, int firstColumn, int lastColumn);

} // namespace PaneRowSelection
