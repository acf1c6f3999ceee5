#pragma once

#include "git/GitCommand.h"
#include "git/GitOperationResults.h"
#include "git/GitRepository.h"
#include "git/RebaseCommitEntry.h"

#include <QList>
#include <QString>
#include <QStringList>

class GitOperationsManager;

// Runs an interactive rebase from a plan written beforehand, without a terminal: the plan file
// and a sequence-editor script that copies it over the one git offers are written into a private
// folder (0700, removed when the run ends). No commit is lost by accident: the plan must list
// every commit after the base exactly once (a range with merge commits is refused, since the
// rebase would flatten them), and git itself checks it (rebase.missingCommitsCheck=error).
// Messages: GIT_EDITOR is "true", so git never starts an editor and keeps each message; a reword
// entry with a new message gets it from a file, by an amend right after its commit is replayed.
class GitInteractiveRebase
{
public:
    explicit GitInteractiveRebase(const GitOperationsManager &frame) : m_frame(frame) {}

    RebaseResult run(const QList<RebaseCommitEntry> &entries, const QString &base,
                     const GitRepositoryPtr &repository) const;

    // The plan as the user sees it: the comment header, then one line per entry.
    static QString generateTodo(const QList<RebaseCommitEntry> &entries);
    // The plan handed to git: `messageFiles[i]`, when not empty, is amended in after entry i.
    static QString planText(const QList<RebaseCommitEntry> &entries, const QStringList &messageFiles);
    static QString sequenceEditorScript(const QString &planPath);
    // `text` as one word for the POSIX shell git runs editors and exec lines with.
    static QString shellQuoted(const QString &text);
    // Where the reworded messages of an interactive rebase wait until git reads them: in the
    // repository's Git folder, kept while the rebase is under way.
    static QString messageFolder(const GitRepository &repository);
    static GitCommand command(const QString &base, const QString &scriptPath);

private:
    // Throws unless `entries` name each commit of base..HEAD exactly once and none is a merge.
    void requireWholeRange(const QList<RebaseCommitEntry> &entries, const QString &base,
                           const GitRepository &repository) const;

    const GitOperationsManager &m_frame;
};
