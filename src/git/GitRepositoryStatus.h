#pragma once

#include <QString>

#include <optional>

// A repository's state at a glance: the branch and how far it is from its upstream, and how
// many files are staged, modified, untracked or in conflict.
struct GitRepositoryStatus
{
    // None on a detached or unborn head.
    std::optional<QString> currentBranch;
    int aheadCount = 0;
    int behindCount = 0;
    int stagedCount = 0;
    int modifiedCount = 0;
    int untrackedCount = 0;
    int conflictedCount = 0;

    friend bool operator==(const GitRepositoryStatus &, const GitRepositoryStatus &) = default;
};
