#pragma once

#include "git/GitSignature.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>

struct git_commit;

// One commit. Commits are the same commit when their ids are equal, whatever else they hold.
struct GitCommit
{
    QString id;        // 40 lower-case hexadecimal characters
    QString shortHash; // the first 7 of them
    GitSignature author;
    GitSignature committer;
    QString message;
    QStringList parentHashes; // first parent first
    QDateTime timestamp;

    // The first line of the message; empty for an empty message or one that starts with a line break.
    QString summary() const;

    // Parents are left empty: commits with parents come from the log reader.
    static GitCommit fromLibgit2(const git_commit *commit);

    friend bool operator==(const GitCommit &a, const GitCommit &b) { return a.id == b.id; }
};

inline size_t qHash(const GitCommit &commit, size_t seed = 0)
{
    return qHash(commit.id, seed);
}

Q_DECLARE_METATYPE(GitCommit)
