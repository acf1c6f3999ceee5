#include "git/LibGit2Error.h"

#include <git2.h>

LibGit2Error LibGit2Error::last(int code)
{
    const git_error *error = git_error_last();
    if (!error || !error->message)
        return LibGit2Error(code, GIT_ERROR_NONE, QStringLiteral("libgit2 error %1").arg(code));
    return LibGit2Error(code, error->klass, QString::fromUtf8(error->message).trimmed());
}

void LibGit2Error::check(int code)
{
    if (code < 0)
        throw last(code);
}
