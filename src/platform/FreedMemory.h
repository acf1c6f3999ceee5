#pragma once

// Memory a closed window gave back. The C library keeps freed small blocks for reuse; after a
// window that held hundreds of megabytes in small pieces (a long blame, a large diff) closes, they
// are handed back to the system so the program's footprint drops with the window.
namespace FreedMemory {

// Once the event loop has finished the deletions under way (a window's children go after its
// own destructor), returns the free memory to the system. Call on the GUI thread.
void returnToSystemSoon();

} // namespace FreedMemory
