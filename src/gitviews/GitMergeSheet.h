#pragma once

#include "gitviews/BranchOperationSheet.h"

#include "git/GitOperationResults.h"

class QCheckBox;

// Merges a branch picked in a pop-up into the checked-out branch, with a merge commit on demand
// even where a fast-forward would do. The merge runs on the thread pool; a merge that stops on
// conflicts offers the conflict resolution window.
class GitMergeSheet : public BranchOperationSheet
{
    Q_OBJECT
public:
    explicit GitMergeSheet(QWidget *parent = nullptr);

    QString dialogTitle() const override { return QStringLiteral("Merge Branch"); }
    QSize preferredSize() const override { return {400, 240}; }

    QComboBox *sourceBranchPopup() const { return m_sourceBranchPopup; }
    QLabel *targetBranchLabel() const { return m_targetBranchLabel; }
    QCheckBox *noFastForwardCheckbox() const { return m_noFastForwardCheckbox; }
    QPushButton *mergeButton() const { return actionButton(); }

    void performAction() override;

    // Shows the sheet on `parentWindow` (in a window of its own without one) for `repository`;
    // `completion` gets true after a change to the repository, false otherwise.
    static void present(const GitRepositoryPtr &repository, QWidget *parentWindow, CompletionHandler completion);

protected:
    void setupContent() override;
    QString successTitle() const override { return QStringLiteral("Merge Successful"); }
    QString failureTitle() const override { return QStringLiteral("Merge Failed"); }
    ConflictOperationType operationType() const override { return ConflictOperationType::merge; }
    QString conflictsIntro() const override { return QStringLiteral("Merge created conflicts in the following files:"); }
    QString conflictsClosing() const override
    {
        return QStringLiteral("Resolve conflicts and commit to complete the merge.");
    }

private:
    void handleResult(const MergeResult &result, const QString &branch);

    QComboBox *m_sourceBranchPopup = nullptr;
    QLabel *m_targetBranchLabel = nullptr;
    QCheckBox *m_noFastForwardCheckbox = nullptr;
};
