#include "gitviews/GitRebaseSheet.h"

#include "git/GitRefNameText.h"
#include "git/GitAsync.h"
#include "git/GitOperationsManager.h"

#include <QComboBox>
#include <QLabel>

GitRebaseSheet::GitRebaseSheet(QWidget *parent) : BranchOperationSheet(parent) {}

void GitRebaseSheet::setupContent()
{
    m_ontoBranchPopup = new QComboBox;
    m_ontoBranchPopup->setEditable(false);
    addFormRow(QStringLiteral("Rebase onto:"), m_ontoBranchPopup);
    m_currentBranchLabel = new QLabel;
    m_currentBranchLabel->setForegroundRole(QPalette::PlaceholderText);
    addFormRow(QStringLiteral("Current Branch:"), m_currentBranchLabel);
    auto *warning = new QLabel(QStringLiteral("Warning: Rebasing rewrites commit history. Do not rebase commits that "
                                              "have been pushed to a shared remote."));
    warning->setWordWrap(true);
    QFont small = warning->font();
    small.setPointSize(9);
    warning->setFont(small);
    QPalette palette = warning->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 149, 0));
    warning->setPalette(palette);
    addFormWidget(warning, 16);
    setupFooter(QStringLiteral("Rebase"));
    loadBranches(m_ontoBranchPopup, m_currentBranchLabel);
}

void GitRebaseSheet::performAction()
{
    if (!repository() || isRunning() || isLoadingForm() || m_ontoBranchPopup->currentIndex() < 0)
        return;
    const QString branch = m_ontoBranchPopup->currentData().toString();
    const GitRepositoryPtr repo = repository();
    beginOperation(QStringLiteral("Rebasing onto ") + GitRefNameText::visible(branch) + QStringLiteral("..."));
    await<RebaseResult>(runGitInBackground<RebaseResult>([repo, branch](QPromise<RebaseResult> &) {
                            return GitOperationsManager().rebase(branch, repo);
                        }),
                        [this, branch](const RebaseResult &result) { handleResult(result, GitRefNameText::visible(branch)); });
}

void GitRebaseSheet::handleResult(const RebaseResult &result, const QString &branch)
{
    switch (result.kind) {
    case RebaseResult::Kind::success:
    case RebaseResult::Kind::paused:
        showSuccess(QStringLiteral("Successfully rebased onto ") + branch);
        break;
    case RebaseResult::Kind::alreadyUpToDate:
        showSuccess(QStringLiteral("Already up to date with ") + branch);
        break;
    case RebaseResult::Kind::conflicts:
        handleConflicts(result.files, result.stopReason);
        break;
    }
}

void GitRebaseSheet::present(const GitRepositoryPtr &repository, QWidget *parentWindow,
                             CompletionHandler completion)
{
    GitOperationSheet::present(new GitRebaseSheet, repository, parentWindow, std::move(completion));
}
