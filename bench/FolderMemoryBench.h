#pragma once

#include <QStringList>

// velmora-bench folder-memory DIR [EMPTY_DIR]
// Shows EMPTY_DIR (default a fresh empty folder) and then DIR in a real pane (list view, offscreen
// unless a display is given), and prints on stderr the resident memory each takes and the bytes
// per shown entry, beside `ls -l` listing the same folders (the peak resident memory of each
// run). Prints the number of entries shown on stdout. Returns the exit status.
int runFolderMemoryBench(const QStringList &args);
