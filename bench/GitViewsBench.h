#pragma once

#include <QStringList>

// velmora-bench blame-window REPO FILE
// Opens the blame window on FILE (relative to REPO) as the Git menu does and runs the event loop
// until the whole blame is on screen, then closes the window. Prints the line count on stdout; on
// stderr the time to the first lines on screen and to the last, the longest the GUI thread went
// without serving its event loop meanwhile, and the process's memory before, at its peak, with
// the window open and after it closed.
int runBlameWindowBench(const QStringList &args);

// velmora-bench diff-window REPO FILE [anyway]
// Opens the diff viewer on FILE's unstaged changes; with "anyway" presses "Show anyway" when the
// file is held back for its size. The same figures as blame-window.
int runDiffWindowBench(const QStringList &args);

// velmora-bench commit-diff-window REPO COMMIT
// Opens the window of COMMIT's changes as the history does and runs the event loop until its
// files are listed and the first file is shown, then closes the window. Prints the file count on
// stdout; on stderr the same figures as blame-window.
int runCommitDiffWindowBench(const QStringList &args);

// velmora-bench branches-window REPO
// Opens the Branches window and runs the event loop until its rows are shown, then closes it.
// Prints the number of local and remote branches on stdout; on stderr the time to the rows, the
// longest the GUI thread went without serving its event loop meanwhile, and the memory.
int runBranchesWindowBench(const QStringList &args);

// velmora-bench history-details REPO
// Opens the repository's history, selects its newest commit and runs the event loop until that
// commit's details are shown. On stderr the time to the details and the longest GUI stall.
int runHistoryDetailsBench(const QStringList &args);
