#pragma once

#include "git/GitCommand.h"
#include "git/GitOperationLog.h"
#include "git/GitRepository.h"
#include "git/GitTag.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <optional>

class GitOperationsManager;

// Creating, deleting and listing tags, the tag name rules, and pushing tags to a remote or
// deleting one there (those two run in the background and return futures).
class GitTagOperations
{
public:
    explicit GitTagOperations(const GitOperationsManager &frame) : m_frame(frame) {}

    GitTag create(const QString &name, const std::optional<QString> &commit, const std::optional<QString> &message,
                  const GitRepositoryPtr &repository) const;
    void remove(const QString &name, const GitRepositoryPtr &repository) const;
    QList<GitTag> list(const GitRepository &repository) const;
    bool exists(const QString &name, const GitRepository &repository) const;
    std::optional<GitTag> find(const QString &name, const GitRepository &repository) const;
    // Runs on the caller's thread; the facade moves them to the pool.
    void push(const QString &remote, const GitRepository &repository, bool allTags,
              const std::optional<QString> &tagName) const;
    void removeOnRemote(const QString &tagName, const QString &remote, const GitRepository &repository) const;

    // Throws invalidTagName with the reason of the first rule the name breaks.
    static void validateName(const QString &name);
    static GitCommand createCommand(const QString &name, const std::optional<QString> &commit,
                                    const std::optional<QString> &message);
    static GitCommand pushCommand(const QString &remote, bool allTags, const QString &tagName);
    static GitCommand deleteOnRemoteCommand(const QString &remote, const QString &tagName);
    static QList<GitTag> parseList(const QByteArray &output);

private:
    void runOnRemote(const QString &word, const QString &remote, const GitCommand &command,
                     const GitRepository &repository, const GitOperationLog &log) const;

    const GitOperationsManager &m_frame;
};
