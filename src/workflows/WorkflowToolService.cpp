#include "workflows/WorkflowToolService.h"

#include "git/DescribedError.h"
#include "platform/RenewableInstance.h"
#include "workflows/WorkflowExecutor.h"
#include "workflows/WorkflowExecutorError.h"
#include "workflows/WorkflowStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

namespace {

QString stateWord(ExecutionState state)
{
    switch (state) {
    case ExecutionState::Pending:
        return QStringLiteral("Pending");
    case ExecutionState::Running:
        return QStringLiteral("Running");
    case ExecutionState::Paused:
        return QStringLiteral("Paused");
    case ExecutionState::Completed:
        return QStringLiteral("Completed");
    case ExecutionState::Failed:
        return QStringLiteral("Failed");
    case ExecutionState::Cancelled:
        return QStringLiteral("Cancelled");
    }
    return QString();
}

QString stepMark(StepState state)
{
    switch (state) {
    case StepState::Pending:
        return QString(QChar(0x25CB));
    case StepState::Running:
        return QString(QChar(0x25CF));
    case StepState::Completed:
        return QString(QChar(0x2713));
    case StepState::Failed:
        return QString(QChar(0x2717));
    case StepState::Skipped:
        return QString(QChar(0x2192));
    }
    return QString();
}

QString stepTime(double seconds)
{
    return seconds < 1 ? QString::asprintf("%.0fms", seconds * 1000) : QString::asprintf("%.1fs", seconds);
}

QString jsonValueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        // The words the tools read as flags.
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (number == double(qint64(number)))
            return QString::number(qint64(number));
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Array:
    case QJsonValue::Object:
        return QString::fromUtf8(value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                                 : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return QString();
    }
}

} // namespace

static RenewableInstance<WorkflowToolService> &sharedService()
{
    // The shared executor is found when a run needs it: it names this service itself when made.
    static RenewableInstance<WorkflowToolService> instance(
        [] { return new WorkflowToolService(&WorkflowStore::shared(), nullptr); });
    return instance;
}

WorkflowToolService &WorkflowToolService::shared() { return sharedService().get(); }

void WorkflowToolService::renewSharedForTesting() { sharedService().renew(); }

WorkflowToolService::WorkflowToolService(WorkflowStore *store, WorkflowExecutor *executor)
    : m_store(store), m_executor(executor)
{
}

AIToolResult WorkflowToolService::listWorkflows()
{
    const QList<Workflow> workflows = m_store->workflows();
    if (workflows.isEmpty())
        return AIToolResult::success(QStringLiteral("No workflows found. You can create workflows in the AI sidebar."));
    QString reply = QStringLiteral("Available workflows:\n\n");
    for (WorkflowCategory category : allWorkflowCategories()) {
        bool headed = false;
        for (const Workflow &workflow : workflows) {
            if (workflow.category != category)
                continue;
            if (!headed)
                reply += toText(category) + QStringLiteral(":\n");
            headed = true;
            reply += QStringLiteral("  - ") + workflow.name + (workflow.isTemplate ? QStringLiteral(" [Template]") : QString())
                     + QLatin1Char('\n');
            if (!workflow.description.isEmpty())
                reply += QStringLiteral("    ") + workflow.description + QLatin1Char('\n');
            QStringList required;
            for (const WorkflowVariable &variable : workflow.variables) {
                if (variable.isRequired)
                    required.append(variable.name);
            }
            if (!required.isEmpty())
                reply += QStringLiteral("    Required inputs: ") + required.join(QStringLiteral(", ")) + QLatin1Char('\n');
        }
        if (headed)
            reply += QLatin1Char('\n');
    }
    return AIToolResult::success(reply);
}

