#pragma once

#include "git/GitCommand.h"
#include "git/GitOperationResults.h"
#include "git/GitRepository.h"

#include <QString>
#include <QStringList>

#include <optional>

class GitOperationsManager;

// Talking to a repository's remotes: the remote names, push, pull and fetch, and the counters
// that read pull's and fetch's output. These run on the caller's thread; the facade moves them
// to the thread pool. Git never waits for a password or a host-key answer (GitCommand::remoteAccess).
class GitRemoteOperations
{
public:
    explicit GitRemoteOperations(const GitOperationsManager &frame) : m_frame(frame) {}

    QStringList remoteNames(const GitRepository &repository) const;
    // remoteNotFound unless `remote` is one of the names git lists (a failing listing lists none).
    void requireRemote(const QString &remote, const GitRepository &repository) const;
    PushResult push(const QString &remote, const std::optional<QString> &branch, const GitRepositoryPtr &repository,
                    bool setUpstream, bool force) const;
    PullResult pull(const QString &remote, const std::optional<QString> &branch, const GitRepositoryPtr &repository,
                    bool rebase) const;
    FetchResult fetch(const QString &remote, const GitRepositoryPtr &repository, bool prune) const;

    static GitCommand pushCommand(const QString &remote, const QString &branch, bool setUpstream, bool force);
    static GitCommand pullCommand(const QString &remote, const std::optional<QString> &branch, bool rebase);
    static GitCommand fetchCommand(const QString &remote, bool prune);
    static qint64 countPulledCommits(const QString &output);
    static qint64 countUpdatedRefs(const QString &output);

private:
    const GitOperationsManager &m_frame;
};
