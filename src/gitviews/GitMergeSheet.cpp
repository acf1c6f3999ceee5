#include "gitviews/GitMergeSheet.h"

#include "git/GitRefNameText.h"
#include "git/GitAsync.h"
#include "git/GitOperationsManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

GitMergeSheet::GitMergeSheet(QWidget *parent) : BranchOperationSheet(parent) {}

void GitMergeSheet::setupContent()
{
    m_sourceBranchPopup = new QComboBox;
    m_sourceBranchPopup->setEditable(false);
    addFormRow(QStringLiteral("Source Branch:"), m_sourceBranchPopup);
    m_targetBranchLabel = new QLabel;
    m_targetBranchLabel->setForegroundRole(QPalette::PlaceholderText);
    addFormRow(QStringLiteral("Into Branch:"), m_targetBranchLabel);
    m_noFastForwardCheckbox = new QCheckBox(QStringLiteral("Create merge commit (--no-ff)"));
    addFormWidget(m_noFastForwardCheckbox, 20);
    setupFooter(QStringLiteral("Merge"));
    loadBranches(m_sourceBranchPopup, m_targetBranchLabel);
}

void GitMergeSheet::performAction()
{
    if (!repository() || isRunning() || isLoadingForm() || m_sourceBranchPopup->currentIndex() < 0)
        return;
    const QString branch = m_sourceBranchPopup->currentData().toString();
    const bool noFastForward = m_noFastForwardCheckbox->isChecked();
    const GitRepositoryPtr repo = repository();
    beginOperation(QStringLiteral("Merging ") + GitRefNameText::visible(branch) + QStringLiteral("..."));
    await<MergeResult>(runGitInBackground<MergeResult>([repo, branch, noFastForward](QPromise<MergeResult> &) {
                           return GitOperationsManager().merge(branch, repo, noFastForward);
                       }),
                       [this, branch](const MergeResult &result) { handleResult(result, GitRefNameText::visible(branch)); });
}

void GitMergeSheet::handleResult(const MergeResult &result, const QString &branch)
{
    const QString commitLine = result.commit ? QStringLiteral("\nCommit: ") + result.commit->shortHash : QString();
    switch (result.kind) {
    case MergeResult::Kind::success:
        showSuccess(QStringLiteral("Successfully merged ") + branch + commitLine);
        break;
    case MergeResult::Kind::fastForward:
        showSuccess(QStringLiteral("Fast-forward merge of ") + branch + commitLine);
        break;
    case MergeResult::Kind::alreadyUpToDate:
        showSuccess(QStringLiteral("Already up to date with ") + branch);
        break;
    case MergeResult::Kind::conflicts:
        handleConflicts(result.files);
        break;
    }
}

void GitMergeSheet::present(const GitRepositoryPtr &repository, QWidget *parentWindow,
                            CompletionHandler completion)
{
    GitOperationSheet::present(new GitMergeSheet, repository, parentWindow, std::move(completion));
}
