#pragma once

#include <QMetaType>
#include <QString>

struct git_remote;

// One configured remote. The URLs are kept as configured: an scp-style address
// (git@host:org/repo.git) is not a URL but is a valid remote all the same.
struct GitRemote
{
    QString name;
    QString fetchURL;
    QString pushURL; // the configured push URL, or the fetch URL when none is configured

    static GitRemote fromLibgit2(const git_remote *remote);

    // The address with any user information (user:token@) of a URL removed, for logging, posting
    // and showing. scp-style addresses and plain paths are returned unchanged.
    static QString withoutCredentials(const QString &address);

    friend bool operator==(const GitRemote &, const GitRemote &) = default;
};

inline size_t qHash(const GitRemote &remote, size_t seed = 0)
{
    return qHash(remote.name, seed);
}

Q_DECLARE_METATYPE(GitRemote)
