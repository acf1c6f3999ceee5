/*
 * Takes a workflow from the request to run it through to the message about its outcome.
 * runWorkflow() asks for variables or a plain confirmation, and both answers lead to
 * executeWorkflow(), which opens a progress sheet, starts the executor and waits for its future.
 * Progress goes to the sheet, while the end of the run is sorted into result, error or
 * cancellation, each with its own alert. One cancellation token links the run, its tools and the
 * sheet's cancel button, and m_running keeps a copy so that destroying this object stops what is
 * still going. The builder's saves and its Save & Run come back through the same methods.
 */
#include "shell/MainWindowWorkflowCommands.h"

#include "assistant/AIToolProvider.h"
#include "git/DescribedError.h"
#include "logging/AppLogger.h"
#include "platform/AlertPresenter.h"
#include "platform/HandBack.h"
#include "shell/MainWindowController.h"
#include "shell/WorkflowProgressSheet.h"
#include "shell/WorkflowVariablesSheet.h"
#include "sidebar/AISidebarView.h"
#include "sidebar/SidebarContainerController.h"
#include "workflows/WorkflowExecutor.h"
#include "workflows/WorkflowExecutorError.h"
#include "workflows/WorkflowStore.h"
#include "workflows/WorkflowToolService.h"
#include "workflows/ui/WorkflowBuilderSheet.h"

#include <QMainWindow>
#include <QTimer>

namespace {

QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Whether a run that failed had done anything before it stopped.
bool didSomething(const WorkflowExecution &execution)
{
    // Every result that is no longer pending counts, including the failed step itself, hence the
    // test for more than one. If the first of three steps fails, the count is 1 and there is
    // nothing earlier to report; if the second fails, it is 2 and the report is worth showing.
    qsizetype ended = 0;
    for (const StepResult &result : execution.stepResults)
        ended += result.state != StepState::Pending;
    return ended > 1;
}

// What each step of a run did, under the sentence about the run: steps done before a failure
// (a commit, a tag) stay done, and the user reads which.
QString withStepReport(const QString &sentence, const WorkflowExecution &execution)
{
    if (execution.stepResults.isEmpty())
        return sentence;
    return sentence + QStringLiteral("\n\nWhat each step did:\n") + execution.stepReport().join(QLatin1Char('\n'));
}

} // namespace

MainWindowWorkflowCommands::MainWindowWorkflowCommands(MainWindowController &window)
    : m_window(window), m_toolProvider(std::make_unique<AIToolProvider>())
{
    // The workflow service (and with it the stored workflows) is looked up when a run starts.
    m_toolProvider->setWindow(&m_window);
}

// The stored tokens share their flag with the runs, so cancelling these copies reaches the work in
// progress.
MainWindowWorkflowCommands::~MainWindowWorkflowCommands()
{
    // A run whose window is gone has no folder to act on and nobody to report to.
    for (const AICancellation &cancel : std::as_const(m_running))
        cancel.cancel();
}

void MainWindowWorkflowCommands::setToolProvider(std::unique_ptr<AIToolProvider> provider)
{
    // A null provider is ignored to keep m_toolProvider non-null, which executeWorkflow() relies
    // on when it uses it without a check.
    if (!provider)
        return;
    m_toolProvider = std::move(provider);
    // A replacement knows nothing of this window until told; without this its tools would have no
    // window to act on.
    m_toolProvider->setWindow(&m_window);
}

WorkflowStore &MainWindowWorkflowCommands::workflowStore() const
{
    // A store set on this object takes precedence over the shared one; executor() chooses in the
    // same way.
    return m_store ? *m_store : WorkflowStore::shared();
}

WorkflowExecutor &MainWindowWorkflowCommands::executor() const
{
    return m_executor ? *m_executor : WorkflowExecutor::shared();
}

QWidget *MainWindowWorkflowCommands::windowWidget() const
{
    return m_window.window();
}

void MainWindowWorkflowCommands::runWorkflow(const Workflow &workflow)
{
    // A workflow with variables to ask for skips the confirmation below, since its sheet already
    // lets the user start the run or back out.
    if (!workflow.variablesToAsk().isEmpty()) {
        promptForWorkflowVariables(workflow);
        return;
    }
    QWidget *window = windowWidget();
    if (!window)
        return;
    AlertPresenter::Alert alert;
    alert.title = QStringLiteral("Run ") + quoted(workflow.name) + QLatin1Char('?');
    alert.message = QStringLiteral("This workflow has ") + QString::number(workflow.steps.size())
                    + QStringLiteral(" step(s).");
    alert.buttons = {QStringLiteral("Run"), QStringLiteral("Cancel")};
    alert.parentWindow = window;
    // The answer may come after this object is gone, so the callback goes through a guarded
    // pointer and owns a copy of the workflow.
    QPointer<MainWindowWorkflowCommands> self(this);
    AlertPresenter::shared().present(alert, [self, workflow](const AlertPresenter::Response &response) {
        // Index 0 is "Run", the first entry of alert.buttons; any other answer starts nothing. The
        // variables are empty because this path is taken only when there are none to ask for.
        if (self && response.buttonIndex == 0)
            self->executeWorkflow(workflow, {});
    });
}

