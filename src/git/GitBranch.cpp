#include "git/GitBranch.h"

#include "git/GitRefNameText.h"

#include <git2.h>

QString GitBranch::shortName() const
{
    const QLatin1String prefix = isRemote ? QLatin1String("refs/remotes/") : QLatin1String("refs/heads/");
    return fullName.startsWith(prefix) ? fullName.mid(prefix.size()) : name;
}

GitBranch GitBranch::fromLibgit2(git_reference *branch, bool remote)
{
    GitBranch result;
    const char *name = nullptr;
    if (git_branch_name(&name, branch) == 0 && name)
        result.name = GitRefNameText::fromBytes(name);
    result.fullName = GitRefNameText::fromBytes(git_reference_name(branch));
    result.isLocal = !remote;
    result.isRemote = remote;

    git_object *target = nullptr;
    if (git_reference_peel(&target, branch, GIT_OBJECT_COMMIT) == 0) {
        char hex[GIT_OID_HEXSZ + 1] = {};
        git_oid_tostr(hex, sizeof hex, git_object_id(target));
        result.commitHash = QString::fromLatin1(hex);
        git_object_free(target);
    }

    git_reference *upstream = nullptr;
    if (git_branch_upstream(&upstream, branch) == 0) {
        const char *upstreamName = nullptr;
        if (git_reference_is_branch(upstream) || git_reference_is_remote(upstream)) {
            if (git_branch_name(&upstreamName, upstream) == 0 && upstreamName)
                result.upstreamName = GitRefNameText::fromBytes(upstreamName);
        }
        git_reference_free(upstream);
    }
    return result;
}
