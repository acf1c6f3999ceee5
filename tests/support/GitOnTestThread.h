#pragma once

#include "platform/MainThread.h"

#include <utility>

// Lets the test's own thread, which is the GUI thread, call the Git layer directly while it lives:
// to make or read back a fixture's state, or to test the Git layer itself. A window's or a pane's
// own Git work is never wrapped in it, so the Debug check still stops product code that runs git
// on the GUI thread. Product code has no such switch (scripts/check-structure.sh).
class GitOnTestThread
{
public:
    GitOnTestThread() : m_before(MainThread::offGuiThreadCheck()) { MainThread::setOffGuiThreadCheck(false); }
    ~GitOnTestThread() { MainThread::setOffGuiThreadCheck(m_before); }

    GitOnTestThread(const GitOnTestThread &) = delete;
    GitOnTestThread &operator=(const GitOnTestThread &) = delete;

    // Runs `call` with the allowance and returns what it returns.
    template<typename Call>
    static decltype(auto) run(Call &&call)
    {
        const GitOnTestThread allowance;
        return std::forward<Call>(call)();
    }

private:
    bool m_before;
};
