#pragma once

#include <QStringList>

// velmora-bench sort DIR [GROUP]
// `args` are the words after "sort". Lists DIR as a pane does, then filters, sorts
// (name, ascending, folders first) and groups it: by GROUP ("size", "kind", ...) when
// given, else by the folder's stored grouping. Prints the item count on stdout and the
// time taken by the filter and sort on stderr. Returns the exit status.
int runSortBench(const QStringList &args);
