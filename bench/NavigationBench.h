#pragma once

#include <QStringList>

// velmora-bench navigate-window REPO [COUNT]
// Opens a main window (on the display given, offscreen otherwise) and goes COUNT times (default
// 100) into the subfolders of REPO in turn, each time waiting until the pane has listed the
// folder, merged its Git status and the window's background work is done. Prints on stderr the
// CPU time per navigation (this process and the programs it ran; median, and mean after the
// first) beside `git status --porcelain -- FOLDER` for the same folders, and the resident memory
// along the way. Settings go to a
// temporary folder. Prints the number of navigations on stdout. Returns the exit status.
int runNavigateWindowBench(const QStringList &args);
