#pragma once

#include <utility>

// At most one background read of a kind at a time. One asked for while another runs is noted
// and made once when that one ends, however often it was asked for: it then reads the newest
// state, and a read held up by a mount that no longer answers keeps one thread, not one per ask.
struct ReadInFlight {
    bool running = false;
    bool askedAgain = false;

    // Whether to start the read now; false when it is noted for after the running one.
    bool ask()
    {
        if (running) {
            askedAgain = true;
            return false;
        }
        running = true;
        return true;
    }

    // The running read ended: whether one was asked for meanwhile (ask again to start it).
    bool end()
    {
        running = false;
        return std::exchange(askedAgain, false);
    }
};
