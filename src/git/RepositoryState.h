#pragma once

// The operation a repository is in the middle of.
enum class RepositoryState {
    normal, merging, rebasing, cherryPicking, reverting, bisecting, applyingMailbox, rebasingInteractive,
    rebasingMerge
};
