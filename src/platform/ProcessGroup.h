#pragma once

#include <sys/types.h>

// Ending a program together with everything it started: a program that leads a process group
// (or a session) of its own has its helpers, filters, hooks and compressors in that group.
namespace ProcessGroup {

// How long a group has to end after SIGTERM before SIGKILL follows.
constexpr int defaultGraceMilliseconds = 2000;

// Ends the group led by `leader`, a child of this process that has not been reaped: SIGTERM
// first (git removes its lock files, an archiver its half-written file, when they can), then,
// once the leader has exited or `graceMilliseconds` have passed, SIGKILL for whatever is left
// of the group, leftovers included. The leader is not reaped here (the caller collects its
// status as it always does), so its group id cannot be taken by another process meanwhile.
void end(pid_t leader, int graceMilliseconds = defaultGraceMilliseconds);

} // namespace ProcessGroup
