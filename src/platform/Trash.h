#pragma once

#include <QByteArray>

// The freedesktop Trash: the item goes to the trash of its own file system (the user's
// $XDG_DATA_HOME/Trash, or "<mount top>/.Trash-<uid>" elsewhere) with an info file that
// records where it came from, so other file managers can put it back.
class Trash
{
public:
    // Moves the item at `path` (the file system's bytes) to the Trash; throws PlatformError.
    static void moveToTrash(const QByteArray &path);
};
