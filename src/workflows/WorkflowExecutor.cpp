/*
 * Runs workflows: it sorts the steps, resolves their arguments, calls the tools and keeps a record
 * of what happened. A run is entered in a locked table under its id, so another thread can ask it
 * to stop; the run looks at that request between steps. Progress is posted to the GUI thread
 * rather than called directly. Failed and cancelled runs are recorded first and then leave as
 * exceptions that carry the record, while a run that gets through its steps returns it. Runs
 * started inside a step are counted per thread to limit their depth.
 */
#include "workflows/WorkflowExecutor.h"

#include "assistant/AIToolProvider.h"
#include "logging/AppLogger.h"
#include "platform/HandBack.h"
#include "platform/RenewableInstance.h"
#include "platform/MainThread.h"
#include "workflows/ParameterResolution.h"
#include "workflows/WorkflowExecutorError.h"
#include "workflows/WorkflowStore.h"
#include "workflows/WorkflowToolService.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>

namespace {

void logFailure(const QString &description, const QString &context)
{
    VLOG_FAILURE(PlatformError::generic(QStringLiteral("WorkflowExecutorErrorDomain"), 1, description), context,
                 AppLogger::Category::General);
}

// A step that did not do its job: the tool was missing, threw, or answered with a failure.
class StepError : public std::exception
{
public:
    explicit StepError(const QString &description) : m_description(description) {}
    QString description() const { return m_description; }

private:
    QString m_description;
};

} // namespace

// How many runs the current thread is inside: a workflow step that runs a workflow runs it on the
// step's own thread.
static thread_local int runNesting = 0;

static RenewableInstance<WorkflowExecutor> &sharedExecutor()
{
    // The provider is moved into the executor, so the workflow service has to be set through the
    // executor's own accessor afterwards; the local pointer is empty by then.
    static RenewableInstance<WorkflowExecutor> instance([] {
        auto provider = std::make_unique<AIToolProvider>();
        auto *made = new WorkflowExecutor(&WorkflowStore::shared(), std::move(provider));
        made->toolProvider()->setWorkflowService(&WorkflowToolService::shared());
        return made;
    });
    return instance;
}

WorkflowExecutor &WorkflowExecutor::shared() { return sharedExecutor().get(); }

void WorkflowExecutor::renewSharedForTesting() { sharedExecutor().renew(); }

WorkflowExecutor::WorkflowExecutor(WorkflowStore *store, std::unique_ptr<AIToolProvider> toolProvider, QObject *parent)
    : QObject(parent), m_store(store), m_toolProvider(std::move(toolProvider))
{
    // Lets WorkflowProgress travel through queued signal connections, which copy their arguments
    // by registered type.
    qRegisterMetaType<WorkflowProgress>();
    // The pool a run works on is waited for on the way out: a step under way (a copy of a large
    // folder) would hold the exit until it ended. Directly, on the quitting thread: an executor
    // made on a pool thread has no event loop to take a queued call.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { cancelAll(); }, Qt::DirectConnection);
}

void WorkflowExecutor::cancelAll()
{
    QMutexLocker lock(&m_lock);
    // Sets the stop requests without waiting for the runs. The constant view keeps the loop from
    // detaching the shared container.
    for (const AICancellation &cancel : std::as_const(m_running))
        cancel.cancel();
}

WorkflowExecutor::~WorkflowExecutor()
{
    cancelAll();
}

QList<AITool> WorkflowExecutor::ownTools()
{
    QMutexLocker lock(&m_lock);
    // Built at the first run that needs it and kept from then on, so later changes in the
    // provider's tools are not seen. Without a provider the list is empty, and steps then fail as
    // unknown tools.
    if (!m_tools)
        m_tools = m_toolProvider ? m_toolProvider->allTools() : QList<AITool>();
    return *m_tools;
}

