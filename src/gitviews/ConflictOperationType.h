#pragma once

// The stopped operation whose conflicts the conflict resolution window settles; it decides the
// window's words and what its Abort and Continue run.
enum class ConflictOperationType { merge, rebase, cherryPick, revert };
