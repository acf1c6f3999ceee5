#pragma once

#include <QStringList>

// velmora-bench git-stage-all REPO [RUNS]
// Stages everything in REPO and unstages it again through the status manager (Stage All and
// Unstage All of the Git views), interleaved with the same work done by "git add -A" and
// "git reset -q" run directly, RUNS times (default 3). REPO should hold many unstaged files (see
// bench/make-stage-repo.sh); it is left as it was found. Prints each run's wall time on stderr
// and the medians with their ratio to git's on stdout. Returns the exit status.
int runGitStageAllBench(const QStringList &args);