void MainWindowWorkflowCommands::promptForWorkflowVariables(const Workflow &workflow)
{
    QWidget *window = windowWidget();
    if (!window)
        return;
    auto *sheet = new WorkflowVariablesSheet(workflow, window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The workflow is captured by value, as the caller's reference need not outlive this method
    // while the sheet stays open.
    connect(sheet, &WorkflowVariablesSheet::runRequested, this,
            [this, workflow](const std::map<QString, QString> &values) { executeWorkflow(workflow, values); });
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

void MainWindowWorkflowCommands::executeWorkflow(const Workflow &workflow, const std::map<QString, QString> &variables)
{
    QWidget *window = windowWidget();
    if (!window)
        return;
    auto *sheet = new WorkflowProgressSheet(workflow.name, window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // The sheet deletes itself when closed, possibly while the run goes on. Every later use goes
    // through this guard, and the methods that receive it accept null.
    QPointer<WorkflowProgressSheet> guard(sheet);

    WorkflowExecutor::RunOptions options;
    // The guard is read on the GUI thread only, where the reports are handed.
    options.onProgress = [guard](const WorkflowProgress &progress) {
        if (guard)
            updateWorkflowProgress(guard, progress);
    };
    options.progressReceiver = sheet;
    // The tools act on this window's active pane, whatever window is in front meanwhile; a step
    // that runs a stored workflow finds it through the shared service.
    m_toolProvider->setWorkflowService(&WorkflowToolService::shared());
    // The run keeps the folder it starts on; a workflow one of its steps starts stops with it.
    AIToolContext context = m_toolProvider->context();
    // The token must be in the context before toolsFor() is called, so that the tools are built
    // with the one the run uses.
    context.cancel = options.cancel;
    options.tools = m_toolProvider->toolsFor(context);
    const AICancellation cancel = options.cancel;
    // Listed before the run starts, so the destructor can cancel it at any moment from here on.
    m_running.append(cancel);

    QPointer<MainWindowWorkflowCommands> self(this);
    // The sheet is the context: a run whose commands are gone still stops when asked.
    connect(sheet, &WorkflowProgressSheet::cancelPressed, sheet, [self, guard, cancel] {
        // The executor stops the run before its next step; a copy or move under way stops too.
        const QUuid run = guard && guard->lastProgress() ? guard->lastProgress()->executionId : QUuid();
        // Asking the executor comes first; the token is set directly when this object is gone, the
        // id is unknown or the executor does not accept the request.
        if (!self || run.isNull() || !self->executor().cancel(run))
            cancel.cancel();
    });
    sheet->open();

    const QFuture<WorkflowExecution> future = executor().execute(workflow, variables, options);
    HandBack::whenFinished(this, future, [this, guard, workflow, cancel](QFuture<WorkflowExecution> finished) {
        // The flag identifies the run: copies of one token share it, so only this run's entry is
        // removed and others in progress stay listed.
        m_running.removeIf([&](const AICancellation &c) { return c.flag() == cancel.flag(); });
        try {
            // result() rethrows an exception stored in the future, which is how failures and
            // cancellation of the run reach the handlers below.
            const WorkflowExecution execution = finished.result();
            showWorkflowResult(guard, execution, workflow);
        } catch (const WorkflowExecutorError &error) {
            // Cancellation arrives as an error too, but it is the user's own request and gets an
            // informational message instead of a critical one.
            if (error.kind() == WorkflowExecutorError::Kind::Cancelled)
                showWorkflowCancelled(guard, workflow);
            else
                showWorkflowError(guard, error.localizedDescription(), error.execution());
        } catch (const std::exception &error) {
            // Other exceptions carry no execution, so the message has no report of the steps.
            showWorkflowError(guard, describeError(error));
        }
    });
}

void MainWindowWorkflowCommands::updateWorkflowProgress(WorkflowProgressSheet *sheet, const WorkflowProgress &progress)
{
    if (sheet)
        sheet->showProgress(progress);
}

void MainWindowWorkflowCommands::showWorkflowResult(WorkflowProgressSheet *sheet, const WorkflowExecution &execution,
                                                    const Workflow &workflow)
{
    // The sheet is finished before the alert appears; it may already be null if the user closed
    // it.
    if (sheet)
        sheet->finish();
    // The state alone is not enough: a run can complete with failed steps, and only one without
    // any is announced as a success.
    if (execution.state == ExecutionState::Completed && execution.failedStepCount() == 0) {
        AlertPresenter::shared().presentMessage(AlertPresenter::Style::Informational, QStringLiteral("Workflow Completed"),
                                                quoted(workflow.name) + QStringLiteral(" completed successfully."),
                                                windowWidget());
        return;
    }
    if (execution.state == ExecutionState::Completed) {
        // A step failed under a policy that let the run go on: never called a success.
        AlertPresenter::shared().presentMessage(
            AlertPresenter::Style::Warning, QStringLiteral("Workflow Completed"),
            withStepReport(quoted(workflow.name) + QLatin1Char(' ') + execution.completionText() + QLatin1Char('.'), execution),
            windowWidget());
        return;
    }
    // Reached when the run ended in a state other than completed. The first failed step supplies
    // the reason; the default text stays when no step is marked failed or that step has no
    // message.
    QString reason = QStringLiteral("Unknown error");
    for (const StepResult &result : execution.stepResults) {
        if (result.state == StepState::Failed) {
            if (result.errorMessage)
                reason = *result.errorMessage;
            break;
        }
    }
    AlertPresenter::shared().presentMessage(AlertPresenter::Style::Warning, QStringLiteral("Workflow Failed"),
                                            QStringLiteral("Error: ") + reason, windowWidget());
}

void MainWindowWorkflowCommands::showWorkflowError(WorkflowProgressSheet *sheet, const QString &description,
                                                   const WorkflowExecution *execution)
{
    if (sheet)
        sheet->finish();
    // The step report is added only when an execution came with the error and something happened
    // besides the failing step. Otherwise the description stands alone.
    AlertPresenter::shared().presentMessage(AlertPresenter::Style::Critical, QStringLiteral("Workflow Error"),
                                            execution && didSomething(*execution) ? withStepReport(description, *execution)
                                                                                  : description,
                                            windowWidget());
}

void MainWindowWorkflowCommands::showWorkflowCancelled(WorkflowProgressSheet *sheet, const Workflow &workflow)
{
    // Without a progress report the message falls back to zero and the workflow's own step count,
    // such as "0 of 5 step(s)". With one, an index of 2 out of 5 reads "2 of 5 step(s)".
    qint64 done = 0;
    qint64 total = workflow.steps.size();
    // The progress is read before finish() is called, while the sheet still stands as the run left
    // it.
    if (sheet && sheet->lastProgress()) {
        done = sheet->lastProgress()->currentStepIndex;
        total = sheet->lastProgress()->totalSteps;
    }
    if (sheet)
        sheet->finish();
    AlertPresenter::shared().presentMessage(AlertPresenter::Style::Informational, QStringLiteral("Workflow Cancelled"),
                                            quoted(workflow.name) + QStringLiteral(" was cancelled after ")
                                                + QString::number(done) + QStringLiteral(" of ") + QString::number(total)
                                                + QStringLiteral(" step(s)."),
                                            windowWidget());
}

void MainWindowWorkflowCommands::saveWorkflowFromBuilder(const Workflow &workflow)
{
    // A failed save is logged and goes no further; the return skips the reload, as the stored list
    // has not gained anything to show.
    try {
        workflowStore().save(workflow);
    } catch (const std::exception &error) {
        VLOG_FAILURE(PlatformError::generic(QStringLiteral("WorkflowStoreErrorDomain"), 1, describeError(error)),
                     QStringLiteral("Saving workflow"), AppLogger::Category::General);
        return;
    }
    // Either the sidebar or its assistant view may be absent. The workflow is already stored by
    // then, so only the refresh is skipped.
    if (SidebarContainerController *sidebar = m_window.sidebarContainer())
        if (AISidebarView *ai = sidebar->aiSidebarController())
            ai->reloadWorkflows();
}

// Returns the builder already on screen, or null when there is no window to attach it to. Without
// a workflow passed in, the builder is given none to start from.
WorkflowBuilderSheet *MainWindowWorkflowCommands::showWorkflowBuilder(const std::optional<Workflow> &workflow)
{
    QWidget *window = windowWidget();
    if (!window)
        return nullptr;
    auto *builder = new WorkflowBuilderSheet(workflow, &workflowStore());
    connect(builder, &WorkflowBuilderSheet::saved, this, &MainWindowWorkflowCommands::saveWorkflowFromBuilder);
    // Save & Run runs what was saved, here; the builder has closed by the time the run asks.
    QPointer<MainWindowWorkflowCommands> self(this);
    connect(builder, &WorkflowBuilderSheet::runRequested, this, [self](const Workflow &saved) {
        // The zero timer lets the builder's signal handler return and its closing finish before
        // runWorkflow() opens another dialog on the same window. `saved` is copied because the
        // signal's argument is gone by that turn.
        QTimer::singleShot(0, self, [self, saved] {
            if (self)
                self->runWorkflow(saved);
        });
    });
    builder->presentAsSheet(window);
    return builder;
}
