#pragma once

#include <cstddef>

// Hands memory the allocator keeps after a large piece of work (a listing of many thousand
// items sorted on several threads) back to the system, so the program's footprint follows
// what it holds rather than what it once held. Cheap when nothing is free; any thread.
namespace FreedMemory {

void giveBack();

// Gives back on a pool thread once `count` items' worth of work is done, for counts large
// enough to matter.
void giveBackAfterLargeWork(std::size_t count);

// For a window that held hundreds of megabytes in small pieces (a long blame, a large diff):
// once the event loop has finished the deletions under way (a window's children go after its own
// destructor), gives the freed memory back. Call on the GUI thread, from the window's destructor.
void giveBackAfterWindowCloses();

} // namespace FreedMemory
