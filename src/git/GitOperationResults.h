#pragma once

#include "git/GitCommit.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// The typed results of the command layer's operations. `files` lists conflicted paths relative
// to the working directory in git's order; `commit` is HEAD read after the operation.

struct MergeResult
{
    enum class Kind { success, conflicts, fastForward, alreadyUpToDate };
    Kind kind = Kind::success;
    std::optional<GitCommit> commit;
    QStringList files;

    static MergeResult success(const GitCommit &commit) { return {Kind::success, commit, {}}; }
    static MergeResult conflicts(const QStringList &files) { return {Kind::conflicts, std::nullopt, files}; }
    static MergeResult fastForward(const GitCommit &commit) { return {Kind::fastForward, commit, {}}; }
    static MergeResult alreadyUpToDate() { return {Kind::alreadyUpToDate, std::nullopt, {}}; }
    friend bool operator==(const MergeResult &, const MergeResult &) = default;
};

struct FetchResult
{
    enum class Kind { success, noChanges };
    Kind kind = Kind::success;
    qint64 updatedRefs = 0;

    static FetchResult success(qint64 updatedRefs) { return {Kind::success, updatedRefs}; }
    static FetchResult noChanges() { return {Kind::noChanges, 0}; }
    friend bool operator==(const FetchResult &, const FetchResult &) = default;
};

struct PullResult
{
    enum class Kind { success, conflicts, noChanges };
    Kind kind = Kind::success;
    qint64 commits = 0;
    QStringList files;

    static PullResult success(qint64 commits) { return {Kind::success, commits, {}}; }
    static PullResult conflicts(const QStringList &files) { return {Kind::conflicts, 0, files}; }
    static PullResult noChanges() { return {Kind::noChanges, 0, {}}; }
    friend bool operator==(const PullResult &, const PullResult &) = default;
};

// Cherry-pick and revert report alike.
struct CherryPickResult
{
    enum class Kind { success, conflicts, emptyCommit };
    Kind kind = Kind::success;
    std::optional<GitCommit> commit;
    QStringList files;

    static CherryPickResult success(const GitCommit &commit) { return {Kind::success, commit, {}}; }
    static CherryPickResult conflicts(const QStringList &files) { return {Kind::conflicts, std::nullopt, files}; }
    static CherryPickResult emptyCommit() { return {Kind::emptyCommit, std::nullopt, {}}; }
    friend bool operator==(const CherryPickResult &, const CherryPickResult &) = default;
};

struct RevertResult : CherryPickResult
{
    RevertResult() = default;
    RevertResult(const CherryPickResult &result) : CherryPickResult(result) {}
};

// No equality: callers switch on the kind. `paused`: git stopped at an "edit" entry and waits
// in its rebase state until the rebase is continued or aborted.
struct RebaseResult
{
    enum class Kind { success, conflicts, alreadyUpToDate, paused };
    Kind kind = Kind::success;
    QStringList files;
    // A rebase that stopped with no file in conflict (git killed, a step that failed): why, in
    // git's words ("git was stopped" when it said nothing). Empty otherwise.
    QString stopReason;
};

struct StashApplyResult
{
    enum class Kind { success, conflicts };
    Kind kind = Kind::success;
    QStringList files;
};

struct PushResult
{
    enum class Kind { success, alreadyUpToDate, rejected };
    Kind kind = Kind::success;
    QString reason;
};

struct ResetResult
{
    enum class Kind { success, alreadyAtTarget };
    Kind kind = Kind::success;
    QString previousHead;
    QString newHead;
};

Q_DECLARE_METATYPE(MergeResult)
Q_DECLARE_METATYPE(FetchResult)
Q_DECLARE_METATYPE(PullResult)
