#pragma once

#include "filesystem/FileItem.h"

#include <QIcon>

#include <optional>

class PaneViewController;

// The Git side of a file pane: status badges on item icons and the action bar. A pane
// without it shows plain icons and keeps its action bar hidden.
class PaneGitSupport
{
public:
    virtual ~PaneGitSupport() = default;

    // The item's icon with the badge of its Git status, or none for the plain icon.
    virtual std::optional<QIcon> decoratedIcon(const FileItem &item) const = 0;
    // Brings the pane's action bar in line with its current folder; called after every listing
    // and after a branch was switched or renamed.
    virtual void updateActionBar(PaneViewController &pane) = 0;
    // The folder is listed again because its contents changed: what the action bar shows of
    // the repository's status has to be read anew, not taken from a cache.
    virtual void folderContentsChanged() {}
};
