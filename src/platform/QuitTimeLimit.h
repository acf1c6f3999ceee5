#pragma once

// The last word on how long the program takes to end once Quit has begun. Every wait on the way
// out has a limit of its own, but a thread held in the kernel by a file system that no longer
// answers (an NFS, SSHFS or FUSE mount whose server went away) can be neither ended nor waited
// for, and the exit waits for the shared thread pool: Quit would hang until the mount answered.
// Once the limit has passed the process ends at once (exit code 0), with a line on standard
// error; whatever had to be stored at Quit was stored before, within the limits of its own.
namespace QuitTimeLimit {

// Counts from now, in a way that holds through the end of main and the destructors after it (a
// signal the system raises, not a thread of the program's). For the program itself only: in a
// test process it would end the tests.
void start(unsigned seconds);

} // namespace QuitTimeLimit
