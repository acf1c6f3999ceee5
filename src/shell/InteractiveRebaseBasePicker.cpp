#include "shell/InteractiveRebaseBasePicker.h"

#include "git/DescribedError.h"
#include "git/GitOperationsManager.h"
#include "gitviews/GitInteractiveRebaseDialog.h"
#include "platform/AlertPresenter.h"
#include "platform/BlankTrimming.h"
#include "shell/GitRepositoryQueue.h"
#include "shell/MainWindowController.h"

#include <QMainWindow>
#include <QPointer>

using GuiStep = GitRepositoryQueue::GuiStep;
namespace {
const QString &openRepositoryContext = GitRepositoryQueue::openRepositoryContext;
} // namespace

InteractiveRebaseBasePicker::InteractiveRebaseBasePicker(MainWindowController &window, GitRepositoryQueue &queue)
    : m_window(window)
    , m_queue(queue)
{
}

void InteractiveRebaseBasePicker::start()
{
    m_queue.withActiveRepository(openRepositoryContext, [this](const GitRepositoryPtr &repository) -> GuiStep {
        return [this, repository] { showBaseChoices(repository); };
    });
}

void InteractiveRebaseBasePicker::showBaseChoices(const GitRepositoryPtr &repository)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Informational;
    alert.title = QStringLiteral("Interactive Rebase");
    alert.message = QStringLiteral("Select how many commits to include in the interactive rebase:");
    alert.buttons = {QStringLiteral("Last 5 Commits"), QStringLiteral("Last 10 Commits"), QStringLiteral("Custom..."),
                     QStringLiteral("Cancel")};
    alert.parentWindow = window();
    QPointer<QObject> guard(m_queue.lifetime());
    AlertPresenter::shared().present(alert, [this, guard, repository](const AlertPresenter::Response &response) {
        if (!guard)
            return;
        switch (response.buttonIndex) {
        case 0:
            openEditor(QStringLiteral("HEAD~5"), repository, false);
            break;
        case 1:
            openEditor(QStringLiteral("HEAD~10"), repository, false);
            break;
        case 2:
            showCustomBasePrompt(repository);
            break;
        default:
            break;
        }
    });
}

void InteractiveRebaseBasePicker::showCustomBasePrompt(const GitRepositoryPtr &repository)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Informational;
    alert.title = QStringLiteral("Custom Base Commit");
    alert.message = QStringLiteral("Enter a commit hash, branch name, or reference (e.g., HEAD~20, origin/main):");
    alert.buttons = {QStringLiteral("OK"), QStringLiteral("Cancel")};
    alert.textField = QString();
    alert.placeholder = QStringLiteral("HEAD~10");
    alert.parentWindow = window();
    QPointer<QObject> guard(m_queue.lifetime());
    AlertPresenter::shared().present(alert, [this, guard, repository](const AlertPresenter::Response &response) {
        if (!guard || response.buttonIndex != 0)
            return;
        const QString base = trimSpacesAndTabs(response.text);
        if (base.isEmpty()) {
            GitRepositoryQueue::showAlert(AlertPresenter::Style::Warning, QStringLiteral("Invalid Base"),
                        QStringLiteral("Please enter a valid commit reference."));
            return;
        }
        openEditor(base, repository, true);
    });
}

void InteractiveRebaseBasePicker::openEditor(const QString &base, const GitRepositoryPtr &repository, bool custom)
{
    m_queue.runInBackground([this, base, repository, custom]() -> GuiStep {
        qint64 count = 0;
        try {
            // Only whether it resolves matters: the editor is given the base as written.
            const GitOperationsManager operations;
            operations.resolveRef(base, repository);
            count = operations.commitCount(base, repository);
        } catch (const std::exception &error) {
            const QString description = describeError(error);
            return [this, description] { m_queue.reportError(description, QStringLiteral("Interactive rebase")); };
        }
        if (count == 0) {
            return [base, custom] {
                GitRepositoryQueue::showInformation(QStringLiteral("No Commits"),
                                custom ? QStringLiteral("There are no commits after '%1' to rebase.").arg(base)
                                       : QStringLiteral("There are no commits after %1 to rebase.").arg(base));
            };
        }
        return [this, base, repository] {
            QPointer<QObject> guard(m_queue.lifetime());
            GitInteractiveRebaseDialog::present(repository, base, window(), [guard, window = &m_window](bool changed) {
                if (guard && changed)
                    window->performAction("refreshPane:", nullptr);
            });
        };
    });
}

QWidget *InteractiveRebaseBasePicker::window() const
{
    return m_window.window();
}
