/*
 * Converts a libgit2 commit into the value type, and cuts a message down to its first line.
 */
#include "git/GitCommit.h"

#include <git2.h>

QString GitCommit::summary() const
{
    for (qsizetype i = 0; i < message.size(); ++i) {
        const char16_t c = message.at(i).unicode();
        // For "Fix\r\nBody" the carriage return at index 3 ends the summary, so the result is
        // "Fix" with no stray character.
        if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029)
            return message.left(i);
    }
    return message;
}

GitCommit GitCommit::fromLibgit2(const git_commit *commit)
{
    GitCommit result;
    char hex[GIT_OID_HEXSZ + 1] = {};
    git_oid_tostr(hex, sizeof hex, git_commit_id(commit));
    result.id = QString::fromLatin1(hex);
    result.shortHash = result.id.left(7);
    result.author = GitSignature::fromLibgit2(git_commit_author(commit));
    result.committer = GitSignature::fromLibgit2(git_commit_committer(commit));
    result.message = QString::fromUtf8(git_commit_message(commit));
    // libgit2 gives the committer's time here, not the author's.
    result.timestamp = QDateTime::fromSecsSinceEpoch(git_commit_time(commit), Qt::UTC);
    return result;
}
