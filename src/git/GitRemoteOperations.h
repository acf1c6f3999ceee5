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
                    bool setUpstream, bool force, bool followTags = false) const;
    // With `autostash` local changes are stashed around the pull instead of refusing it.
    PullResult pull(const QString &remote, const std::optional<QString> &branch, const GitRepositoryPtr &repository,
                    bool rebase, bool prune = false, bool autostash = false) const;
    // `tags`: true fetches every tag, false none, absent leaves git's own choice.
    FetchResult fetch(const QString &remote, const GitRepositoryPtr &repository, bool prune,
                      std::optional<bool> tags = std::nullopt) const;

    static GitCommand pushCommand(const QString &remote, const QString &branch, bool setUpstream, bool force,
                                  bool followTags = false);
    static GitCommand pullCommand(const QString &remote, const std::optional<QString> &branch, bool rebase,
                                  bool prune = false, bool autostash = false);
    static GitCommand fetchCommand(const QString &remote, bool prune, std::optional<bool> tags = std::nullopt);
    // The count that git's output states, 1 when it states none (a pull counts in the
    // repository first and falls back on this).
    static qint64 countPulledCommits(const QString &output);
    static qint64 countUpdatedRefs(const QString &output);

private:
    std::optional<QString> commitOfHead(const GitRepository &repository) const;
    // The commits a pull brought in, counted in the repository; none when that cannot be read.
    std::optional<qint64> countFetchedCommits(const GitRepository &repository,
                                              const std::optional<QString> &headBefore) const;

    const GitOperationsManager &m_frame;
};
