#pragma once

#include <QStringList>

// velmora-bench git-status REPO [RUNS] [FOLDER]
// Reads the whole status of the repository that holds REPO as the status bar and the Git Changes
// window do (the status manager's entries), RUNS times (default 5); then the status of FOLDER
// (relative to the working tree, default the first folder holding a change) as a pane showing it
// does, and again after one file in it changed, with the whole read cached (the refresh the
// directory watcher starts). Prints the entry count on stdout and each run's wall and CPU time
// (this process and its children) on stderr, each beside `git status --porcelain` (for a folder
// `git status --porcelain -- FOLDER`) run just before it, and the medians with their ratios. Returns the exit status.
int runGitStatusBench(const QStringList &args);
