#pragma once

#include <QStringList>

class GitCommandRunner;
class GitRepository;

// The paths git lists as unmerged, relative to the working directory, in git's order.
class GitConflictList
{
public:
    static QStringList read(const GitCommandRunner &runner, const GitRepository &repository);
};