AIToolResult WorkflowToolService::runWorkflow(const AIToolArguments &arguments, const QList<AITool> &tools,
                                              const AICancellation &cancel)
{
    const auto name = arguments.constFind(QStringLiteral("name"));
    if (name == arguments.constEnd())
        return AIToolResult::failure(QStringLiteral("Please specify a workflow name."));
    const std::optional<Workflow> workflow = m_store->findWorkflow(*name);
    if (!workflow) {
        QStringList names;
        for (const Workflow &stored : m_store->workflows())
            names.append(stored.name);
        return AIToolResult::failure(QStringLiteral("Workflow '") + *name + QStringLiteral("' not found. Available workflows: ")
                                     + names.join(QStringLiteral(", ")));
    }
    std::map<QString, QString> variables;
    if (const auto given = arguments.constFind(QStringLiteral("variables")); given != arguments.constEnd()) {
        const QJsonDocument document = QJsonDocument::fromJson(given->toUtf8());
        if (document.isObject()) {
            const QJsonObject object = document.object();
            for (auto it = object.begin(); it != object.end(); ++it)
                variables[it.key()] = jsonValueText(it.value());
        }
    }
    QStringList missing;
    for (const WorkflowVariable &variable : workflow->variables) {
        if (variable.isRequired && !variables.count(variable.name) && !variable.defaultValue)
            missing.append(variable.name + QStringLiteral(" (") + variable.description + QLatin1Char(')'));
    }
    if (!missing.isEmpty())
        return AIToolResult::failure(QStringLiteral("Missing required variables: ") + missing.join(QStringLiteral(", "))
                                     + QStringLiteral("\n\nPlease provide these values in the 'variables' parameter as JSON."));

    WorkflowExecutor::RunOptions options;
    options.tools = tools;
    options.cancel = cancel;
    WorkflowExecution execution;
    try {
        // On this worker: a run started by a workflow step nests inside the step's run.
        WorkflowExecutor &executor = m_executor ? *m_executor : WorkflowExecutor::shared();
        execution = executor.executeBlocking(*workflow, variables, options);
    } catch (const WorkflowExecutorError &error) {
        QString reply = QStringLiteral("Workflow failed: ") + error.localizedDescription();
        // What ran before the failure stays done (a commit, a tag): the caller is told.
        if (const WorkflowExecution *record = error.execution(); record && !record->stepResults.isEmpty())
            reply += QStringLiteral("\n\nWhat each step did:\n") + record->stepReport().join(QLatin1Char('\n'));
        return AIToolResult::failure(reply);
    } catch (const std::exception &error) {
        return AIToolResult::failure(QStringLiteral("Workflow failed: ") + describeError(error));
    }
    QString reply = QStringLiteral("Starting workflow '") + workflow->name + QStringLiteral("'...\n\n");
    reply += QStringLiteral("Status: ") + stateWord(execution.state) + QLatin1Char('\n');
    reply += QStringLiteral("Duration: ") + execution.formattedDuration() + QStringLiteral("\n\n");
    reply += QStringLiteral("Step Results:\n");
    for (const StepResult &result : execution.stepResults) {
        // Each step's own time: how long its tool took, not since the run began.
        const QString time = result.completedAt ? stepTime(result.elapsedSeconds) : QStringLiteral("--");
        reply += QStringLiteral("  ") + stepMark(result.state) + QLatin1Char(' ') + result.stepName + QStringLiteral(" (")
                 + time + QStringLiteral(")\n");
        if (result.errorMessage)
            reply += QStringLiteral("    Error: ") + *result.errorMessage + QLatin1Char('\n');
    }
    const bool succeeded = execution.state == ExecutionState::Completed && execution.failedStepCount() == 0;
    if (succeeded)
        reply += QStringLiteral("\nWorkflow completed successfully!");
    else if (execution.errorMessage)
        reply += QStringLiteral("\nWorkflow failed: ") + *execution.errorMessage;
    else if (execution.state == ExecutionState::Completed)
        reply += QStringLiteral("\nWorkflow ") + execution.completionText() + QLatin1Char('.');
    return succeeded ? AIToolResult::success(reply) : AIToolResult::failure(reply);
}
