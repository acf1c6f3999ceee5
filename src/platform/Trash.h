#pragma once

#include <QByteArray>

// The freedesktop Trash: the item goes to the trash of its own file system (the user's
// $XDG_DATA_HOME/Trash; elsewhere "<mount top>/.Trash/<uid>" under a sticky ".Trash", or the
// user's own "<mount top>/.Trash-<uid>" of mode 0700) with an info file that records where it
// came from, so other file managers can put it back. Trash folders are never reached through
// a link, and one that another user could read is never used.
class Trash
{
public:
    // Moves the item at `path` (the file system's bytes) to the Trash; throws PlatformError.
    // When the volume has no trash the user may use, the error has the code `cannotTrashCode`
    // (the caller can offer to delete the item instead).
    static void moveToTrash(const QByteArray &path);
    static constexpr int cannotTrashCode = 3328;
};
