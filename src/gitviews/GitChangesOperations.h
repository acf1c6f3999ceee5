#pragma once

#include "git/GitChangesQueries.h"
#include "git/GitCommandRunner.h"
#include "git/GitRepository.h"
#include "git/GitRepositoryStatus.h"
#include "gitviews/GitStatusSnapshot.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class GitStatusManager;

// What the changes views need beyond the status manager's staging: the snapshot they show, the
// commit (the Git layer's one commit), deleting an untracked file, the files of the commits not
// yet pushed and the recent commit subjects (read by GitChangesQueries). Every call blocks while
// git runs: call it off the GUI thread.
//
// An action answers with nothing when it worked and otherwise with the text its failure alert
// shows.
class GitChangesOperations
{
public:
    using Failure = std::optional<QString>;

    struct RecentMessages {
        QStringList subjects;          // newest first
        std::optional<QString> problem; // what the menu says instead, when there are none
    };

    static inline const QString emptyCommitMessage = QStringLiteral("** no commit message **");

    explicit GitChangesOperations(GitCommandRunner runner = GitCommandRunner());

    // The typed text without blanks and line breaks at both ends, or the placeholder when
    // nothing is left.
    static QString commitMessage(const QString &typed);
    // "On branch: main (↑2 ↓1)", or "Detached HEAD".
    static QString branchLine(const GitRepositoryStatus &status);
    // A menu title for a subject: whole below 61 characters, else 57 and "...".
    static QString recentMessageTitle(const QString &subject);
    static QStringList splitNulSeparated(const QByteArray &bytes);

    // Status summary, entries, unpushed files and the pending-push check, in that order. The
    // summary's distance to the upstream is counted here: the status read leaves it at zero.
    GitStatusSnapshot snapshot(const GitRepository &repository, GitStatusManager &statusManager) const;
    // Empty without an upstream or on any failure.
    QStringList unpushedFiles(const GitRepository &repository) const;
    // The branch HEAD names, read from HEAD itself (it may have no commit yet); none when detached.
    std::optional<QString> unbornBranch(const GitRepository &repository) const;
    // Commits HEAD has that its upstream lacks, and the other way round; none without an upstream.
    std::optional<std::pair<qint64, qint64>> aheadBehind(const GitRepository &repository) const;
    // Whether HEAD has commits its upstream lacks; when git cannot tell, whether any unpushed
    // file is known.
    bool hasPendingPush(const GitRepository &repository, const QStringList &unpushedFiles) const;
    RecentMessages recentMessages(const GitRepository &repository) const;

    // The one commit of the Git layer (GitOperationsManager::commit: git's own commit, logged,
    // announced to the status bar and badges).
    Failure commit(const GitRepositoryPtr &repository, const QString &message) const;

    // Removes a file for good (no Trash). A symbolic link is removed itself, never what it
    // points to; a folder (an untracked nested repository is listed as one) goes with all it
    // holds, links inside it removed as links.
    // The path is the file system's bytes: a name that is not valid UTF-8 reads as the text of
    // another real name, which must not go in its place.
    static Failure deleteFile(const QByteArray &absolutePath);
    // A real folder, not a link to one.
    static bool isFolder(const QByteArray &absolutePath);
    // The working-tree path of a status entry's relative path, without a trailing "/".
    static QByteArray absolutePath(const GitRepository &repository, const QByteArray &relativePath);

private:
    GitCommandRunner m_runner;
    GitChangesQueries m_queries;
};