QFuture<WorkflowExecution> WorkflowExecutor::execute(const Workflow &workflow, const std::map<QString, QString> &variables,
                                                     RunOptions options)
{
    // Noted before the run starts, because a receiver destroyed later looks the same as one that
    // was never given. With the flag set, report still takes the guarded way instead of calling a
    // handler whose receiver is gone.
    options.guardsProgress = !options.progressReceiver.isNull();
    // The workflow, variables and options are copied, so the caller may change its own while the
    // run goes on. The executor itself is held by plain pointer and must outlive the run.
    return HandBack::start<WorkflowExecution>([this, workflow, variables, options](QPromise<WorkflowExecution> &) {
        return executeBlocking(workflow, variables, options);
    });
}

bool WorkflowExecutor::cancel(const QUuid &executionId)
{
    QMutexLocker lock(&m_lock);
    const auto found = m_running.constFind(executionId);
    if (found == m_running.constEnd())
        return false;
    // True means that the request was made, not that the run has ended. A run that already left
    // the table gives false.
    found->cancel();
    return true;
}

QList<QUuid> WorkflowExecutor::runningExecutions() const
{
    QMutexLocker lock(&m_lock);
    return m_running.keys();
}

void WorkflowExecutor::report(const RunOptions &options, const WorkflowProgress &progress) const
{
    if (!options.onProgress)
        return;
    // Copied into the posted call, which may run after the options of this run are gone.
    ProgressHandler handler = options.onProgress;
    // The guard is copied here and read on the GUI thread only.
    if (options.guardsProgress)
        HandBack::post(QPointer<QObject>(options.progressReceiver), [handler, progress] { handler(progress); });
    else
        MainThread::post([handler, progress] { handler(progress); });
}

void WorkflowExecutor::record(const WorkflowExecution &execution) const
{
    // An executor without a store runs workflows but keeps no history.
    if (!m_store)
        return;
    try {
        m_store->recordExecution(execution);
    } catch (...) {
        // A run that cannot be written to the history still ends as it ended.
    }
}

// Turns a missing tool, an exception from the handler and a reply marked as failed into the same
// StepError, so the caller has one kind of failure to apply the step's policy to.
WorkflowExecutor::StepOutcome WorkflowExecutor::executeStep(const WorkflowStep &step, const QList<AITool> &tools,
                                                            const std::map<QString, QString> &variables,
                                                            const QList<StepResult> &results)
{
    const auto tool = std::find_if(tools.cbegin(), tools.cend(), [&](const AITool &t) { return t.id == step.toolId; });
    if (tool == tools.cend() || !tool->handler)
        throw StepError(WorkflowExecutorError::unknownTool(step.toolId).localizedDescription());
    AIToolArguments arguments;
    // Arguments are resolved at the time of the call, so they can use the outputs of steps that
    // finished earlier in this run.
    for (const auto &[key, value] : step.parameters)
        arguments.insert(key, ParameterResolution::resolveParameter(value, variables, results));
    AIToolResult result;
    try {
        result = tool->handler(arguments);
    } catch (const std::exception &error) {
        throw StepError(describeError(error));
    }
    // A tool that answers with a failure failed its step, whatever its words.
    if (!result.succeeded)
        throw StepError(result.text);
    // The parsed values are empty when the reply has no such form; that does not fail the step.
    return {result.text, ParameterResolution::parseToolOutput(result.text)};
}

