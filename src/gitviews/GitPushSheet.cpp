#include "gitviews/GitPushSheet.h"

#include "git/GitRefNameText.h"
#include "git/GitOperationsManager.h"
#include "git/DescribedError.h"
#include "git/GitStatusManager.h"
#include "platform/AlertPresenter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

GitPushSheet::GitPushSheet(QWidget *parent) : GitOperationSheet(parent) {}

void GitPushSheet::setupContent()
{
    addRemoteRow();
    m_branchPopup = addRow(QStringLiteral("Branch:"));
    m_setUpstreamCheckbox = addCheckBox(QStringLiteral("Set upstream (track remote branch)"), 16);
    m_pushTagsCheckbox = addCheckBox(QStringLiteral("Push tags"), 8);
    m_forcePushCheckbox = addCheckBox(QStringLiteral("Force push (overwrites remote history!)"), 8);
    QPalette warning = m_forcePushCheckbox->palette();
    warning.setColor(QPalette::WindowText, Qt::red);
    m_forcePushCheckbox->setPalette(warning);
    setupFooter(QStringLiteral("Push"));
    loadData();
}

// What the sheet offers, read on a worker.
struct GitPushSheet::Form {
    QList<GitRemote> remotes;
    std::optional<QString> remotesError;
    QList<GitBranch> localBranches;
    std::optional<QString> currentBranch;
    std::optional<QString> branchesError;
};

GitPushSheet::Form GitPushSheet::readForm(const GitRepositoryPtr &repository)
{
    Form form;
    try {
        form.remotes = repository->remotes();
    } catch (const std::exception &error) {
        form.remotesError = describeError(error);
    }
    try {
        QList<GitBranch> branches = repository->localBranches();
        branches += repository->remoteBranches();
        for (const GitBranch &branch : branches)
            if (branch.isLocal)
                form.localBranches.append(branch);
        form.currentBranch = GitStatusManager::shared().freshStatus(*repository).currentBranch;
    } catch (const std::exception &error) {
        form.branchesError = describeError(error);
    }
    return form;
}

void GitPushSheet::loadData()
{
    if (!repository())
        return;
    loadForm<Form>([repository = repository()] { return readForm(repository); },
                   [this](QFuture<Form> finished) { showData(finished.result()); });
}

void GitPushSheet::showData(const Form &form)
{
    if (form.remotesError)
        showRemotesError(*form.remotesError);
    else
        showRemotes(form.remotes);
    if (form.branchesError) {
        statusLabel()->setText(QStringLiteral("Error loading branches: ") + *form.branchesError);
        return;
    }
    m_localBranches = form.localBranches;
    m_currentBranch = form.currentBranch;
    m_branchPopup->clear();
    // A row shows the name with any byte that is not UTF-8 marked; the push takes the name itself.
    for (const GitBranch &branch : m_localBranches)
        m_branchPopup->addItem(GitRefNameText::visible(branch.name), branch.name);
    if (m_currentBranch) {
        const int current = m_branchPopup->findData(*m_currentBranch);
        if (current >= 0)
            m_branchPopup->setCurrentIndex(current);
    }
    updateUpstreamCheckbox();
}

void GitPushSheet::updateUpstreamCheckbox()
{
    const int index = m_branchPopup->currentIndex();
    if (index < 0 || index >= m_localBranches.size())
        return;
    const bool tracked = m_localBranches.at(index).upstreamName.has_value();
    m_setUpstreamCheckbox->setChecked(!tracked);
    m_setUpstreamCheckbox->setEnabled(!tracked);
}

void GitPushSheet::performAction()
{
    if (!repository() || isRunning() || isLoadingForm() || remotePopup()->currentIndex() < 0 || m_branchPopup->currentIndex() < 0)
        return;
    const QString remote = remotePopup()->currentText();
    const QString branch = m_branchPopup->currentData().toString();
    const bool setUpstream = m_setUpstreamCheckbox->isChecked();
    const bool force = m_forcePushCheckbox->isChecked();
    const bool followTags = m_pushTagsCheckbox->isChecked();
    beginRun(QStringLiteral("Pushing to ") + remote + QLatin1Char('/') + GitRefNameText::visible(branch) + QStringLiteral("..."));
    if (!force) {
        startPush(remote, branch, setUpstream, false, followTags);
        return;
    }
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Force Push Warning");
    alert.message = QStringLiteral("Force pushing will overwrite remote history. This can cause problems for other "
                                   "collaborators. Are you sure you want to continue?");
    alert.buttons = {QStringLiteral("Force Push"), QStringLiteral("Cancel")};
    QPointer<GitPushSheet> self(this);
    AlertPresenter::shared().present(alert, [=](const AlertPresenter::Response &response) {
        if (!self)
            return;
        if (response.buttonIndex != 0) {
            self->endRun();
            self->setControlsEnabled(true);
            self->statusLabel()->clear();
            return;
        }
        self->startPush(remote, branch, setUpstream, true, followTags);
    });
}

void GitPushSheet::startPush(const QString &remote, const QString &branch, bool setUpstream, bool force,
                             bool followTags)
{
    await<PushResult>(GitOperationsManager().push(remote, branch, repository(), setUpstream, force, followTags),
                      [this, remote, branch](const PushResult &result) { handleResult(result, remote, branch); },
                      RunKind::remote);
}

void GitPushSheet::handleResult(const PushResult &result, const QString &remote, const QString &branch)
{
    switch (result.kind) {
    case PushResult::Kind::success:
        showSuccess(QStringLiteral("Successfully pushed ") + branch + QStringLiteral(" to ") + remote);
        break;
    case PushResult::Kind::alreadyUpToDate:
        showSuccess(QStringLiteral("Already up to date with ") + remote + QLatin1Char('/') + branch);
        break;
    case PushResult::Kind::rejected:
        showError(QStringLiteral("Push rejected: ") + result.reason);
        break;
    }
}

void GitPushSheet::present(const GitRepositoryPtr &repository, QWidget *parentWindow,
                           CompletionHandler completion)
{
    GitOperationSheet::present(new GitPushSheet, repository, parentWindow, std::move(completion));
}
