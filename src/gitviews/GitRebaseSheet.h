#pragma once

#include "gitviews/BranchOperationSheet.h"

#include "git/GitOperationResults.h"

// Rebases the checked-out branch onto a branch picked in a pop-up, after a warning that this
// rewrites history. The rebase runs on the thread pool; a rebase that stops on conflicts offers
// the conflict resolution window.
class GitRebaseSheet : public BranchOperationSheet
{
    Q_OBJECT
public:
    explicit GitRebaseSheet(QWidget *parent = nullptr);

    QString dialogTitle() const override { return QStringLiteral("Rebase Branch"); }
    QSize preferredSize() const override { return {400, 220}; }

    QComboBox *ontoBranchPopup() const { return m_ontoBranchPopup; }
    QLabel *currentBranchLabel() const { return m_currentBranchLabel; }
    QPushButton *rebaseButton() const { return actionButton(); }

    void performAction() override;

    // Shows the sheet on `parentWindow` (in a window of its own without one) for `repository`;
    // `completion` gets true after a change to the repository, false otherwise.
    static void present(const GitRepositoryPtr &repository, QWidget *parentWindow, CompletionHandler completion);

protected:
    void setupContent() override;
    QString successTitle() const override { return QStringLiteral("Rebase Successful"); }
    QString failureTitle() const override { return QStringLiteral("Rebase Failed"); }
    ConflictOperationType operationType() const override { return ConflictOperationType::rebase; }
    QString conflictsIntro() const override { return QStringLiteral("Rebase created conflicts in the following files:"); }
    QString conflictsClosing() const override { return QStringLiteral("Resolve conflicts and continue the rebase."); }

private:
    void handleResult(const RebaseResult &result, const QString &branch);

    QComboBox *m_ontoBranchPopup = nullptr;
    QLabel *m_currentBranchLabel = nullptr;
};
