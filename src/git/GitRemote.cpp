/*
 * Copies a remote's name and addresses out of libgit2, and removes user information from an
 * address.
 */
#include "git/GitRemote.h"

#include <git2.h>

GitRemote GitRemote::fromLibgit2(const git_remote *remote)
{
    GitRemote result;
    result.name = QString::fromUtf8(git_remote_name(remote));
    const char *url = git_remote_url(remote);
    const char *pushUrl = git_remote_pushurl(remote);
    result.fetchURL = url ? QString::fromUtf8(url) : QString();
    // libgit2 returns null when no push URL is set.
    result.pushURL = pushUrl ? QString::fromUtf8(pushUrl) : result.fetchURL;
    return result;
}

QString GitRemote::withoutCredentials(const QString &address)
{
    // Only "scheme://userinfo@host..." carries secrets; the user of an scp-style address
    // (git@host:path) is no secret and has no scheme.
    const qsizetype schemeEnd = address.indexOf(QLatin1String("://"));
    if (schemeEnd <= 0)
        return address;
    const qsizetype authorityStart = schemeEnd + 3;
    qsizetype authorityEnd = address.indexOf(QLatin1Char('/'), authorityStart);
    if (authorityEnd < 0)
        authorityEnd = address.size();
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'), authorityEnd - 1);
    if (at < authorityStart)
        return address;
    return address.left(authorityStart) + address.mid(at + 1);
}
