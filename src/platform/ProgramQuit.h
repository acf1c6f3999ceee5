#pragma once

// The program is quitting: set once at Quit, before the event loop's last turn, and never
// cleared. Work that runs other programs or copies files reads it and ends at once, on every
// thread, rather than hold the exit (the shared thread pool is waited for on the way out); work
// asked for afterwards is refused.
namespace ProgramQuit {

void begin();
bool hasBegun();

} // namespace ProgramQuit
