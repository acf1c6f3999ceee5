#pragma once

#include <QStringList>

// velmora-bench copy SRC DST / move SRC DST: copies or moves SRC into the folder DST through
// the file operations manager and prints the elapsed time on stderr. `args` are SRC and DST.
int runCopyBench(const QStringList &args);
int runMoveBench(const QStringList &args);
// velmora-bench move-within SRC: moves SRC into a new folder beside it on the same file system
// (the rename a move within one volume is) and back; prints the time of the first move.
int runMoveWithinBench(const QStringList &args);
