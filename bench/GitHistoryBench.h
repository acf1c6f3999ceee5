#pragma once

#include <QStringList>

// velmora-bench git-history REPO
// Loads every commit of REPO's history page by page with its graph lanes, as the history view
// does: each page read by the view's page reader, then its lanes appended to the list's lane
// table. Prints the commit count on stdout; on stderr the total time, the reading time, and the
// lane work (the part the view does on the GUI thread) in total and for the slowest page.
int runGitHistoryBench(const QStringList &args);

// velmora-bench git-diff REPO COMMIT
// Computes COMMIT's changes against its first parent as the commit diff window does. Prints the
// file count on stdout; on stderr the time, the bytes the lines hold and the resident memory
// the diff added, beside the size of the diff's text.
int runGitDiffBench(const QStringList &args);
