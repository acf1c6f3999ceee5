#pragma once

#include <QStringList>

// velmora-bench git-status REPO [RUNS]
// Reads the status entries of the repository that holds REPO as a pane does (the repository
// manager's object, the status manager's entries), RUNS times (default 3). Prints the entry
// count on stdout and each run's time on stderr. Returns the exit status.
int runGitStatusBench(const QStringList &args);
