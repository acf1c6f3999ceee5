#pragma once

#include <QString>

// What came of putting a new copy, made under a temporary name beside an item, in that item's
// place on the server.
struct SFTPReplaceOutcome {
    // The new copy has the item's name now.
    bool replaced = false;
    // Not replaced, and the old item is back under its name as it was.
    bool oldKept = false;
    // Why it was not replaced, or what is left over after it was (empty when nothing is).
    QString problem;
};
