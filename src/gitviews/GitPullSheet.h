#pragma once

#include "gitviews/GitOperationSheet.h"

#include "git/GitBranch.h"
#include "git/GitOperationResults.h"

#include <optional>

class QCheckBox;

// Pulls a remote branch (or the current branch's own) into the checked-out branch, by merge or
// rebase, optionally pruning and stashing local changes around the pull.
class GitPullSheet : public GitOperationSheet
{
    Q_OBJECT
public:
    explicit GitPullSheet(QWidget *parent = nullptr);

    QString dialogTitle() const override { return QStringLiteral("Pull from Remote"); }
    QSize preferredSize() const override { return {400, 260}; }

    const QList<GitBranch> &remoteBranches() const { return m_remoteBranches; }
    const std::optional<QString> &currentBranch() const { return m_currentBranch; }
    QComboBox *branchPopup() const { return m_branchPopup; }
    QCheckBox *rebaseCheckbox() const { return m_rebaseCheckbox; }
    QCheckBox *pruneCheckbox() const { return m_pruneCheckbox; }
    QCheckBox *autoStashCheckbox() const { return m_autoStashCheckbox; }
    QPushButton *pullButton() const { return actionButton(); }

    void performAction() override;

    // The pop-up text of a remote-tracking branch: its name without the remote's prefix.
    static QString branchItemText(const GitBranch &branch, const QString &remote);
    // The alert text for conflicts in `paths`: at most ten paths, then how many more.
    static QString conflictsText(const QStringList &paths);

    static void present(const GitRepositoryPtr &repository, QWidget *parentWindow, CompletionHandler completion);

protected:
    void setupContent() override;
    QString successTitle() const override { return QStringLiteral("Pull Successful"); }
    QString failureTitle() const override { return QStringLiteral("Pull Failed"); }

private:
    // Fills the branch pop-up for the chosen remote from the branches the form read.
    void loadBranches();
    void handleResult(const PullResult &result, const QString &remote);
    void showConflicts(const QStringList &paths);

    struct Form;
    // Reads the remotes, the current branch and every branch on a worker.
    static Form readForm(const GitRepositoryPtr &repository);

    QList<GitBranch> m_branches;
    std::optional<QString> m_branchesError;
    QList<GitBranch> m_remoteBranches;
    std::optional<QString> m_currentBranch;
    QComboBox *m_branchPopup = nullptr;
    QCheckBox *m_rebaseCheckbox = nullptr;
    QCheckBox *m_pruneCheckbox = nullptr;
    QCheckBox *m_autoStashCheckbox = nullptr;
};
