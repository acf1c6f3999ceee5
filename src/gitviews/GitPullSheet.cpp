#include "gitviews/GitPullSheet.h"

#include "git/GitRefNameText.h"
#include "git/DescribedError.h"
#include "git/GitOperationsManager.h"
#include "git/GitStatusManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

namespace {

const QString remotesPrefix = QStringLiteral("refs/remotes/");

// The branch's name under refs/remotes/, such as origin/feature/x.
QString referenceName(const GitBranch &branch)
{
    return branch.fullName.startsWith(remotesPrefix) ? branch.fullName.mid(remotesPrefix.size()) : branch.name;
}

} // namespace

// What the sheet offers, read on a worker.
struct GitPullSheet::Form {
    QList<GitRemote> remotes;
    std::optional<QString> remotesError;
    std::optional<QString> currentBranch;
    QList<GitBranch> branches;
    std::optional<QString> branchesError;
};

GitPullSheet::Form GitPullSheet::readForm(const GitRepositoryPtr &repository)
{
    Form form;
    try {
        form.remotes = repository->remotes();
    } catch (const std::exception &error) {
        form.remotesError = describeError(error);
    }
    try {
        form.currentBranch = GitStatusManager::shared().freshStatus(*repository).currentBranch;
    } catch (const std::exception &) {
        // Without a readable status there is simply no entry for the current branch.
    }
    try {
        form.branches = repository->localBranches();
        form.branches += repository->remoteBranches();
    } catch (const std::exception &error) {
        form.branchesError = describeError(error);
    }
    return form;
}

GitPullSheet::GitPullSheet(QWidget *parent) : GitOperationSheet(parent) {}

void GitPullSheet::setupContent()
{
    addRemoteRow();
    m_branchPopup = addRow(QStringLiteral("Branch:"));
    m_rebaseCheckbox = addCheckBox(QStringLiteral("Rebase instead of merge"), 16);
    m_pruneCheckbox = addCheckBox(QStringLiteral("Prune remote tracking branches"), 8);
    m_autoStashCheckbox = addCheckBox(QStringLiteral("Autostash local changes"), 8);
    connect(remotePopup(), &QComboBox::currentIndexChanged, this, [this] { loadBranches(); });
    setupFooter(QStringLiteral("Pull"));
    if (!repository())
        return;
    loadForm<Form>([repository = repository()] { return readForm(repository); }, [this](QFuture<Form> finished) {
        const Form form = finished.result();
        if (form.remotesError)
            showRemotesError(*form.remotesError);
        else
            showRemotes(form.remotes);
        m_currentBranch = form.currentBranch;
        m_branches = form.branches;
        m_branchesError = form.branchesError;
        loadBranches();
    });
}

QString GitPullSheet::branchItemText(const GitBranch &branch, const QString &remote)
{
    const QString name = referenceName(branch);
    const QString prefix = remote + QLatin1Char('/');
    // Only the leading remote is the prefix: origin/feature/origin/x is feature/origin/x.
    return name.startsWith(prefix) ? name.mid(prefix.size()) : name;
}

void GitPullSheet::loadBranches()
{
    const QString remote = selectedRemote();
    if (!repository() || remote.isEmpty())
        return;
    if (m_branchesError) {
        statusLabel()->setText(QStringLiteral("Error loading branches: ") + *m_branchesError);
        return;
    }
    m_remoteBranches.clear();
    for (const GitBranch &branch : m_branches)
        if (branch.isRemote && referenceName(branch).section(QLatin1Char('/'), 0, 0) == remote)
            m_remoteBranches.append(branch);
    m_branchPopup->clear();
    if (m_currentBranch)
        m_branchPopup->addItem(GitRefNameText::visible(*m_currentBranch) + QStringLiteral(" (current)"), *m_currentBranch);
    // A row shows the name with any byte that is not UTF-8 marked; the pull takes the name itself.
    for (const GitBranch &branch : m_remoteBranches)
        m_branchPopup->addItem(GitRefNameText::visible(branchItemText(branch, remote)), branchItemText(branch, remote));
    if (m_currentBranch) {
        for (int i = 1; i < m_branchPopup->count(); ++i) {
            if (m_branchPopup->itemData(i).toString() == *m_currentBranch) {
                m_branchPopup->setCurrentIndex(i);
                break;
            }
        }
    }
}

void GitPullSheet::performAction()
{
    if (!repository() || isRunning() || isLoadingForm() || remotePopup()->currentIndex() < 0 || m_branchPopup->currentIndex() < 0)
        return;
    const QString remote = remotePopup()->currentText();
    std::optional<QString> branch;
    // The " (current)" entry names no branch: git pulls the current branch's own.
    if (!(m_currentBranch && m_branchPopup->currentIndex() == 0))
        branch = m_branchPopup->currentData().toString();
    beginRun(QStringLiteral("Pulling from ") + remote + QStringLiteral("..."));
    await<PullResult>(GitOperationsManager().pull(remote, branch, repository(), m_rebaseCheckbox->isChecked(),
                                                  m_pruneCheckbox->isChecked(), m_autoStashCheckbox->isChecked()),
                      [this, remote](const PullResult &result) { handleResult(result, remote); }, RunKind::remote);
}

void GitPullSheet::handleResult(const PullResult &result, const QString &remote)
{
    switch (result.kind) {
    case PullResult::Kind::success:
        showSuccess((result.commits == 1 ? QStringLiteral("Pulled 1 commit")
                                         : QStringLiteral("Pulled ") + QString::number(result.commits)
                                               + QStringLiteral(" commits"))
                    + QStringLiteral(" from ") + remote);
        break;
    case PullResult::Kind::noChanges:
        showSuccess(QStringLiteral("Already up to date with ") + remote);
        break;
    case PullResult::Kind::conflicts:
        showConflicts(result.files);
        break;
    }
}

QString GitPullSheet::conflictsText(const QStringList &paths)
{
    QString text = QStringLiteral("Pull completed but there are conflicts in the following files that need to be "
                                  "resolved:\n\n")
        + paths.mid(0, 10).join(QLatin1Char('\n'));
    if (paths.size() > 10)
        text += QStringLiteral("\n... and ") + QString::number(paths.size() - 10) + QStringLiteral(" more");
    return text;
}

void GitPullSheet::showConflicts(const QStringList &paths)
{
    setControlsEnabled(true);
    setStatus(QStringLiteral("Conflicts detected in ") + QString::number(paths.size()) + QStringLiteral(" file(s)"),
              QColor(255, 149, 0));
    // The pull changed the repository: the sheet closes with true once the alert is read.
    showClosingAlert(QStringLiteral("Merge Conflicts"), conflictsText(paths), true);
}

void GitPullSheet::present(const GitRepositoryPtr &repository, QWidget *parentWindow,
                           CompletionHandler completion)
{
    GitOperationSheet::present(new GitPullSheet, repository, parentWindow, std::move(completion));
}
