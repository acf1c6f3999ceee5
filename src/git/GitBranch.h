#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

struct git_reference;

// One local or remote-tracking branch. Identified by its full reference name.
struct GitBranch
{
    QString name;     // main, origin/main
    QString fullName; // refs/heads/main, refs/remotes/origin/main
    bool isLocal = false;
    bool isRemote = false;
    QString commitHash; // empty when the branch points to no commit
    std::optional<QString> upstreamName;
    qint64 aheadCount = 0;
    qint64 behindCount = 0;

    // fullName without refs/remotes/ (remote) or refs/heads/ (local); name when it lacks that prefix.
    QString shortName() const;

    // Ahead and behind counts stay 0.
    static GitBranch fromLibgit2(git_reference *branch, bool remote);

    friend bool operator==(const GitBranch &, const GitBranch &) = default;
};

inline size_t qHash(const GitBranch &branch, size_t seed = 0)
{
    return qHash(branch.fullName, seed);
}

Q_DECLARE_METATYPE(GitBranch)
