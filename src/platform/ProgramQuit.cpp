#include "platform/ProgramQuit.h"

#include <atomic>

namespace {

// One flag for the whole program: Quit ends the work of every thread, and there is no way back.
std::atomic<bool> quitting{false};

} // namespace

namespace ProgramQuit {

void begin()
{
    quitting.store(true);
}

bool hasBegun()
{
    return quitting.load();
}

} // namespace ProgramQuit
