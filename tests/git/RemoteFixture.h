#pragma once

#include "git/GitRepository.h"

#include "support/GitFixture.h"

#include <QDir>

// A working repository "work" whose "origin" is the bare repository "remote.git" (main pushed),
// and a second clone "other" of the same remote, for changes that come from elsewhere.
struct RemoteFixture
{
    RemoteFixture()
    {
        root = fixture.makeRepository("work");
        fixture.git("", {"init", "-q", "--bare", "-b", "main", "remote.git"});
        remotePath = fixture.path("remote.git");
        fixture.git("work", {"remote", "add", "origin", remotePath});
        fixture.git("work", {"push", "-q", "-u", "origin", "main"});
        fixture.git("", {"clone", "-q", remotePath, "other"});
        repository = GitRepository::open(root);
    }

    // A commit of `file` in "other", pushed to the remote.
    void pushFromOther(const QString &file, const QByteArray &content, const QString &message)
    {
        fixture.write("other/" + file, content);
        fixture.commitAll("other", message);
        fixture.git("other", {"push", "-q", "origin", "HEAD"});
    }

    QString remoteRef(const QString &ref) const { return fixture.git("remote.git", {"rev-parse", ref}, true).trimmed(); }

    GitFixture fixture;
    QString root;
    QString remotePath;
    GitRepositoryPtr repository;
};