WorkflowExecution WorkflowExecutor::executeBlocking(const Workflow &workflow, const std::map<QString, QString> &variables,
                                                    const RunOptions &options)
{
    // Takes the larger of the depth passed in and the depth counted on this thread, so a nested
    // run is noticed either way. With a limit of 3, depths 0 to 3 pass and 4 is refused. This
    // comes before the record is made, so the exception carries none.
    if (std::max(options.depth, runNesting) >= maxNestingDepth + 1)
        throw WorkflowExecutorError(WorkflowExecutorError::Kind::NestedTooDeep);
    // The destructor counts down on return and on exceptions alike. A missed step down would stay
    // with the thread and use up the depth of later runs on it.
    struct Nesting {
        Nesting() { ++runNesting; }
        ~Nesting() { --runNesting; }
    } nesting;
    // An empty list in the options stands for the executor's own tools, not for a run without
    // tools.
    const QList<AITool> tools = options.tools.isEmpty() ? ownTools() : options.tools;

    WorkflowExecution execution;
    execution.id = QUuid::createUuid();
    execution.workflowId = workflow.id;
    execution.workflowName = workflow.name;
    execution.state = ExecutionState::Running;
    // Resolved once before the first step, so the whole run sees the same values, including date
    // and time.
    execution.resolvedVariables = ParameterResolution::resolveVariables(workflow.variables, variables);
    execution.startedAt = QDateTime::currentDateTime();

    QList<WorkflowStep> steps = workflow.steps;
    // Steps with equal order keep their listed sequence: orders 2, 1, 1 run as the second, the
    // third and then the first.
    std::stable_sort(steps.begin(), steps.end(), [](const WorkflowStep &a, const WorkflowStep &b) { return a.order < b.order; });
    // Results are laid out up front in the sorted order, so position n means the same step in both
    // lists, and steps the run never reaches stay Pending in the record.
    for (const WorkflowStep &step : steps) {
        StepResult result;
        result.id = QUuid::createUuid();
        result.stepId = step.id;
        result.stepName = step.name;
        result.startedAt = QDateTime::currentDateTime();
        execution.stepResults.append(result);
    }
    {
        // Held for the insertion alone, so other threads can cancel while steps run. The table
        // gets a copy and the loop asks the original, which relies on copies of the cancellation
        // sharing one state.
        QMutexLocker lock(&m_lock);
        m_running.insert(execution.id, options.cancel);
    }
    // Takes the run out of the table on return and on exceptions, so the id does not linger as a
    // running one.
    struct Unregister {
        WorkflowExecutor *executor;
        QUuid id;
        ~Unregister()
        {
            QMutexLocker lock(&executor->m_lock);
            executor->m_running.remove(id);
        }
    } unregister{this, execution.id};

    VLOG_INFO(AppLogger::Category::General, QStringLiteral("Starting workflow execution: ") + workflow.name);
    const qint64 total = steps.size();

    // Never returns. The end state is set before the record is written and progress is posted, and
    // the exception goes last with the finished record inside. The record text names the step,
    // while the error text is the bare message.
    auto failRun = [&](const QString &stepName, const QString &recordText, const QString &errorText) {
        execution.state = ExecutionState::Failed;
        execution.errorMessage = recordText;
        execution.completedAt = QDateTime::currentDateTime();
        record(execution);
        report(options, WorkflowProgress::make(execution.id, execution.currentStepIndex(), total, QString(),
                                               ExecutionState::Failed, QStringLiteral("Failed: ") + errorText));
        throw WorkflowExecutorError::stepFailed(stepName, errorText).withExecution(execution);
    };
    // Never returns either, and posts no progress: the caller learns of the stop from the
    // exception. Steps not reached stay Pending.
    auto cancelRun = [&] {
        execution.state = ExecutionState::Cancelled;
        execution.completedAt = QDateTime::currentDateTime();
        record(execution);
        throw WorkflowExecutorError(WorkflowExecutorError::Kind::Cancelled).withExecution(execution);
    };

    for (qsizetype n = 0; n < steps.size(); ++n) {
        const WorkflowStep &step = steps[n];
        // Stays valid through the loop body because nothing is added to the list after it was laid
        // out.
        StepResult &result = execution.stepResults[n];
        // Asked before the condition, so a stopped run does not go on marking steps as skipped. A
        // tool already at work is not interrupted from here, and a request that arrives while the
        // last step succeeds leaves the run completed.
        if (options.cancel.isCancelled())
            cancelRun();
        // The condition sees the record so far, so it can depend on how earlier steps ended. No
        // error text is set here, which marks this as a skip without a failure.
        if (step.condition && !ParameterResolution::evaluateCondition(*step.condition, execution)) {
            result.state = StepState::Skipped;
            result.completedAt = QDateTime::currentDateTime();
            continue;
        }
        result.state = StepState::Running;
        // The position is the number of steps already passed: the first of four reports 0 of 4
        // here and 1 of 4 once it completes.
        report(options, WorkflowProgress::make(execution.id, n, total, step.name, ExecutionState::Running,
                                               QStringLiteral("Running: ") + step.name));
        // Measures the tool's time apart from the wall clock times in the record, which can jump
        // when the clock is set.
        QElapsedTimer timer;
        timer.start();
        try {
            const StepOutcome outcome = executeStep(step, tools, execution.resolvedVariables, execution.stepResults);
            result.elapsedSeconds = timer.nsecsElapsed() / 1e9;
            result.state = StepState::Completed;
            result.output = outcome.reply;
            result.outputData = outcome.outputData;
            result.completedAt = QDateTime::currentDateTime();
            report(options, WorkflowProgress::make(execution.id, n + 1, total, step.name, ExecutionState::Running,
                                                   QStringLiteral("Completed: ") + step.name));
            VLOG_INFO(AppLogger::Category::General, QStringLiteral("Step completed: ") + step.name);
            // Goes to the next step, past the stop check and the error policy below, which are
            // meant for failed steps.
            continue;
        } catch (const StepError &error) {
            result.elapsedSeconds = timer.nsecsElapsed() / 1e9;
            result.state = StepState::Failed;
            result.errorMessage = error.description();
            result.completedAt = QDateTime::currentDateTime();
            logFailure(error.description(), QStringLiteral("Executing step: ") + step.name);
        }
        // A step that the stop request ended is no failure of the step: the run was cancelled,
        // whatever the step's policy (a retry would only start the work again).
        if (options.cancel.isCancelled())
            cancelRun();

        switch (step.onError) {
        case ErrorHandling::Stop:
            // Leaves the loop by exception, so the break after it is not reached.
            failRun(step.name, QStringLiteral("Step '") + step.name + QStringLiteral("' failed: ") + *result.errorMessage,
                    *result.errorMessage);
            break;
        case ErrorHandling::Skip:
            // The error text stays, so the report says "failed and skipped", but the step no
            // longer counts as failed in the closing text.
            result.state = StepState::Skipped;
            break;
        // The state stays Failed, so the step is counted in the closing text although the run goes
        // on.
        case ErrorHandling::ContinueAnyway:
            break;
        case ErrorHandling::Retry:
            try {
                // One more attempt, at once and with the same variables and earlier results.
                const StepOutcome outcome = executeStep(step, tools, execution.resolvedVariables, execution.stepResults);
                // The timer was not restarted, so a first attempt of 2 seconds and a second of 3
                // give about 5.
                result.elapsedSeconds = timer.nsecsElapsed() / 1e9;
                result.state = StepState::Completed;
                result.output = outcome.reply;
                result.outputData = outcome.outputData;
                // Clears the first attempt's error, which would otherwise stand in the record of a
                // step that completed.
                result.errorMessage.reset();
            } catch (const StepError &again) {
                // A second failure ends the run as the stop policy does; the words "after retry"
                // in the record tell the two apart.
                failRun(step.name,
                        QStringLiteral("Step '") + step.name + QStringLiteral("' failed after retry: ") + again.description(),
                        again.description());
            }
            break;
        }
    }

    // State and end time are set before recording, so the history holds the finished run and not
    // one that still looks under way.
    execution.state = ExecutionState::Completed;
    execution.completedAt = QDateTime::currentDateTime();
    record(execution);
    // A step that failed under "continue anyway" still failed: the run says so.
    report(options, WorkflowProgress::make(execution.id, total, total, QString(), ExecutionState::Completed,
                                           QStringLiteral("Workflow ") + execution.completionText()));
    VLOG_INFO(AppLogger::Category::General, QStringLiteral("Workflow completed: ") + workflow.name);
    return execution;
}
