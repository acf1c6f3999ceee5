#pragma once

#include "git/GitRepository.h"

#include <QByteArray>

// A digest of what the index holds: every entry's path (as bytes), stage, mode and object id, in
// the index's order. Two reads give the same digest exactly when a commit made between them
// would record the same content, so a view can tell that something was staged or unstaged
// behind its back (a terminal, another window). The file's timestamps, which any `git status`
// may refresh, play no part.
class GitIndexFingerprint
{
public:
    // Reads the index afresh from disk. Throws LibGit2Error when it cannot be read (a corrupt
    // index, a bare repository). Blocks: call it off the GUI thread.
    static QByteArray read(const GitRepository &repository);
};
