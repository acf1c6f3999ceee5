#pragma once

#include "git/GitBranch.h"
#include "git/GitCommand.h"

#include <QByteArray>
#include <QList>

class GitRepository;

// The local branches as the git program lists them (`for-each-ref`): names, commits and
// upstreams only, no object read, so a damaged object store never holds the list up; git is
// ended when it takes longer than a time limit. For menus shown beside every folder.
class GitBranchList
{
public:
    static constexpr double timeLimit = 10.0;

    // Throws GitError operationFailed("list branches", reason) when git fails or is too slow.
    static QList<GitBranch> localBranches(const GitRepository &repository);
    static GitCommand command();
    static QList<GitBranch> parse(const QByteArray &output);
};
