#pragma once

#include "gitviews/ConflictOperationType.h"
#include "gitviews/GitOperationSheet.h"

#include "git/GitBranch.h"

#include <QStringList>

#include <optional>

class QLabel;

// What the merge and rebase sheets share beyond the operation sheet's frame and form: rows with
// 100-point labels 16 points apart, the pop-up of branches to pick (local ones other than the current branch,
// then the remote-tracking ones), and what follows a run that stopped on conflicts: an alert
// offering the conflict resolution window, an abort, or leaving the repository as it stands.
//
// The conflict resolution window reports to the opener's completion handler itself, so the
// opener learns how it ended although the sheet closed when the window opened.
class BranchOperationSheet : public GitOperationSheet
{
    Q_OBJECT
public:
    explicit BranchOperationSheet(QWidget *parent = nullptr);

    const std::optional<QString> &currentBranch() const { return m_currentBranch; }
    const QList<GitBranch> &localBranches() const { return m_localBranches; }

    // The conflicts alert's text: `intro`, at most ten paths, how many more, then `closing`.
    static QString conflictsText(const QString &intro, const QStringList &paths, const QString &closing);

    // `reason`: git's words when it stopped with no file in conflict.
    void handleConflicts(const QStringList &paths, const QString &reason = {});
    // Opens the conflict resolution window for the stopped operation.
    void openConflictResolver(const GitRepositoryPtr &repository);
    // Aborts the stopped operation on a worker, the form off meanwhile; on success the sheet
    // closes half a second later with false.
    void abortStoppedOperation();

protected:
    virtual ConflictOperationType operationType() const = 0;
    // The conflicts alert's first and last lines.
    virtual QString conflictsIntro() const = 0;
    virtual QString conflictsClosing() const = 0;

    // Reads the branches on a worker (see loadForm), then fills `popup` with those to offer and
    // `currentLabel` with the current branch; the action button is enabled only when there is
    // something to offer.
    void loadBranches(QComboBox *popup, QLabel *currentLabel);
    // The progress text in the secondary colour, whatever colour an earlier failure left.
    void beginOperation(const QString &progressText);
    QColor secondaryColor() const;

private:
    struct Branches;
    static Branches readBranches(const GitRepositoryPtr &repository);
    void showBranches(const Branches &read, QComboBox *popup, QLabel *currentLabel);

    std::optional<QString> m_currentBranch;
    QList<GitBranch> m_localBranches;
};
