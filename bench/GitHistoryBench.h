#pragma once

#include <QStringList>

// velmora-bench git-history REPO
// Loads every commit of REPO's history page by page with its graph lanes, as the history view
// does: each page read by the view's page reader, then its lanes appended to the list's lane
// table. Prints the commit count on stdout; on stderr the total time, the reading time, and the
// lane work (the part the view does on the GUI thread) in total and for the slowest page.
int runGitHistoryBench(const QStringList &args);
