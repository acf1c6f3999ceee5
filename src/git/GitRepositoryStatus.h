#pragma once

#include "git/RepositoryState.h"

#include <QString>

#include <optional>

// A repository's state at a glance: the branch and how far it is from its upstream, how many
// files are staged, modified, untracked or in conflict, HEAD and the operation in progress.
struct GitRepositoryStatus
{
    // None on a detached or unborn head.
    std::optional<QString> currentBranch = std::nullopt;
    qint64 aheadCount = 0;
    qint64 behindCount = 0;
    qint64 stagedCount = 0;
    qint64 modifiedCount = 0; // changed, deleted or changed in type in the working tree
    qint64 untrackedCount = 0;
    qint64 conflictedCount = 0;
    std::optional<QString> headCommitHash = std::nullopt;
    bool isDetachedHead = false;
    RepositoryState state = RepositoryState::normal;

    friend bool operator==(const GitRepositoryStatus &, const GitRepositoryStatus &) = default;
};
